// The coded bytes of a PPMd stream and the range decoders that turn them into the model's
// intervals. Both PPMd variants decode through PpmdRangeDecoder; PpmdCarrylessDecoder is
// Subbotin's carry-less range decoder, the one of RAR 3 and of ZIP's PPMd.
#pragma once

#include <cstdint>

// Where a PPMd decoder takes its bytes from; the caller implements it (RAR 3 from its own bit
// reader after aligning to a byte). Past the end of the data it gives zeros: the caller knows
// where its data ends and says so itself.
class PpmdByteInput {
 public:
  virtual ~PpmdByteInput() = default;
  virtual uint8_t next_byte() = 0;
};

// A range decoder as the model drives it: the model asks where the code stands in a total,
// then narrows the range to the interval of the symbol it found there.
class PpmdRangeDecoder {
 public:
  virtual ~PpmdRangeDecoder() = default;
  // The code's place in [0, total); total or more when the data is damaged.
  virtual uint32_t threshold(uint32_t total) = 0;
  // Narrows to [start, start + size) of the total given to threshold().
  virtual void decode(uint32_t start, uint32_t size) = 0;
  // One binary decision with the probability size0 / 2^14 for 0: 0 or 1.
  virtual unsigned decode_bit(uint32_t size0) = 0;
};

class PpmdCarrylessDecoder final : public PpmdRangeDecoder {
 public:
  // Reads the first four bytes of the code from input, which outlives the decoder's use.
  void start(PpmdByteInput& input) {
    input_ = &input;
    low_ = 0;
    code_ = 0;
    range_ = 0xFFFFFFFF;
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | input.next_byte();
  }
  bool started() const { return input_ != nullptr; }
  uint32_t threshold(uint32_t total) override {
    range_ /= total;
    // A range narrower than the total comes only from damaged data.
    if (range_ == 0) return total;
    return (code_ - low_) / range_;
  }
  void decode(uint32_t start, uint32_t size) override {
    low_ += start * range_;
    range_ *= size;
    normalize();
  }
  unsigned decode_bit(uint32_t size0) override {
    if (threshold(uint32_t{1} << 14) < size0) {
      decode(0, size0);
      return 0;
    }
    decode(size0, (uint32_t{1} << 14) - size0);
    return 1;
  }

 private:
  static constexpr uint32_t kTop = 1 << 24;
  static constexpr uint32_t kBottom = 1 << 15;
  // A byte more whenever the top byte of the interval is settled, or when the range grows too
  // small: it is then cut to what is left below the next multiple of kBottom, with no carry.
  void normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0 - low_) & (kBottom - 1);
      }
      code_ = code_ << 8 | input_->next_byte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  PpmdByteInput* input_ = nullptr;
  uint32_t low_ = 0;
  uint32_t code_ = 0;
  uint32_t range_ = 0;
};
