#include "archivers/arj/arj_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

const char kEndsEarly[] = "corrupt data: the packed data ends before the member does";

std::string input_failure(const MemberInput& input) {
  if (input.cut_short()) return "the archive is truncated inside this member's data";
  if (!input.error().empty()) return input.error();
  return kEndsEarly;
}

// Bits of the packed data, most significant first. Past its end come zero bits; consuming any
// of them means the data was cut short, which past_end() tells.
class BitReader {
 public:
  explicit BitReader(MemberInput& input) : input_(input) {}

  // Makes at least 56 bits available.
  void fill() {
    if (end_ - next_ >= 8) {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | next_[i];
      int take = (63 - count_) >> 3;
      if (take > 0) {
        buffer_ = buffer_ << (take * 8) | v >> (64 - take * 8);
        next_ += take;
        count_ += take * 8;
      }
      return;
    }
    while (count_ <= 56) {
      if (next_ == end_ && !next_chunk()) {
        buffer_ <<= 8;
        zero_bits_ += 8;
      } else {
        buffer_ = buffer_ << 8 | *next_++;
      }
      count_ += 8;
    }
  }
  // The next count (at most 32) bits, without consuming them; needs fill() first.
  uint32_t peek(int count) const {
    return static_cast<uint32_t>(buffer_ >> (count_ - count) & ((uint64_t{1} << count) - 1));
  }
  void skip(int count) {
    count_ -= count;
    if (zero_bits_ > static_cast<uint64_t>(count_)) past_end_ = true;
  }
  uint32_t get(int count) {
    if (count_ < count) fill();
    uint32_t value = peek(count);
    skip(count);
    return value;
  }
  bool past_end() const { return past_end_; }

 private:
  bool next_chunk() {
    size_t size = input_.read(chunk_.data(), chunk_.size());
    next_ = chunk_.data();
    end_ = next_ + size;
    return size > 0;
  }

  MemberInput& input_;
  std::array<uint8_t, 16 * 1024> chunk_;  // filled before it is read
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t buffer_ = 0;
  int count_ = 0;
  uint64_t zero_bits_ = 0;  // zero bits added past the end of the packed data
  bool past_end_ = false;
};

// The last 64K bytes produced: the decoders write into it, matches copy within it, and the
// caller's buffer is filled from it. A match longer than the room the caller gave carries
// over to the next read. It is not cleared first, which would cost a small archive's start
// most of its page faults: a match may reach back only as far as the member's data goes.
class Window {
 public:
  // What one read may produce before it takes the bytes out: what is left of the window
  // still holds every byte a match can reach back to.
  static constexpr size_t kChunk = 32 * 1024;

  void literal(uint8_t c) { bytes_[pos_++ & kMask] = c; }
  // false when the match would reach back before the member's first byte.
  bool start_match(uint32_t length, uint32_t distance) {
    copy_left_ = length;
    distance_ = distance;
    return distance <= pos_;
  }
  bool match_pending() const { return copy_left_ > 0; }
  // Copies up to room bytes of the pending match; returns how many.
  size_t copy(size_t room) {
    uint32_t run = static_cast<uint32_t>(std::min<size_t>(copy_left_, room));
    uint32_t from = (pos_ - distance_) & kMask;
    uint32_t to = pos_ & kMask;
    if (from + run <= bytes_.size() && to + run <= bytes_.size()) {
      if (distance_ >= run) {
        std::memcpy(bytes_.data() + to, bytes_.data() + from, run);
      } else if (distance_ == 1) {
        std::memset(bytes_.data() + to, bytes_[from], run);
      } else {
        for (uint32_t i = 0; i < run; ++i) bytes_[to + i] = bytes_[from + i];
      }
    } else {
      for (uint32_t i = 0; i < run; ++i) bytes_[(to + i) & kMask] = bytes_[(from + i) & kMask];
    }
    pos_ += run;
    copy_left_ -= run;
    return run;
  }
  // The last count bytes produced, to out.
  void take(uint8_t* out, size_t count) const {
    uint32_t start = (pos_ - static_cast<uint32_t>(count)) & kMask;
    size_t first = std::min<size_t>(count, bytes_.size() - start);
    std::memcpy(out, bytes_.data() + start, first);
    std::memcpy(out + first, bytes_.data(), count - first);
  }

 private:
  static constexpr uint32_t kMask = 64 * 1024 - 1;  // beyond ARJ's longest distance
  std::array<uint8_t, kMask + 1> bytes_;            // written before it is read
  uint32_t pos_ = 0;  // bytes produced so far; a member has fewer than 2^32
  uint32_t copy_left_ = 0;
  uint32_t distance_ = 0;
};

// The read loop of method 4: the bytes of a pending match first, then one more symbol
// decoded by Method::step(), a literal or a match into the window.
template <typename Method>
class LzDecoder : public Stage {
 public:
  LzDecoder(MemberInput& input, uint64_t original_size)
      : input_(input), bits_(input), left_(original_size) {}

  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    size_t n = 0;
    while (n < size && left_ > 0) {
      size_t want = static_cast<size_t>(std::min<uint64_t>({size - n, Window::kChunk, left_}));
      size_t made = 0;
      while (made < want) {
        if (window_.match_pending()) {
          made += window_.copy(want - made);
          continue;
        }
        if (!static_cast<Method*>(this)->step(&made, err)) return false;
        if (bits_.past_end()) {
          *err = input_failure(input_);
          return false;
        }
      }
      window_.take(buf + n, made);
      n += made;
      left_ -= made;
    }
    *got = n;
    return true;
  }

 protected:
  void literal(uint8_t c, size_t* made) {
    window_.literal(c);
    ++*made;
  }
  bool match(uint32_t length, uint32_t distance, std::string* err) {
    if (window_.start_match(length, distance)) return true;
    *err = "corrupt data: a match reaches back before the start of the member";
    return false;
  }

  MemberInput& input_;
  BitReader bits_;
  uint64_t left_;
  Window window_;
};

// Method 4: no Huffman tables. A length code (a run of up to 7 one bits, a zero ending a
// shorter run, then as many bits as ones read) is 0 for a literal of 8 bits, else a match of
// code + 2 bytes; its position code is built the same way from 9 up to 13 bits.
class FastestDecoder : public LzDecoder<FastestDecoder> {
 public:
  using LzDecoder::LzDecoder;

  bool step(size_t* made, std::string* err) {
    bits_.fill();
    uint32_t length = read_code(0, 7);
    if (length == 0) {
      literal(static_cast<uint8_t>(bits_.get(8)), made);
    } else {
      return match(length + 2, read_code(9, 13) + 1, err);
    }
    return true;
  }

 private:
  // A run of one bits, one for each width from start up to stop, ended by a zero unless it
  // reaches stop; then as many bits as the width reached, plus what the run stands for.
  // Takes at most 20 bits, which one fill() provides.
  uint32_t read_code(int start, int stop) {
    int most = stop - start;
    uint32_t run = bits_.peek(most) << (32 - most);
    int ones = std::min(std::countl_one(run), most);
    bits_.skip(ones < most ? ones + 1 : most);
    int width = start + ones;
    uint32_t plus = ((uint32_t{1} << ones) - 1) << start;
    return (width != 0 ? bits_.get(width) : 0) + plus;
  }
};

}  // namespace

GarbledSource::GarbledSource(ByteSource& archive, uint64_t start, const std::string& password,
                             uint8_t modifier)
    : archive_(archive), start_(start), key_(password) {
  for (char& c : key_) c = static_cast<char>(static_cast<uint8_t>(c) + modifier);
}

bool GarbledSource::read(void* buf, size_t size, size_t* got, std::string* err) {
  uint64_t at = archive_.tell();
  if (!archive_.read(buf, size, got, err)) return false;
  auto* bytes = static_cast<uint8_t*>(buf);
  for (size_t i = 0; i < *got; ++i) {
    if (at + i >= start_) bytes[i] ^= static_cast<uint8_t>(key_[(at + i - start_) % key_.size()]);
  }
  return true;
}

std::unique_ptr<Stage> make_fastest_stage(MemberInput& input, uint64_t original_size) {
  return std::make_unique<FastestDecoder>(input, original_size);
}
