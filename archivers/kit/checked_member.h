// The end of every member's decoding path: the stage's output clipped to the member's size,
// its length and CRC checked at the end, and a failure kept and reported in one wording
// whatever the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/kit/member_input.h"

enum class MemberCheck { none, crc16, crc32 };

class CheckedMember {
 public:
  CheckedMember(MemberInput& input, std::unique_ptr<Stage> stage, uint64_t size, MemberCheck check,
                uint32_t expected_crc)
      : input_(input),
        stage_(std::move(stage)),
        size_(size),
        check_(check),
        expected_(expected_crc) {}

  // Up to size bytes of the member; *got is 0 at its end. false, with the same message on
  // every later call, when the data cannot be decoded or ends early.
  [[nodiscard]] bool read(uint8_t* buf, size_t size, size_t* got, std::string* err);
  // After the end: true when the data had the member's size and CRC.
  [[nodiscard]] bool verify(std::string* err);
  uint64_t produced() const { return produced_; }

 private:
  bool fail(std::string message, std::string* err);
  MemberInput& input_;
  std::unique_ptr<Stage> stage_;
  uint64_t size_;
  MemberCheck check_;
  uint32_t expected_;
  uint32_t crc_ = 0;
  uint64_t produced_ = 0;
  bool done_ = false;
  std::string failure_;
};
