// Prefix-code lookup tables for either bit order: a root table indexed by the next root bits,
// with a second table under each root entry whose codes are longer. Built from canonical
// Huffman code lengths (deflate's, LZH's and ARJ's assignment) or from explicit codes
// (implode's Shannon-Fano trees).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archivers/kit/bit_reader.h"

class HuffmanTable {
 public:
  static constexpr unsigned max_length = 16;

  // Canonical codes from lengths (0: the symbol is unused): shorter codes first, and within a
  // length in symbol order. false when the lengths over-subscribe the code space; codes that
  // leave it incomplete are kept, and the gaps decode as invalid (complete() tells).
  bool build(const uint8_t* lengths, size_t count, bool lsb_first, std::string* err);
  // codes[i] is symbol i's code of lengths[i] bits, its first bit the highest. false when one
  // code is a prefix of another.
  bool build_codes(const uint16_t* codes, const uint8_t* lengths, size_t count, bool lsb_first,
                   std::string* err);
  bool complete() const { return complete_; }

  // The next symbol, or -1 for bits that are no code. The reader's order must be the table's.
  int decode(LsbBitReader& in) const {
    in.need(longest_);
    uint32_t v = in.peek(longest_);
    Entry e = entries_[v & root_mask_];
    if (e.sub_bits != 0) e = entries_[e.value + ((v >> root_bits_) & ((1u << e.sub_bits) - 1))];
    if (e.length == 0) return -1;
    in.skip(e.length);
    return static_cast<int>(e.value);
  }
  int decode(MsbBitReader& in) const {
    in.need(longest_);
    uint32_t v = in.peek(longest_);
    Entry e = entries_[v >> (longest_ - root_bits_)];
    if (e.sub_bits != 0) {
      e = entries_[e.value +
                   ((v >> (longest_ - root_bits_ - e.sub_bits)) & ((1u << e.sub_bits) - 1))];
    }
    if (e.length == 0) return -1;
    in.skip(e.length);
    return static_cast<int>(e.value);
  }

 private:
  // A symbol and its whole code length; or, in the root table, where the second table of
  // that prefix starts (sub_bits wide).
  struct Entry {
    uint32_t value = 0;
    uint16_t length = 0;
    uint16_t sub_bits = 0;
  };
  // Until built, the table has no codes: every bit pattern decodes as invalid.
  std::vector<Entry> entries_ = std::vector<Entry>(2);
  unsigned root_bits_ = 1;
  uint32_t root_mask_ = 1;
  unsigned longest_ = 1;
  bool complete_ = false;
};
