#include "archivers/lzh/lzh_lh1.h"

#include <array>
#include <cstring>

#include "archivers/lzh/lzh_bits.h"

namespace {

constexpr int kWindow = 4096;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 60;
constexpr int kChars = 256 + kMaxMatch - kMinMatch + 1;  // literals and match lengths: 314
constexpr int kNodes = 2 * kChars - 1;                   // the tree's nodes; leaves come after
constexpr int kRoot = kNodes - 1;
constexpr unsigned kMaxFreq = 0x8000;  // the counts are halved when the root reaches it

// The upper six bits of a match's distance: a fixed code over the next eight bits, its length
// in bits and its value for each of them.
struct PositionCode {
  std::array<uint8_t, 256> value;
  std::array<uint8_t, 256> length;
};

constexpr PositionCode make_position_code() {
  PositionCode t{};
  // Codes of 3 to 8 bits: how many of each length.
  constexpr int counts[] = {1, 3, 8, 12, 24, 16};
  int index = 0, value = 0;
  for (int len = 3; len <= 8; ++len) {
    for (int n = 0; n < counts[len - 3]; ++n, ++value) {
      for (int k = 0; k < (256 >> len); ++k, ++index) {
        t.value[index] = static_cast<uint8_t>(value);
        t.length[index] = static_cast<uint8_t>(len);
      }
    }
  }
  return t;
}

constexpr PositionCode kPositionCode = make_position_code();

// LHarc's -lh1-: LZ77 over a 4 KB window, literals and match lengths in an adaptive Huffman
// code (the counts of what was seen so far shape it), distances in a fixed code plus six bits.
class Lh1Stage : public Stage {
 public:
  Lh1Stage(MemberInput& input, uint64_t size) : input_(input), left_(size), bits_(input) {
    ring_.fill(' ');
    for (int i = 0; i < kChars; ++i) {
      freq_[i] = 1;
      son_[i] = static_cast<uint16_t>(i + kNodes);
      parent_[i + kNodes] = static_cast<uint16_t>(i);
    }
    for (int i = 0, j = kChars; j <= kRoot; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = static_cast<uint16_t>(i);
      parent_[i] = parent_[i + 1] = static_cast<uint16_t>(j);
    }
    freq_[kNodes] = 0xFFFF;
    parent_[kRoot] = 0;
  }

  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    while (*got < size && left_ > 0) {
      if (pending_ == 0) {
        int c = decode_char();
        if (c < 0) return ends_early(err);
        if (c < 256) {
          from_ = at_;  // the literal is copied from where it is put
          ring_[at_] = static_cast<uint8_t>(c);
          pending_ = 1;
        } else {
          int high = bits(8);
          if (high < 0) return ends_early(err);
          int length = kPositionCode.length[high];
          int rest = bits(length - 2);
          if (rest < 0) return ends_early(err);
          int low = ((high << (length - 2)) | rest) & 0x3F;
          int distance = kPositionCode.value[high] << 6 | low;
          from_ = (at_ - distance - 1) & (kWindow - 1);
          pending_ = c - 256 + kMinMatch;
        }
      }
      uint8_t b = ring_[from_];
      from_ = (from_ + 1) & (kWindow - 1);
      ring_[at_] = b;
      at_ = (at_ + 1) & (kWindow - 1);
      buf[(*got)++] = b;
      --pending_;
      --left_;
    }
    return true;
  }

 private:
  bool ends_early(std::string* err) {
    *err = input_.ended_early();
    return false;
  }

  int bits(int n) { return bits_.get(n); }

  // Walks from the root to a leaf, a bit per level, then counts the symbol.
  int decode_char() {
    int c = son_[kRoot];
    while (c < kNodes) {
      int bit = bits(1);
      if (bit < 0) return -1;
      c = son_[c + bit];
    }
    c -= kNodes;
    update(c);
    return c;
  }

  // Counts the symbol once more and moves each node whose count now passes the next one's up
  // past them, so that the nodes stay ordered by count.
  void update(int symbol) {
    if (freq_[kRoot] == kMaxFreq) rebuild();
    int c = parent_[symbol + kNodes];
    do {
      unsigned k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        int i = son_[c];
        parent_[i] = static_cast<uint16_t>(l);
        if (i < kNodes) parent_[i + 1] = static_cast<uint16_t>(l);
        int j = son_[l];
        son_[l] = static_cast<uint16_t>(i);
        parent_[j] = static_cast<uint16_t>(c);
        if (j < kNodes) parent_[j + 1] = static_cast<uint16_t>(c);
        son_[c] = static_cast<uint16_t>(j);
        c = l;
      }
      c = parent_[c];
    } while (c != 0);
  }

  // Halves the leaves' counts and builds the tree again from them.
  void rebuild() {
    int j = 0;
    for (int i = 0; i < kNodes; ++i) {
      if (son_[i] >= kNodes) {
        freq_[j] = (freq_[i] + 1) / 2;
        son_[j] = son_[i];
        ++j;
      }
    }
    for (int i = 0, n = kChars; n < kNodes; i += 2, ++n) {
      unsigned f = freq_[i] + freq_[i + 1];
      int k = n - 1;
      while (f < freq_[k]) --k;
      ++k;
      size_t moved = static_cast<size_t>(n - k);
      std::memmove(&freq_[k + 1], &freq_[k], moved * sizeof freq_[0]);
      freq_[k] = f;
      std::memmove(&son_[k + 1], &son_[k], moved * sizeof son_[0]);
      son_[k] = static_cast<uint16_t>(i);
    }
    for (int i = 0; i < kNodes; ++i) {
      int k = son_[i];
      parent_[k] = static_cast<uint16_t>(i);
      if (k < kNodes) parent_[k + 1] = static_cast<uint16_t>(i);
    }
  }

  MemberInput& input_;
  uint64_t left_;
  std::array<uint8_t, kWindow> ring_;
  int at_ = 0;
  int from_ = 0;
  int pending_ = 0;  // bytes of the current literal or match still to give
  ByteBits bits_;
  std::array<unsigned, kNodes + 1> freq_{};
  std::array<uint16_t, kNodes> son_{};  // a node's first child (the second is next to it)
  std::array<uint16_t, kNodes + kChars> parent_{};
};

}  // namespace

std::unique_ptr<Stage> make_lh1_stage(MemberInput& input, uint64_t size) {
  return std::make_unique<Lh1Stage>(input, size);
}
