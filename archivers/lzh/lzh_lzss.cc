#include "archivers/lzh/lzh_lzss.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archivers/lzh/lzh_bits.h"

namespace {

// The window both methods share: matches copy from an absolute position, byte by byte, so
// that a copy may overlap its own output.
class LzssStage : public Stage {
 public:
  LzssStage(MemberInput& input, uint64_t size, size_t window, size_t start)
      : input_(input), left_(size), ring_(window), mask_(window - 1), at_(start) {}

  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    while (*got < size && left_ > 0) {
      if (pending_ > 0) {
        uint8_t b = ring_[from_++ & mask_];
        ring_[at_++ & mask_] = b;
        buf[(*got)++] = b;
        --pending_;
        --left_;
        continue;
      }
      if (!next_code()) {
        *err = input_.ended_early();
        return false;
      }
    }
    return true;
  }

 protected:
  // Reads the next literal or match: a literal goes to the window through a match of one.
  virtual bool next_code() = 0;
  void literal(uint8_t b) {
    ring_[at_ & mask_] = b;
    from_ = at_;
    // The byte is in the window already; the copy below writes it once more, unchanged.
    pending_ = 1;
  }
  void match(size_t position, size_t length) {
    from_ = position;
    pending_ = length;
  }

  MemberInput& input_;
  uint64_t left_;
  std::vector<uint8_t> ring_;
  size_t mask_;
  size_t at_;
  size_t from_ = 0;
  size_t pending_ = 0;
};

class LzsStage : public LzssStage {
 public:
  LzsStage(MemberInput& input, uint64_t size)
      : LzssStage(input, size, 2048, 2048 - 17), bits_(input) {
    std::fill(ring_.begin(), ring_.end(), ' ');
  }

 private:
  // Bits, most significant first: 1 and a literal of 8 bits, or 0, an 11-bit position and a
  // 4-bit length less 2.
  bool next_code() override {
    int flag = bits(1);
    if (flag < 0) return false;
    if (flag == 1) {
      int b = bits(8);
      if (b < 0) return false;
      literal(static_cast<uint8_t>(b));
      return true;
    }
    int position = bits(11);
    int length = bits(4);
    if (position < 0 || length < 0) return false;
    match(static_cast<size_t>(position), static_cast<size_t>(length) + 2);
    return true;
  }
  int bits(int n) { return bits_.get(n); }
  ByteBits bits_;
};

class Lz5Stage : public LzssStage {
 public:
  Lz5Stage(MemberInput& input, uint64_t size) : LzssStage(input, size, 4096, 4096 - 18) {
    // The window LArc starts from: runs of 13 of each byte value, the values up, the values
    // down, zeros, spaces up to where writing starts, and zeros there.
    size_t p = 0;
    for (int v = 0; v < 256; ++v) {
      for (int i = 0; i < 13; ++i) ring_[p++] = static_cast<uint8_t>(v);
    }
    for (int v = 0; v < 256; ++v) ring_[p++] = static_cast<uint8_t>(v);
    for (int v = 0; v < 256; ++v) ring_[p++] = static_cast<uint8_t>(255 - v);
    for (int i = 0; i < 128; ++i) ring_[p++] = 0;
    while (p < at_) ring_[p++] = ' ';
    while (p < ring_.size()) ring_[p++] = 0;
  }

 private:
  // A flag byte for the next eight codes, lowest bit first: 1 for a literal byte, 0 for a
  // match of two bytes (12 bits of position, 4 of length less 3).
  bool next_code() override {
    if (flags_left_ == 0) {
      int f = input_.get();
      if (f < 0) return false;
      flags_ = static_cast<unsigned>(f);
      flags_left_ = 8;
    }
    bool is_literal = flags_ & 1;
    flags_ >>= 1;
    --flags_left_;
    int a = input_.get();
    if (a < 0) return false;
    if (is_literal) {
      literal(static_cast<uint8_t>(a));
      return true;
    }
    int b = input_.get();
    if (b < 0) return false;
    match(static_cast<size_t>(a | (b & 0xF0) << 4), static_cast<size_t>(b & 0x0F) + 3);
    return true;
  }
  unsigned flags_ = 0;
  int flags_left_ = 0;
};

}  // namespace

std::unique_ptr<Stage> make_lzs_stage(MemberInput& input, uint64_t size) {
  return std::make_unique<LzsStage>(input, size);
}

std::unique_ptr<Stage> make_lz5_stage(MemberInput& input, uint64_t size) {
  return std::make_unique<Lz5Stage>(input, size);
}
