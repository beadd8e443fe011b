// The end of every member's decoding path: the stage's output clipped to the member's size,
// its length and CRC checked at the end, and a failure kept and reported in one wording
// whatever the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "archivers/kit/byte_source.h"
#include "archivers/kit/member_input.h"
#include "archivers/kit/method_table.h"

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

// Where a member's packed data lies in its archive, and how its decoded data is checked.
struct PackedMember {
  uint64_t offset = 0;
  uint64_t packed_size = 0;
  uint64_t size = 0;  // decoded
  MemberCheck check = MemberCheck::none;
  uint32_t crc = 0;
};

// A member's decoding: source moved to its data, its packed bytes read through *input, decoded
// by its method's row of table (whose make is given member) and checked at its end. nullptr,
// with *err saying why, where the source cannot be moved there, no row reads the method, or
// the stage cannot be made.
template <typename Id, typename Member>
std::unique_ptr<CheckedMember> start_checked_member(ByteSource& source, const PackedMember& packed,
                                                    const MethodTable<Id, MakeStage<Member>>& table,
                                                    std::type_identity_t<Id> method,
                                                    const std::type_identity_t<Member>& member,
                                                    std::unique_ptr<MemberInput>* input,
                                                    std::string* err) {
  if (!source.seek(packed.offset, err)) return nullptr;
  *input = std::make_unique<MemberInput>(source, packed.packed_size);
  MakeStage<Member> make = table.maker(method, err);
  std::unique_ptr<Stage> stage = make != nullptr ? make(**input, member, err) : nullptr;
  if (stage == nullptr) return nullptr;
  return std::make_unique<CheckedMember>(**input, std::move(stage), packed.size, packed.check,
                                         packed.crc);
}
