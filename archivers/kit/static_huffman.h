// The static-Huffman LZ77 stream of LHA's -lh4- to -lh7- (ZOO's lh5 and ARJ's methods 1 to 3
// are the same stream): blocks, each with three Huffman tables sent before its codes (code
// lengths, literals and match lengths, match distances), over a sliding window. Reads its
// packed bytes from a MemberInput and produces exactly the member's size.
#pragma once

#include <cstdint>
#include <memory>

#include "archivers/kit/member_input.h"

struct StaticHuffmanParams {
  int position_codes;    // codes of the distance table: 14 (lh4, lh5), 16 (lh6), 17 (lh7, ARJ)
  int position_bits;     // bits of the distance table's count: 4 (lh4, lh5), 5 (lh6, lh7, ARJ)
  int window_bits;       // log2 of the farthest distance
  uint8_t initial_byte;  // what a match reaching before the data's start copies (LHA: ' ')
  // LHARK's -lh7-: match lengths and distances are classes with extra bits, as in deflate,
  // and the distance table's count takes 6 bits.
  bool lhark = false;
};

// The widest distance table a stream may have (LHARK's).
inline constexpr int kStaticHuffmanMaxPositionCodes = 32;

// The streams of LHA's methods; -lh4-'s 4 KB dictionary is read with lh5's window, as liblhasa
// reads it.
inline constexpr StaticHuffmanParams kLh5Params = {14, 4, 13, ' '};
inline constexpr StaticHuffmanParams kLh6Params = {16, 5, 15, ' '};
inline constexpr StaticHuffmanParams kLh7Params = {17, 5, 16, ' '};
inline constexpr StaticHuffmanParams kLhxParams = {20, 5, 19, ' '};  // UNLHA32's
inline constexpr StaticHuffmanParams kLharkParams = {kStaticHuffmanMaxPositionCodes, 6, 16, ' ',
                                                     true};

// A stage producing `size` bytes; fails when the data is damaged or ends early.
std::unique_ptr<Stage> make_static_huffman_stage(MemberInput& input,
                                                 const StaticHuffmanParams& params, uint64_t size);
