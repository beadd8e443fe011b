// The decoding kit's member input and the one interface of every method's decoder: each format
// reads its members through these, so a method written once serves every format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/kit/byte_source.h"

// How a decoder says that its data is wrong, or that the data ran out before the decoding
// ended: one wording in every format.
inline constexpr char kDataDamaged[] = "the compressed data is damaged";
inline constexpr char kDataEndsEarly[] = "the compressed data ends early";

// A member's compressed bytes: at most `length` bytes of the archive from where the source
// stands, read ahead in a small buffer.
class MemberInput {
 public:
  MemberInput(ByteSource& source, uint64_t length) : source_(source), left_(length) {}
  // The next byte, or -1 at the member's end. error() tells an early end of the archive.
  int get() { return pos_ < fill_ ? buf_[pos_++] : refill(); }
  // Up to size bytes; fewer only at the member's end.
  size_t read(uint8_t* out, size_t size);
  const std::string& error() const { return error_; }
  // Why a decoder ran out of bytes: the archive's error where reading it failed.
  std::string ended_early() const { return error_.empty() ? kDataEndsEarly : error_; }
  // The bytes read ahead and not yet taken, for readers that take several at once.
  size_t buffered() const { return fill_ - pos_; }
  const uint8_t* cursor() const { return buf_ + pos_; }
  void advance(size_t n) { pos_ += n; }
  // Whether the archive ended before the member's bytes did (error() is then set too).
  bool cut_short() const { return cut_short_; }
  // The member's bytes not yet taken.
  uint64_t unread() const { return left_ + (fill_ - pos_); }

 private:
  int refill();
  ByteSource& source_;
  uint64_t left_;
  uint8_t buf_[16384];
  size_t pos_ = 0;
  size_t fill_ = 0;
  std::string error_;
  bool cut_short_ = false;
};

// One layer of decoding. read() gives up to size bytes; *got is 0 at the end of the data.
class Stage {
 public:
  virtual ~Stage() = default;
  [[nodiscard]] virtual bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) = 0;
};
