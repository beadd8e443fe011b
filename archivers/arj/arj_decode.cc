#include "archivers/arj/arj_decode.h"

#include <liblhasa-1.0/lha_decoder.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

const char kEndsEarly[] = "corrupt data: the packed data ends before the member does";

std::string input_failure(const PackedInput& input) {
  if (!input.error().empty()) return input.error();
  if (input.short_read()) return "the archive is truncated inside this member's data";
  return kEndsEarly;
}

class StoredDecoder : public MemberDecoder {
 public:
  StoredDecoder(PackedInput& input, uint64_t original_size) : input_(input), left_(original_size) {}

  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    size_t want = static_cast<size_t>(std::min<uint64_t>(size, left_));
    *got = want == 0 ? 0 : input_.read(buf, want);
    if (want > 0 && *got == 0) {
      *err = input_failure(input_);
      return false;
    }
    left_ -= *got;
    return true;
  }

 private:
  PackedInput& input_;
  uint64_t left_;
};

// Methods 1 to 3 write the stream of LHA's -lh7- method (the same block layout, code tables
// and position codes; ARJ's window of 26624 bytes fits in lh7's), so liblhasa decodes them.
class HuffmanDecoder : public MemberDecoder {
 public:
  HuffmanDecoder(PackedInput& input, uint64_t original_size)
      : input_(input), left_(original_size) {}
  ~HuffmanDecoder() override {
    if (decoder_ != nullptr) lha_decoder_free(decoder_);
  }

  bool start(std::string* err) {
    static char lh7[] = "-lh7-";
    LHADecoderType* type = lha_decoder_for_name(lh7);
    if (type != nullptr) {
      decoder_ = lha_decoder_new(type, &HuffmanDecoder::fetch, this, static_cast<size_t>(left_));
    }
    if (decoder_ == nullptr) {
      *err = "cannot start the decoder for this method";
      return false;
    }
    return true;
  }

  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    size_t want = static_cast<size_t>(std::min<uint64_t>(size, left_));
    *got = want == 0 ? 0 : lha_decoder_read(decoder_, buf, want);
    if (want > 0 && *got == 0) {
      *err = input_failure(input_);
      return false;
    }
    left_ -= *got;
    return true;
  }

 private:
  static size_t fetch(void* buf, size_t size, void* self) {
    return static_cast<HuffmanDecoder*>(self)->input_.read(static_cast<uint8_t*>(buf), size);
  }

  PackedInput& input_;
  uint64_t left_;
  LHADecoder* decoder_ = nullptr;
};

// Method 4: no Huffman tables. A length code (a run of up to 7 one bits, a zero ending a
// shorter run, then as many bits as ones read) is 0 for a literal of 8 bits, else a match of
// code + 2 bytes; its position code is built the same way from 9 up to 13 bits.
class FastestDecoder : public MemberDecoder {
 public:
  FastestDecoder(PackedInput& input, uint64_t original_size)
      : input_(input), left_(original_size) {}

  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    size_t n = 0;
    while (n < size && left_ > 0) {
      if (copy_left_ == 0) {
        uint32_t length = read_code(0, 7);
        if (length == 0) {
          uint8_t c = static_cast<uint8_t>(get_bits(8));
          if (overrun()) return fail(err);
          window_[pos_++ & kMask] = c;
          buf[n++] = c;
          --left_;
          continue;
        }
        copy_left_ = length + 2;
        copy_distance_ = read_code(9, 13) + 1;
        if (overrun()) return fail(err);
      }
      size_t run = static_cast<size_t>(std::min<uint64_t>({copy_left_, size - n, left_}));
      for (size_t i = 0; i < run; ++i) {
        uint8_t c = window_[(pos_ - copy_distance_) & kMask];
        window_[pos_++ & kMask] = c;
        buf[n++] = c;
      }
      copy_left_ -= static_cast<uint32_t>(run);
      left_ -= run;
    }
    *got = n;
    return true;
  }

 private:
  static constexpr uint32_t kMask = 32 * 1024 - 1;  // beyond the longest distance, 15872

  // A run of one bits from width start up to stop, then that many bits, plus what the run
  // stands for.
  uint32_t read_code(int start, int stop) {
    uint32_t plus = 0;
    uint32_t power = 1u << start;
    int width = start;
    for (; width < stop; ++width) {
      if (get_bits(1) == 0) break;
      plus += power;
      power <<= 1;
    }
    return (width != 0 ? get_bits(width) : 0) + plus;
  }

  uint32_t get_bits(int count) {
    while (bit_count_ < count) {
      int c = input_.next_byte();
      if (c < 0) {
        c = 0;
        zero_bits_ += 8;
      }
      bit_buffer_ = (bit_buffer_ << 8) | static_cast<uint32_t>(c);
      bit_count_ += 8;
    }
    bit_count_ -= count;
    if (zero_bits_ > static_cast<uint32_t>(bit_count_)) consumed_past_end_ = true;
    return (bit_buffer_ >> bit_count_) & ((1u << count) - 1);
  }

  // Whether a code took bits from beyond the packed data: the data is cut short.
  bool overrun() const { return consumed_past_end_; }

  bool fail(std::string* err) {
    *err = input_failure(input_);
    return false;
  }

  PackedInput& input_;
  uint64_t left_;
  uint32_t bit_buffer_ = 0;
  int bit_count_ = 0;
  uint32_t zero_bits_ = 0;  // bits added past the end of the packed data
  bool consumed_past_end_ = false;
  uint32_t pos_ = 0;
  uint32_t copy_left_ = 0;
  uint32_t copy_distance_ = 0;
  std::array<uint8_t, kMask + 1> window_{};
};

}  // namespace

uint32_t arj_crc32(uint32_t crc, const uint8_t* data, size_t size) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool PackedInput::refill() {
  if (left_ == 0 || !error_.empty()) return false;
  std::string err;
  if (source_.tell() != position_ && !source_.seek(position_, &err)) {
    short_read_ = true;
    return false;
  }
  size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), left_));
  size_t got = 0;
  if (!source_.read(buffer_.data(), want, &got, &err)) {
    error_ = "cannot read the archive: " + err;
    return false;
  }
  if (got == 0) {
    short_read_ = true;
    return false;
  }
  position_ += got;
  left_ -= got;
  head_ = 0;
  fill_ = got;
  return true;
}

size_t PackedInput::read(uint8_t* buf, size_t size) {
  size_t n = 0;
  while (n < size) {
    if (head_ == fill_ && !refill()) break;
    size_t run = std::min(size - n, fill_ - head_);
    std::memcpy(buf + n, buffer_.data() + head_, run);
    head_ += run;
    n += run;
  }
  return n;
}

std::unique_ptr<MemberDecoder> make_arj_decoder(int method, PackedInput& input,
                                                uint64_t original_size, std::string* err) {
  switch (method) {
    case 0:
      return std::make_unique<StoredDecoder>(input, original_size);
    case 1:
    case 2:
    case 3: {
      auto decoder = std::make_unique<HuffmanDecoder>(input, original_size);
      if (!decoder->start(err)) return nullptr;
      return decoder;
    }
    case 4:
      return std::make_unique<FastestDecoder>(input, original_size);
    default:
      *err = "unknown method " + std::to_string(method);
      return nullptr;
  }
}
