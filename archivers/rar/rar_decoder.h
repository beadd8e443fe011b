// The decoders of RAR's compression versions, behind one interface. The archive reader owns one
// decoder per archive, not per member: a member of a solid archive goes on from the window,
// tables and model that the member before it left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/kit/member_input.h"
#include "archivers/kit/method_table.h"

class RarDecoder {
 public:
  virtual ~RarDecoder() = default;
  // Starts a member whose packed bytes come from input (which outlives the member) and which
  // unpacks to size bytes. solid: go on from the state the previous member left; otherwise
  // start afresh. false with *err when the member cannot be started.
  [[nodiscard]] virtual bool start_member(MemberInput& input, uint64_t size, bool solid,
                                          std::string* err) = 0;
  // Up to size bytes of the member's data; *got is 0 at its end. false with *err when the data
  // is damaged or names a filter we do not know: the member fails, and in a solid archive so
  // do the members after it.
  [[nodiscard]] virtual bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) = 0;
};

// How a compression version's decoder is made, with the dictionary size the header states;
// nullptr with *err when the size is not one it can have.
using MakeRarDecoder = std::unique_ptr<RarDecoder> (*)(uint64_t dictionary_size, std::string* err);

// RAR's compression versions, one row each by the unpack version its headers give: 15 (RAR 1.5),
// 20 and 26 (RAR 2.x), 29 and 36 (RAR 3.x and 4.x), 50 (RAR 5; its header's version 0) and 70
// (RAR 7; version 1, a larger dictionary). Versions of one make are one family, whose streams are
// the same: a solid member goes on from the decoder of any version of its family.
using RarMethods = MethodTable<int, MakeRarDecoder>;
extern const RarMethods rar_methods;

// The decoder for a member's unpack version, with the dictionary size the header states.
// nullptr with *err naming the version ("method 41 is not read"), or the size, when it is not
// one we read.
std::unique_ptr<RarDecoder> make_rar_decoder(int version, uint64_t dictionary_size,
                                             std::string* err);
