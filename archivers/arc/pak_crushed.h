// PAK's crushed members (method 10), under the 0x90 run-length layer: LZW of up to 8192
// strings (the 256 bytes, the end code 256, and those the data makes), read low bit first.
// Codes start one bit wide and widen as strings are made. While fewer than 375 of the last
// 500 codes were strings, each code is a flag bit followed by either a literal byte (0) or a
// string's number less 256 (1); otherwise every code is a string's number, a literal being
// its byte inverted. Once the table is full, each new string takes the place of one little
// used of late: every code marks its string and the string's prefixes as used, and the search
// for a place wears those marks down as it passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/kit/bit_reader.h"
#include "archivers/kit/member_input.h"

// The string table and the code forms that the codes read so far make: what the decoder
// keeps, and what a packer must keep alike.
class CrushTable {
 public:
  static constexpr unsigned kSize = 8192;
  static constexpr unsigned kEnd = 256;
  static constexpr unsigned kFirstString = 257;

  CrushTable();
  // How the next code is written: flagged or not, and its width in bits.
  bool flagged() const { return flagged_; }
  unsigned width() const { return width_; }
  // Strings in the table, the bytes and the end code counted.
  unsigned count() const { return count_; }
  int parent(unsigned code) const { return parent_[code]; }
  uint8_t last_byte(unsigned code) const { return byte_[code]; }

  // Takes a code other than the end code: it is marked as used with its prefixes, counted
  // among the recent codes, and the previous code's string followed by this one's first byte
  // is made or put in the place of a little used one. false for a code that names no string
  // or a table whose strings have come to run in a circle.
  bool take(unsigned code);
  // Where the last take() put its string, -1 for none, and what stood there before.
  struct Change {
    int code = -1;
    int old_parent = -1;
    uint8_t old_byte = 0;
  };
  const Change& last_change() const { return change_; }
  // The code's string, its last byte at out[kSize - 1]; *first is where it starts. false for
  // a string that runs in a circle.
  bool spell(unsigned code, uint8_t* out, size_t* first) const;

 private:
  bool first_byte(unsigned code, uint8_t* byte) const;
  unsigned least_used();

  static constexpr unsigned kRecent = 500;
  int16_t parent_[kSize];  // a string's prefix, -1 for a single byte
  uint8_t byte_[kSize];    // its last byte
  uint8_t usage_[kSize];   // what is left of its mark; the least is replaced first
  bool recent_string_[kRecent] = {};
  unsigned recent_at_ = 0;
  unsigned recent_strings_ = 0;
  bool flagged_ = true;
  unsigned width_ = 1;
  int widen_at_ = 2;  // strings made past the first at which codes widen by a bit
  unsigned count_ = kFirstString;
  int previous_ = -1;
  unsigned search_from_ = kFirstString;
  Change change_;
};

class CrushedStage : public Stage {
 public:
  explicit CrushedStage(MemberInput& in) : bits_(in) {}
  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override;

 private:
  bool step(std::string* err);

  LsbBitReader bits_;
  CrushTable table_;
  bool done_ = false;
  // The string of the last code, its first byte at out_[out_at_].
  uint8_t out_[CrushTable::kSize];
  size_t out_at_ = CrushTable::kSize;
};
