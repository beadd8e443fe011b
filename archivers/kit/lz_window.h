// The sliding window of the LZ77 methods: a ring of 2^bits bytes that the decoder writes
// literals and matches into and the caller takes finished bytes from. Bytes before the start
// of the data read as zero, as the old PKZIP and LHA decoders had them, or as the byte given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class LzWindow {
 public:
  explicit LzWindow(unsigned bits, uint8_t before_start = 0)
      : ring_(size_t{1} << bits, before_start), mask_((size_t{1} << bits) - 1) {}

  size_t size() const { return ring_.size(); }
  // Bytes written and not yet taken; a decoder keeps room() above its longest match so that
  // nothing is overwritten before it is taken.
  size_t pending() const { return pending_; }
  size_t room() const { return ring_.size() - pending_; }
  // Bytes written since the start.
  uint64_t total() const { return total_; }

  void put(uint8_t c) {
    ring_[total_++ & mask_] = c;
    ++pending_;
  }
  // Repeats length bytes from distance back (1 up to size()).
  void copy(size_t distance, size_t length) {
    size_t to = total_ & mask_;
    size_t from = (total_ - distance) & mask_;
    total_ += length;
    pending_ += length;
    // Where the source lies wholly before the copy and neither end wraps, one move does it;
    // a short distance repeats its bytes and goes a byte at a time.
    if (distance >= length && from + length <= ring_.size() && to + length <= ring_.size()) {
      std::memmove(ring_.data() + to, ring_.data() + from, length);
      return;
    }
    uint8_t* ring = ring_.data();
    for (size_t i = 0; i < length; ++i) {
      ring[to] = ring[from];
      to = (to + 1) & mask_;
      from = (from + 1) & mask_;
    }
  }
  // Moves up to max pending bytes to out, oldest first.
  size_t take(uint8_t* out, size_t max);
  // Forgets the pending bytes, which stay in the window as history.
  void discard_pending() { pending_ = 0; }

 private:
  std::vector<uint8_t> ring_;
  size_t mask_;
  uint64_t total_ = 0;
  size_t pending_ = 0;
};
