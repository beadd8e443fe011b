// A member kept as it is: its bytes are its data.
#pragma once

#include "archivers/kit/member_input.h"

class StoredStage : public Stage {
 public:
  explicit StoredStage(MemberInput& in) : in_(in) {}
  [[nodiscard]] bool read(uint8_t* buf, size_t size, size_t* got, std::string*) override {
    *got = in_.read(buf, size);
    return true;
  }

 private:
  MemberInput& in_;
};
