// PAK's distilled members (method 11): LZ77 over an 8 KB window, read low bit first. One
// Huffman tree, stored in front of the data as a table of nodes, codes the literals, the end
// and the match lengths 3 to 60; an offset's top six bits have a fixed code, and as many low
// bits follow as it takes to reach back over the bytes decoded so far and the 60 spaces that
// stand before the data. The whole member is one block: the tree is read once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archivers/kit/bit_reader.h"
#include "archivers/kit/huffman_table.h"
#include "archivers/kit/lz_window.h"
#include "archivers/kit/member_input.h"

class DistilledStage : public Stage {
 public:
  explicit DistilledStage(MemberInput& in);
  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override;

 private:
  static constexpr unsigned kRootBits = 10;
  // A symbol and the bits its code takes, or, for codes longer than the root bits, the
  // node reached after them.
  struct Entry {
    uint16_t value = 0;
    uint8_t length = 0;  // 0: value is a node
  };
  bool read_tree(std::string* err);
  int decode_symbol();
  bool step(std::string* err);

  LsbBitReader bits_;
  LzWindow window_;
  HuffmanTable offsets_;
  // The stored tree: nodes_[n] and nodes_[n + 1] are node n's children, each a node below
  // leaves_ or a leaf standing for its value less leaves_.
  std::vector<uint16_t> nodes_;
  unsigned leaves_ = 0;
  std::vector<Entry> root_;
  bool started_ = false;
  bool done_ = false;
};
