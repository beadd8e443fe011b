#include "archivers/rar/blake2sp.h"

#include <cstring>

#include "archivers/kit/little_endian.h"

namespace {

constexpr uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

inline uint32_t rotr(uint32_t v, unsigned n) { return v >> n | v << (32 - n); }

}  // namespace

void Blake2s::init(unsigned node_offset, unsigned node_depth, bool last_node) {
  // The parameter block: digest 32 bytes, no key, fanout 8, depth 2, leaf length 0, the node's
  // offset and depth, inner digests of 32 bytes.
  uint32_t param[8] = {
      32u | 8u << 16 | 2u << 24, 0, node_offset, node_depth << 16 | 32u << 24, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) h_[i] = kIv[i] ^ param[i];
  t_[0] = t_[1] = 0;
  fill_ = 0;
  last_node_ = last_node;
}

void Blake2s::compress(const uint8_t block[64], bool last) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = get32(block + 4 * i);
  uint32_t v[16];
  for (int i = 0; i < 8; ++i) {
    v[i] = h_[i];
    v[i + 8] = kIv[i];
  }
  v[12] ^= t_[0];
  v[13] ^= t_[1];
  if (last) {
    v[14] = ~v[14];
    if (last_node_) v[15] = ~v[15];
  }
  auto g = [&](int a, int b, int c, int d, uint32_t x, uint32_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 12);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr(v[d] ^ v[a], 8);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 7);
  };
  for (const uint8_t* s : kSigma) {
    g(0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
}

void Blake2s::update(const uint8_t* data, size_t size) {
  // The last block is held back: only final() knows it is the last.
  while (size > 0) {
    if (fill_ == 64) {
      t_[0] += 64;
      if (t_[0] < 64) ++t_[1];
      compress(buf_, false);
      fill_ = 0;
    }
    size_t n = size < 64 - fill_ ? size : 64 - fill_;
    std::memcpy(buf_ + fill_, data, n);
    fill_ += n;
    data += n;
    size -= n;
  }
}

void Blake2s::final(uint8_t digest[32]) {
  t_[0] += static_cast<uint32_t>(fill_);
  if (t_[0] < fill_) ++t_[1];
  std::memset(buf_ + fill_, 0, 64 - fill_);
  compress(buf_, true);
  for (int i = 0; i < 8; ++i) put32(digest + 4 * i, h_[i]);
}

void Blake2sp::init() {
  for (unsigned i = 0; i < 8; ++i) leaves_[i].init(i, 0, i == 7);
  fill_ = 0;
}

void Blake2sp::update(const uint8_t* data, size_t size) {
  while (size > 0) {
    if (fill_ == sizeof buf_) {
      for (int i = 0; i < 8; ++i) leaves_[i].update(buf_ + 64 * i, 64);
      fill_ = 0;
    }
    if (fill_ == 0) {
      // Whole stripes go to the leaves straight from the input, all but the last.
      while (size > sizeof buf_) {
        for (int i = 0; i < 8; ++i) leaves_[i].update(data + 64 * i, 64);
        data += sizeof buf_;
        size -= sizeof buf_;
      }
    }
    size_t n = size < sizeof buf_ - fill_ ? size : sizeof buf_ - fill_;
    std::memcpy(buf_ + fill_, data, n);
    fill_ += n;
    data += n;
    size -= n;
  }
}

void Blake2sp::final(uint8_t digest[32]) {
  for (size_t i = 0; i < 8; ++i) {
    if (fill_ > 64 * i) {
      size_t n = fill_ - 64 * i;
      leaves_[i].update(buf_ + 64 * i, n < 64 ? n : 64);
    }
  }
  Blake2s root;
  root.init(0, 1, true);
  for (Blake2s& leaf : leaves_) {
    uint8_t leaf_digest[32];
    leaf.final(leaf_digest);
    root.update(leaf_digest, sizeof leaf_digest);
  }
  root.final(digest);
}
