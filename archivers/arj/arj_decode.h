// What ARJ decodes its own way: method 4, the fastest, whose codes are ARJ's own (memory does
// not depend on the member's size), and a garbled member's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/backend.h"
#include "archivers/kit/member_input.h"

// The archive's bytes with a garbled member's data undone from start on: each byte XORed
// with the password's next byte plus the member's modifier, the password repeated.
class GarbledSource : public ByteSource {
 public:
  // password must not be empty.
  GarbledSource(ByteSource& archive, uint64_t start, const std::string& password, uint8_t modifier);
  [[nodiscard]] bool read(void* buf, size_t size, size_t* got, std::string* err) override;
  [[nodiscard]] bool seek(uint64_t offset, std::string* err) override {
    return archive_.seek(offset, err);
  }
  uint64_t tell() const override { return archive_.tell(); }
  uint64_t size() const override { return archive_.size(); }

 private:
  ByteSource& archive_;
  uint64_t start_;
  std::string key_;  // the password's bytes plus the modifier
};

// A stage giving the original_size bytes of a member packed with method 4.
std::unique_ptr<Stage> make_fastest_stage(MemberInput& input, uint64_t original_size);
