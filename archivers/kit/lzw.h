// One LZW decoder for the dialects our formats use. All read codes low bit first and start at
// 9 bits; they differ in what their codes 256 and 257 mean and in how codes grow:
// - ARC's crunch (method 8, up to 12 bits, after a byte that gives the 12) and squash
//   (method 9, up to 13 bits): 256 clears the table; codes come in groups of as many bytes as
//   they have bits, and a group's unused rest is passed over when the width changes or the
//   table is cleared;
// - ZOO's LZW (up to 13 bits): 256 clears the table, 257 ends the data;
// - ZIP's shrink (up to 13 bits): 256 is followed by 1 (one bit wider) or 2 (free every entry
//   that is no other's prefix).
// The tables and the history of decoded bytes have a fixed size (about 1 MB), so memory does
// not depend on the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/kit/bit_reader.h"
#include "archivers/kit/member_input.h"

enum class LzwDialect { arc_crunch, arc_squash, zoo, shrink };

class LzwStage : public Stage {
 public:
  LzwStage(MemberInput& in, LzwDialect dialect);
  [[nodiscard]] bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override;

 private:
  static constexpr unsigned kTableSize = 1u << 13;
  // The decoded bytes are kept in the history, so that a string is copied from where it was
  // first written rather than spelt entry by entry. Its first 256 bytes are the single bytes,
  // so that every code is a copy; 16 bytes of slack after them and at the end let copies go
  // 16 bytes at a time.
  static constexpr size_t kFirst = 256 + 16;
  static constexpr size_t kHistory = size_t{1} << 20;
  static constexpr size_t kSlack = 32;
  // Past here the longest string may not fit: the history is slid down first.
  static constexpr size_t kFull = kFirst + kHistory - kTableSize - 1;

  // What decoding changes code by code. decode() works on a copy in a local, which the
  // compiler keeps in registers while the output is written.
  struct Codes {
    explicit Codes(MemberInput& in) : bits(in) {}
    LsbBitReader bits;
    unsigned n_bits = 9;
    unsigned free = 257;       // the next entry to make
    unsigned max_code = 0;     // ARC and ZOO: where the code width grows
    unsigned group_codes = 0;  // ARC: codes read from the current group
    unsigned check_in = 0;     // ARC: codes before the group or the width may change
    bool clear_pending = false;
    bool literal_next = true;  // the next code starts a fresh string and makes no entry
    bool frozen = false;       // the table is full and stays as it is until a clear
    unsigned old_code = 0;
    size_t out = kFirst;     // where the next byte goes in the history
    size_t old_at = kFirst;  // where old_code's string was written
    // ARC and ZOO: where the last clear was, -1 once that is out of the history. Every
    // string made since lies after it.
    int64_t epoch = kFirst;
  };

  template <LzwDialect D>
  bool decode(size_t want, std::string* err);
  struct Cursor;
  template <LzwDialect D>
  bool decode_codes(Codes& s, Cursor& input, size_t want, std::string* err);
  template <LzwDialect D>
  bool read_code(Codes& s, Cursor& input, unsigned* code, bool* end, std::string* err);
  bool start(std::string* err);
  // Shrink's partial clear; gives the next entry to make.
  unsigned partial_clear();
  // Moves history [from, out) down to `to`, and every position after `from` with it.
  void move_down(Codes& s, size_t from, size_t to);
  void slide();
  // The string of code (its length already known) spelt backwards from out + length, entry
  // by entry: for strings no longer in the history.
  bool spell(unsigned code, unsigned length, uint8_t* out, std::string* err) const;

  LzwDialect dialect_;
  unsigned max_bits_;
  bool started_ = false;
  bool ended_ = false;
  Codes codes_;

  // Each entry: where its string lies in the history (-1 once it is gone), its length, and
  // the entry one byte shorter with the last byte, to spell it once it is gone. The last
  // bytes lie apart, so that the entries read for every code take less cache.
  struct Entry {
    int32_t at;
    uint16_t length;
    uint16_t prefix;
  };
  Entry entries_[kTableSize];
  uint8_t last_[kTableSize];
  // Shrink: whether an entry is in use, the partial clear's marks, the last entry made.
  uint8_t in_use_[kTableSize];
  uint8_t has_child_[kTableSize];
  unsigned last_made_ = 256;

  std::unique_ptr<uint8_t[]> history_;
  size_t given_ = kFirst;  // the next byte the caller takes
  // A full table's strings, kept while the output runs on: history [frozen_at_, work_), or
  // work_ 0 where they did not fit.
  size_t frozen_at_ = 0;
  size_t work_ = 0;
};
