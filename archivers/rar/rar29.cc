#include "archivers/rar/rar29.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "archivers/kit/byte_source.h"
#include "archivers/kit/huffman_table.h"
#include "archivers/kit/ppmd_h.h"
#include "archivers/rar/rar29_filters.h"
#include "archivers/rar/rar_lz.h"

namespace {

constexpr int kMainCodes = 299;  // 256 literals, 15 codes of control and old distances, 28 lengths
constexpr int kDistanceCodes = 60;
constexpr int kLowDistanceCodes = 17;  // a far distance's low four bits, or "as the last one"
constexpr int kRepeatCodes = 28;       // the lengths of a match at an old distance
constexpr int kLevelCodes = 20;
constexpr int kTableCodes = kMainCodes + kDistanceCodes + kLowDistanceCodes + kRepeatCodes;
constexpr size_t kMaxFilters = 8192;
// What the decoder reads past a member's last byte for its end code, at most.
constexpr uint64_t kTail = 0x1000;

constexpr RarDistanceClasses<kDistanceCodes> kDistances;
// The level codes 16 to 19: the last length 3 to 10 or 11 to 138 times, as many zeros.
constexpr RarLengthRun kRuns[] = {{false, 3, 3}, {false, 7, 11}, {true, 3, 3}, {true, 7, 11}};

// A filter waiting for its block to be decoded.
struct PendingFilter {
  uint64_t start;  // in the window's stream of bytes
  uint32_t length;
  Rar3Filter filter;
  std::array<uint32_t, 7> regs;
};

// The numbers in a filter's code: 4, 8, 16 or 32 bits after a 2-bit prefix; the 8-bit form
// also gives small negative numbers.
uint32_t read_number(MsbBitReader& in) {
  in.need(16);
  uint32_t field = in.peek(16);
  switch (field & 0xc000) {
    case 0:
      in.skip(6);
      return (field >> 10) & 0xf;
    case 0x4000:
      if ((field & 0x3c00) == 0) {
        in.skip(14);
        return 0xffffff00 | ((field >> 2) & 0xff);
      }
      in.skip(10);
      return (field >> 6) & 0xff;
    case 0x8000:
      in.skip(2);
      return in.get(16);
    default: {
      in.skip(2);
      uint32_t high = in.get(16);
      return high << 16 | in.get(16);
    }
  }
}

class Rar29Decoder final : public RarLzDecoder {
 public:
  explicit Rar29Decoder(unsigned window_bits) : RarLzDecoder(window_bits) {}

  // The window's bytes through the filters that stand over them.
  bool deliver(uint8_t* buf, size_t size, size_t* got) override {
    while (*got < size && delivered_ < size_) {
      if (filtered_at_ < filtered_.size()) {
        size_t n =
            std::min<uint64_t>({filtered_.size() - filtered_at_, size - *got, size_ - delivered_});
        std::memcpy(buf + *got, filtered_.data() + filtered_at_, n);
        filtered_at_ += n;
        *got += n;
        delivered_ += n;
        continue;
      }
      uint64_t raw_end;
      uint64_t needed;
      if (!next_filter(&raw_end, &needed)) break;
      if (filtered_at_ < filtered_.size()) continue;
      uint64_t emitted = window_.total() - window_.pending();
      if (raw_end > emitted) {
        size_t n = window_.take(
            buf + *got, std::min<uint64_t>({raw_end - emitted, size - *got, size_ - delivered_}));
        *got += n;
        delivered_ += n;
        continue;
      }
      if (ended_ || produced() >= size_) {
        // Nothing more comes: the member ends here, unless a filter waits for its block.
        if (needed > window_.total() + 1) damaged();
        break;
      }
      uint64_t before = window_.total();
      uint64_t target = std::min(size_, std::max(needed - member_start_, produced() + 0x10000));
      if (!decode(target) || (bits_->overrun() && !damaged())) break;
      if (window_.total() == before && !ended_) {
        damaged();
        break;
      }
    }
    return failure_.empty();
  }

 private:
  bool begin(bool solid) override {
    if (!solid) {
      tables_read_ = false;
      old_lengths_ = {};
      ppm_block_ = false;
      ppm_escape_ = 2;
      recent_ = {};
      last_length_ = 0;
      programs_.clear();
      filter_lengths_.clear();
      last_filter_ = 0;
    }
    stack_.clear();
    filtered_.clear();
    filtered_at_ = 0;
    if (bits_->bits_left() == 0) return true;
    return tables_read_ || read_tables();
  }

  bool decode(uint64_t until) override {
    MsbBitReader& in = *bits_;
    while (produced() < until && window_.room() > kMaxMatch && !ended_ && !in.overrun()) {
      if (ppm_block_) {
        if (!decode_ppm()) return false;
        continue;
      }
      int symbol = main_.decode(in);
      if (symbol < 0) return damaged();
      if (symbol < 256) {
        window_.put(static_cast<uint8_t>(symbol));
        continue;
      }
      if (symbol >= 271) {
        symbol -= 271;
        uint32_t length = kRarLengthBase[symbol] + 3 + extra_bits(in, kRarLengthBits[symbol]);
        int d = distances_.decode(in);
        if (d < 0) return damaged();
        uint32_t distance = kDistances.base[d] + 1;
        unsigned bits = kDistances.bits[d];
        if (d > 9) {
          // The low four bits come from a code of their own, which may say "as the last".
          if (bits > 4) distance += in.get(bits - 4) << 4;
          if (low_repeats_ > 0) {
            --low_repeats_;
            distance += prev_low_;
          } else {
            int low = low_distances_.decode(in);
            if (low < 0) return damaged();
            if (low == 16) {
              low_repeats_ = 15;
              distance += prev_low_;
            } else {
              distance += static_cast<uint32_t>(low);
              prev_low_ = static_cast<uint32_t>(low);
            }
          }
        } else {
          distance += extra_bits(in, bits);
        }
        length += rar_far_match_bonus(distance);
        recent_.add(distance);
        last_length_ = length;
        window_.copy(distance, length);
        continue;
      }
      if (symbol == 256) {
        if (!read_end_of_block()) return false;
      } else if (symbol == 257) {
        if (!read_filter_lz()) return false;
      } else if (symbol == 258) {
        if (last_length_ != 0) window_.copy(recent_.latest(), last_length_);
      } else if (symbol < 263) {
        uint32_t distance = recent_.reuse(static_cast<unsigned>(symbol - 259));
        int l = repeats_.decode(in);
        if (l < 0) return damaged();
        uint32_t length = kRarLengthBase[l] + 2 + extra_bits(in, kRarLengthBits[l]);
        last_length_ = length;
        window_.copy(distance, length);
      } else {
        symbol -= 263;
        uint32_t distance = kRarShortBase[symbol] + 1 + in.get(kRarShortBits[symbol]);
        recent_.add(distance);
        last_length_ = 2;
        window_.copy(distance, 2);
      }
    }
    return true;
  }

  // The end code, with any tables or block header before it, may follow the member's last
  // byte; it tells the next member of a solid archive whether new tables come. Whatever the
  // data holds there, the member itself is whole.
  void finish() override {
    if (!ended_ && bits_->bits_left() > 0) decode(produced() + kTail);
    failure_.clear();
  }

  bool read_end_of_block() {
    MsbBitReader& in = *bits_;
    bool new_table = true;
    if (in.get(1) == 0) {
      ended_ = true;
      new_table = in.get(1) != 0;
    }
    tables_read_ = !new_table;
    if (ended_) return true;
    return read_tables();
  }

  // A block starts at a byte: PPMd, or the code lengths of LZ as deltas to the last block's.
  bool read_tables() {
    MsbBitReader& in = *bits_;
    in.align_to_byte();
    in.need(2);
    if (in.peek(1)) return start_ppm_block();
    ppm_block_ = false;
    prev_low_ = 0;
    low_repeats_ = 0;
    in.skip(1);
    if (in.get(1) == 0) old_lengths_ = {};

    uint8_t level_lengths[kLevelCodes];
    read_rar_level_lengths(in, level_lengths, kLevelCodes);
    std::string err;
    if (!levels_.build(level_lengths, kLevelCodes, false, &err)) return damaged();

    std::array<uint8_t, kTableCodes> lengths{};
    if (!read_rar_code_lengths(in, levels_, old_lengths_.data(), kRuns, lengths.data(),
                               kTableCodes)) {
      return damaged();
    }
    tables_read_ = true;
    if (in.overrun()) return damaged();
    const uint8_t* at = lengths.data();
    if (!main_.build(at, kMainCodes, false, &err) ||
        !distances_.build(at + kMainCodes, kDistanceCodes, false, &err) ||
        !low_distances_.build(at + kMainCodes + kDistanceCodes, kLowDistanceCodes, false, &err) ||
        !repeats_.build(at + kMainCodes + kDistanceCodes + kLowDistanceCodes, kRepeatCodes, false,
                        &err)) {
      return damaged();
    }
    old_lengths_ = lengths;
    return true;
  }

  // A PPMd block's header, from its first byte: the order and the memory of a new model (flag
  // 0x20, else the model goes on), a new escape byte (0x40), then the range decoder's start.
  bool start_ppm_block() {
    MsbBitReader& in = *bits_;
    unsigned flags = in.get(8);
    bool restart = (flags & 0x20) != 0;
    uint32_t megabytes = 0;
    if (restart) {
      megabytes = in.get(8) + 1;
    } else if (!ppm_.model_started()) {
      return damaged();
    }
    if (flags & 0x40) ppm_escape_ = static_cast<int>(in.get(8));
    ppm_.start_decoder(ppm_bytes_);
    if (restart) {
      unsigned order = (flags & 0x1f) + 1;
      if (order > 16) order = 16 + (order - 16) * 3;
      if (order == 1) return damaged();
      std::string err;
      if (!ppm_.start_model(megabytes << 20, order, &err)) return fail(err);
    }
    ppm_block_ = true;
    return true;
  }

  int ppm_symbol() { return ppm_.decode_symbol(); }

  // A byte, or after the escape byte: the block's end (0), the member's end (2), a filter (3),
  // a match (4: three bytes of distance, one of length), a run of the last byte (5), or the
  // escape byte itself (anything else).
  bool decode_ppm() {
    int c = ppm_symbol();
    if (c < 0) return damaged();
    if (c != ppm_escape_) {
      window_.put(static_cast<uint8_t>(c));
      return true;
    }
    int code = ppm_symbol();
    if (code < 0) return damaged();
    switch (code) {
      case 0:
        return read_tables();
      case 2:
        ended_ = true;
        return true;
      case 3:
        return read_filter_ppm();
      case 4: {
        uint32_t distance = 0;
        for (int i = 0; i < 3; ++i) {
          int b = ppm_symbol();
          if (b < 0) return damaged();
          distance = distance << 8 | static_cast<uint32_t>(b);
        }
        int length = ppm_symbol();
        if (length < 0) return damaged();
        window_.copy(distance + 2, static_cast<uint32_t>(length) + 32);
        return true;
      }
      case 5: {
        int length = ppm_symbol();
        if (length < 0) return damaged();
        window_.copy(1, static_cast<uint32_t>(length) + 4);
        return true;
      }
      default:
        window_.put(static_cast<uint8_t>(c));
        return true;
    }
  }

  bool read_filter_ppm() {
    int first = ppm_symbol();
    if (first < 0) return damaged();
    uint32_t length = static_cast<uint32_t>(first & 7) + 1;
    if (length >= 7) {
      int b1 = ppm_symbol();
      if (b1 < 0) return damaged();
      length = static_cast<uint32_t>(b1) + 7;
      if ((first & 7) == 7) {
        int b2 = ppm_symbol();
        if (b2 < 0) return damaged();
        length = static_cast<uint32_t>(b1) << 8 | static_cast<uint32_t>(b2);
      }
    }
    if (length == 0) return damaged();
    code_.resize(length);
    for (uint8_t& b : code_) {
      int c = ppm_symbol();
      if (c < 0) return damaged();
      b = static_cast<uint8_t>(c);
    }
    return add_filter(static_cast<uint32_t>(first));
  }

  bool read_filter_lz() {
    MsbBitReader& in = *bits_;
    uint32_t first = in.get(8);
    uint32_t length = (first & 7) + 1;
    if (length == 7) {
      length = in.get(8) + 7;
    } else if (length == 8) {
      length = in.get(16);
    }
    if (length == 0) return damaged();
    code_.resize(length);
    for (uint8_t& b : code_) b = static_cast<uint8_t>(in.get(8));
    return add_filter(first);
  }

  // A filter for a block from here on, and, the first time the stream names it, its program.
  bool add_filter(uint32_t first) {
    MemorySource source(code_.data(), code_.size());
    MemberInput input(source, code_.size());
    MsbBitReader in(input);
    size_t n;
    if (first & 0x80) {
      n = read_number(in);
      if (n == 0) {
        programs_.clear();
        filter_lengths_.clear();
        last_filter_ = 0;
        stack_.clear();
      } else {
        --n;
      }
    } else {
      n = last_filter_;
    }
    if (n > programs_.size() || stack_.size() > kMaxFilters) return damaged();
    last_filter_ = n;
    bool is_new = n == programs_.size();
    if (is_new && n > kMaxFilters) return damaged();

    PendingFilter f{};
    uint32_t start = read_number(in);
    if (first & 0x40) start += 258;
    f.start = window_.total() + start;
    if (first & 0x20) {
      f.length = read_number(in);
    } else {
      f.length = is_new ? 0 : filter_lengths_[n];
    }
    f.regs[4] = f.length;
    if (first & 0x10) {
      uint32_t mask = in.get(7);
      for (int i = 0; i < 7; ++i) {
        if (mask & (1u << i)) f.regs[i] = read_number(in);
      }
    }
    if (is_new) {
      uint32_t size = read_number(in);
      uint64_t at = in.position() / 8;
      if (size == 0 || size >= 0x10000 || at + size > code_.size()) return damaged();
      std::vector<uint8_t> program(size);
      for (uint8_t& b : program) b = static_cast<uint8_t>(in.get(8));
      std::optional<Rar3Filter> filter = rar3_standard_filter(program.data(), program.size());
      if (!filter) {
        return fail("the data uses " + rar3_filter_name(program.data(), program.size()) +
                    ", which is not one of RAR's standard filters");
      }
      programs_.push_back(*filter);
      filter_lengths_.push_back(f.length);
    } else if (first & 0x20) {
      filter_lengths_[n] = f.length;
    }
    f.filter = programs_[n];
    stack_.push_back(f);
    return true;
  }

  // Where raw bytes may go out to (raw_end), running the filter whose block starts where the
  // output stands once its block is decoded; needed is how far the window must be decoded for
  // the next step. false when a filter's block cannot be one.
  bool next_filter(uint64_t* raw_end, uint64_t* needed) {
    uint64_t total = window_.total();
    uint64_t emitted = total - window_.pending();
    *raw_end = total;
    *needed = total + 1;
    for (size_t i = 0; i < stack_.size();) {
      const PendingFilter& f = stack_[i];
      if (f.start < emitted) {
        // Its block went out before the filter could run, as RAR's own extractor has it.
        stack_.erase(stack_.begin() + static_cast<ptrdiff_t>(i));
        continue;
      }
      if (f.start >= total) {
        ++i;
        continue;
      }
      if (f.start > emitted) {
        *raw_end = f.start;
        return true;
      }
      if (f.length > kRar3FilterMemory || f.regs[4] != f.length) return damaged();
      if (f.start + f.length > total) {
        *raw_end = emitted;
        *needed = f.start + f.length;
        return true;
      }
      run_filters(i);
      return true;
    }
    return true;
  }

  // Runs the filter at stack_[i] and those after it that filter the same block again.
  void run_filters(size_t i) {
    const uint64_t start = stack_[i].start;
    block_.resize(stack_[i].length);
    window_.take(block_.data(), block_.size());
    const uint32_t offset = static_cast<uint32_t>(start - member_start_);
    size_t j = i;
    do {
      run_rar3_filter(stack_[j].filter, stack_[j].regs, offset, &block_, &scratch_);
      ++j;
    } while (j < stack_.size() && stack_[j].start == start && stack_[j].length == block_.size() &&
             stack_[j].regs[4] == stack_[j].length);
    stack_.erase(stack_.begin() + static_cast<ptrdiff_t>(i),
                 stack_.begin() + static_cast<ptrdiff_t>(j));
    std::swap(filtered_, block_);
    filtered_at_ = 0;
  }

  HuffmanTable levels_, main_, distances_, low_distances_, repeats_;
  std::array<uint8_t, kTableCodes> old_lengths_{};
  bool tables_read_ = false;
  RarRecentDistances<uint32_t> recent_;
  uint32_t last_length_ = 0;
  uint32_t prev_low_ = 0;
  unsigned low_repeats_ = 0;

  // The model's bytes come from the member's bits, which are byte-aligned in a PPMd block.
  class PpmBytes final : public PpmdByteInput {
   public:
    explicit PpmBytes(Rar29Decoder& decoder) : decoder_(decoder) {}
    uint8_t next_byte() override { return static_cast<uint8_t>(decoder_.bits_->get(8)); }

   private:
    Rar29Decoder& decoder_;
  };
  PpmdH ppm_;
  PpmBytes ppm_bytes_{*this};
  bool ppm_block_ = false;
  int ppm_escape_ = 2;

  std::vector<Rar3Filter> programs_;      // the filters the stream defined, by number
  std::vector<uint32_t> filter_lengths_;  // each one's last block length
  size_t last_filter_ = 0;
  std::vector<PendingFilter> stack_;
  std::vector<uint8_t> code_;  // a filter's code as the stream sends it
  std::vector<uint8_t> block_, scratch_, filtered_;
  size_t filtered_at_ = 0;
};

}  // namespace

std::unique_ptr<RarDecoder> make_rar29_decoder(uint64_t dictionary_size, std::string* err) {
  // Room for a filter's whole block beside the longest match, whatever the dictionary.
  return make_rar_lz_decoder<Rar29Decoder>(dictionary_size, 2 * kRar3FilterMemory, err);
}
