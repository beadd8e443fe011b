// Bit readers over a member's compressed bytes, in both orders: LSB-first (deflate, implode,
// shrink, the LZW methods) and MSB-first (LZH, ARJ). Each keeps up to 64 bits in a buffer
// refilled a byte at a time, so a decoder may peek at up to 32 bits after one need().
//
// Past the end of the data the readers give zero bits; overrun() tells a decoder that it used
// any of them, which means the data was cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archivers/kit/member_input.h"

// Eight bytes of the input, the first lowest.
inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Padding bits already used stay counted as an overrun; the rest shrink with the buffer.
inline void settle_padding(unsigned count, unsigned* padding, bool* overrun) {
  if (count < *padding) {
    *overrun = true;
    *padding = count;
  }
}

// A decoder may copy the reader into a local and back: a local whose address never leaves
// the decoder stays in registers while the decoder writes its output.
class LsbBitReader {
 public:
  explicit LsbBitReader(MemberInput& in) : in_(&in) {}
  // At least n (up to 32) bits ready for peek(). Where eight bytes stand ready, all of them
  // go in at once and as many whole bytes are counted as fit: the part of the next byte that
  // went in too is put in again, in the same place, by the next refill.
  void need(unsigned n) {
    if (count_ >= n) return;
    if (in_->buffered() >= 8) {
      bits_ |= load_le64(in_->cursor()) << count_;
      unsigned k = (63 - count_) >> 3;
      in_->advance(k);
      count_ += 8 * k;
      fed_ += k;
      return;
    }
    refill();
  }
  // need() without a branch on the bits left, for decoders whose codes come too irregularly
  // for that branch to be foreseen. It reads from input bytes that the caller holds in
  // locals, at least eight of them; the caller gives back what it took with
  // input().advance().
  void top_up_from(const uint8_t*& p, size_t& left) {
    bits_ |= load_le64(p) << count_;
    unsigned k = (63 - count_) >> 3;
    p += k;
    left -= k;
    count_ += 8 * k;
    fed_ += k;
  }
  // The next n bits (n up to 32, after need(n)); the first bit read is bit 0.
  uint32_t peek(unsigned n) const {
    return static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
  }
  void skip(unsigned n) {
    bits_ >>= n;
    count_ -= n;
  }
  uint32_t get(unsigned n) {
    need(n);
    uint32_t v = peek(n);
    skip(n);
    return v;
  }
  // Passes over n bits, any number.
  void drop(uint64_t n) {
    while (n > 0) {
      unsigned k = n > 32 ? 32 : static_cast<unsigned>(n);
      need(k);
      skip(k);
      n -= k;
    }
  }
  // Drops the bits up to the next byte boundary of the input.
  void align_to_byte() { skip(count_ % 8); }
  // Bits taken so far, counted from the member's first byte.
  uint64_t position() const { return fed_ * 8 - count_; }
  bool overrun() const { return overrun_ || count_ < padding_; }
  MemberInput& input() { return *in_; }

 private:
  // A byte at a time, near the end of the data.
  void refill() {
    settle_padding(count_, &padding_, &overrun_);
    while (count_ <= 56) {
      int c = in_->get();
      if (c < 0) {
        c = 0;
        padding_ += 8;
      }
      bits_ |= static_cast<uint64_t>(c) << count_;
      count_ += 8;
      ++fed_;
    }
  }
  MemberInput* in_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned padding_ = 0;  // the last bits in the buffer that stand past the end of the data
  bool overrun_ = false;
  uint64_t fed_ = 0;  // bytes put into the buffer, padding included
};

class MsbBitReader {
 public:
  explicit MsbBitReader(MemberInput& in) : in_(&in) {}
  void need(unsigned n) {
    if (count_ >= n) return;
    if (in_->buffered() >= 8) {
      bits_ |= __builtin_bswap64(load_le64(in_->cursor())) >> count_;
      unsigned k = (63 - count_) >> 3;
      in_->advance(k);
      count_ += 8 * k;
      fed_ += k;
      return;
    }
    refill();
  }
  // The next n bits (n from 1 to 32, after need(n)); the first bit read is the highest.
  uint32_t peek(unsigned n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }
  void skip(unsigned n) {
    bits_ <<= n;
    count_ -= n;
  }
  uint32_t get(unsigned n) {
    need(n);
    uint32_t v = peek(n);
    skip(n);
    return v;
  }
  void drop(uint64_t n) {
    while (n > 0) {
      unsigned k = n > 32 ? 32 : static_cast<unsigned>(n);
      need(k);
      skip(k);
      n -= k;
    }
  }
  void align_to_byte() { skip(count_ % 8); }
  uint64_t position() const { return fed_ * 8 - count_; }
  bool overrun() const { return overrun_ || count_ < padding_; }
  // The member's bits not yet taken, for decoders that look ahead only when enough are left.
  uint64_t bits_left() const {
    return in_->unread() * 8 + (count_ > padding_ ? count_ - padding_ : 0);
  }
  MemberInput& input() { return *in_; }

 private:
  // A byte at a time, near the end of the data.
  void refill();
  MemberInput* in_;    // a pointer, so that a decoder may copy the reader into a local and back
  uint64_t bits_ = 0;  // the next bit is bit 63
  unsigned count_ = 0;
  unsigned padding_ = 0;
  bool overrun_ = false;
  uint64_t fed_ = 0;
};
