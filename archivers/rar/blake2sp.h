// BLAKE2sp, the 256-bit hash that RAR 5 stores for a member's data: eight BLAKE2s leaves that
// take the input's 64-byte blocks in turn, and a root over their digests. Feed the data in any
// pieces.
#pragma once

#include <cstddef>
#include <cstdint>

class Blake2s {
 public:
  // A node of a tree of fanout 8 and depth 2 (BLAKE2sp's shape): depth 0 for a leaf, offset its
  // place; depth 1 for the root.
  void init(unsigned node_offset, unsigned node_depth, bool last_node);
  void update(const uint8_t* data, size_t size);
  void final(uint8_t digest[32]);

 private:
  void compress(const uint8_t block[64], bool last);
  uint32_t h_[8];
  uint32_t t_[2];
  uint8_t buf_[64];
  size_t fill_;
  bool last_node_;
};

class Blake2sp {
 public:
  Blake2sp() { init(); }
  void init();
  void update(const uint8_t* data, size_t size);
  void final(uint8_t digest[32]);

 private:
  Blake2s leaves_[8];
  uint8_t buf_[8 * 64];  // one block for each leaf, filled in turn
  size_t fill_ = 0;
};
