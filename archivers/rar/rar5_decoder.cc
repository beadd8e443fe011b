#include "archivers/rar/rar5_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "archivers/kit/bit_reader.h"
#include "archivers/kit/huffman_table.h"
#include "archivers/rar/rar29_filters.h"
#include "archivers/rar/rar_lz.h"

namespace {

constexpr size_t kBitLengthCodes = 20;
constexpr size_t kMainCodes = 306;  // 256 literals, filter, repeat, 4 old distances, 44 lengths
constexpr size_t kDistanceCodes5 = 64;
constexpr size_t kDistanceCodes7 = 80;
constexpr size_t kLowDistanceCodes = 16;
constexpr size_t kRepeatLengthCodes = 44;
constexpr uint64_t kMaxFilterBlock = 0x400000;
constexpr size_t kMaxFilters = 8192;
// The longest match: length slot 43 and three more for a far distance.
constexpr size_t kMaxMatch = 4100;
// How much one call decodes ahead of what is taken.
constexpr uint64_t kChunk = 1 << 20;

enum FilterType { kDelta = 0, kE8 = 1, kE8E9 = 2, kArm = 3 };

const char kBeforeStart[] = "a match reaches before the start of the data: it is damaged";

struct Filter {
  uint64_t start;  // in the stream
  uint64_t length;
  int type;
  unsigned channels;
};

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

class Rar5Decoder : public RarDecoder {
 public:
  Rar5Decoder(bool rar7, std::unique_ptr<uint8_t, FreeDeleter> window, uint64_t window_size)
      : distance_codes_(rar7 ? kDistanceCodes7 : kDistanceCodes5),
        window_(std::move(window)),
        mask_(window_size - 1),
        window_size_(window_size) {}

  // The size is the reader's to check: the data's last block ends it.
  bool start_member(MemberInput& input, uint64_t, bool solid, std::string*) override {
    in_.emplace(input);
    if (!solid) {
      stream_start_ = pos_;
      recent_ = {};
      last_length_ = 0;
      tables_read_ = false;
    }
    // Bytes past the end of the member before, which a damaged stream can leave, are dropped.
    flushed_ = pos_;
    member_start_ = pos_;
    filters_.clear();
    filter_out_.clear();
    filter_out_pos_ = 0;
    have_block_ = false;
    done_ = false;
    failure_.clear();
    return true;
  }

  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (!failure_.empty()) {
      *err = failure_;
      return false;
    }
    while (*got < size) {
      if (filter_out_pos_ < filter_out_.size()) {
        size_t n = std::min(size - *got, filter_out_.size() - filter_out_pos_);
        std::memcpy(buf + *got, filter_out_.data() + filter_out_pos_, n);
        filter_out_pos_ += n;
        *got += n;
        continue;
      }
      uint64_t limit = pos_;
      if (!filters_.empty()) limit = std::min(limit, std::max(flushed_, filters_.front().start));
      if (flushed_ < limit) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(size - *got, limit - flushed_));
        copy_out(flushed_, buf + *got, n);
        flushed_ += n;
        *got += n;
        continue;
      }
      if (!filters_.empty() && flushed_ >= filters_.front().start && flushed_ < pos_) {
        gather_filter();
        continue;
      }
      if (done_) {
        if (!filters_.empty() && *got == 0) {
          // A filter whose block reaches past the data's end.
          return fail("a filter's block reaches past the end of the data", err);
        }
        break;
      }
      if (!decode(err)) return false;
    }
    return true;
  }

 private:
  bool fail(const std::string& why, std::string* err) {
    failure_ = why;
    *err = why;
    return false;
  }

  void copy_out(uint64_t from, uint8_t* out, size_t n) {
    size_t at = static_cast<size_t>(from & mask_);
    size_t first = std::min<size_t>(n, static_cast<size_t>(window_size_ - at));
    std::memcpy(out, window_.get() + at, first);
    std::memcpy(out + first, window_.get(), n - first);
  }

  // Moves window bytes into the first filter's block; once the block is whole the filter runs
  // and its output is what comes next.
  void gather_filter() {
    const Filter& f = filters_.front();
    if (filter_in_.size() != f.length) filter_in_.resize(static_cast<size_t>(f.length));
    uint64_t end = f.start + f.length;
    uint64_t until = std::min(pos_, end);
    size_t n = static_cast<size_t>(until - flushed_);
    copy_out(flushed_, filter_in_.data() + (flushed_ - f.start), n);
    flushed_ = until;
    if (flushed_ < end) return;
    run_filter(f);
    filters_.pop_front();
  }

  void run_filter(const Filter& f) {
    uint8_t* data = filter_in_.data();
    size_t size = filter_in_.size();
    auto offset = static_cast<uint32_t>(f.start - member_start_);
    switch (f.type) {
      case kDelta:
        filter_out_.resize(size);
        rar_delta_filter(data, filter_out_.data(), size, f.channels);
        break;
      case kE8:
      case kE8E9:
        rar_x86_filter(data, size, offset, f.type == kE8E9, true);
        filter_out_.swap(filter_in_);
        break;
      case kArm: {
        for (size_t pos = 0; pos + 3 < size; pos += 4) {
          uint8_t* p = data + pos;
          if (p[3] != 0xEB) continue;
          uint32_t target =
              p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
          target -= (offset + static_cast<uint32_t>(pos)) / 4;
          p[0] = static_cast<uint8_t>(target);
          p[1] = static_cast<uint8_t>(target >> 8);
          p[2] = static_cast<uint8_t>(target >> 16);
        }
        filter_out_.swap(filter_in_);
        break;
      }
    }
    filter_out_pos_ = 0;
  }

  // A block header, byte-aligned: flags, a check byte and the block's size in 1 to 3 bytes.
  bool read_block_header(std::string* err) {
    MsbBitReader& in = *in_;
    in.align_to_byte();
    uint32_t flags = in.get(8);
    uint32_t check = in.get(8);
    unsigned size_bytes = ((flags >> 3) & 3) + 1;
    if (size_bytes == 4)
      return fail("a block header of an unknown layout: the data is damaged", err);
    uint32_t size = 0;
    for (unsigned i = 0; i < size_bytes; ++i) size |= in.get(8) << (8 * i);
    if (in.overrun()) return fail("data ends early: truncated or corrupt", err);
    uint8_t sum = static_cast<uint8_t>(0x5A ^ flags ^ size ^ (size >> 8) ^ (size >> 16));
    if (sum != check) return fail("a block header fails its check: the data is damaged", err);
    block_start_ = in.position() / 8;
    // The block ends within its last byte, after that byte's given number of bits.
    block_end_bits_ =
        size == 0 ? block_start_ * 8 : (block_start_ + size - 1) * 8 + (flags & 7) + 1;
    last_block_ = flags & 0x40;
    have_block_ = true;
    if (flags & 0x80) return read_tables(err);
    if (!tables_read_)
      return fail("a block without code tables starts the data: it is damaged", err);
    return true;
  }

  bool read_tables(std::string* err) {
    MsbBitReader& in = *in_;
    uint8_t bit_lengths[kBitLengthCodes];
    read_rar_level_lengths(in, bit_lengths, kBitLengthCodes);
    std::string why;
    if (!bit_length_table_.build(bit_lengths, kBitLengthCodes, false, &why)) {
      return fail("bad code tables (" + why + "): the data is damaged", err);
    }
    const size_t total = kMainCodes + distance_codes_ + kLowDistanceCodes + kRepeatLengthCodes;
    uint8_t lengths[kMainCodes + kDistanceCodes7 + kLowDistanceCodes + kRepeatLengthCodes];
    for (size_t i = 0; i < total;) {
      int symbol = bit_length_table_.decode(in);
      if (symbol < 0 || in.overrun()) return fail("bad code tables: the data is damaged", err);
      if (symbol < 16) {
        lengths[i++] = static_cast<uint8_t>(symbol);
      } else if (symbol < 18) {
        uint32_t n = symbol == 16 ? in.get(3) + 3 : in.get(7) + 11;
        if (i == 0) return fail("bad code tables: the data is damaged", err);
        for (; n > 0 && i < total; --n, ++i) lengths[i] = lengths[i - 1];
      } else {
        uint32_t n = symbol == 18 ? in.get(3) + 3 : in.get(7) + 11;
        for (; n > 0 && i < total; --n) lengths[i++] = 0;
      }
    }
    const uint8_t* at = lengths;
    if (!main_table_.build(at, kMainCodes, false, &why) ||
        !distance_table_.build(at += kMainCodes, distance_codes_, false, &why) ||
        !low_distance_table_.build(at += distance_codes_, kLowDistanceCodes, false, &why) ||
        !repeat_length_table_.build(at + kLowDistanceCodes, kRepeatLengthCodes, false, &why)) {
      return fail("bad code tables (" + why + "): the data is damaged", err);
    }
    tables_read_ = true;
    return true;
  }

  static uint32_t slot_to_length(MsbBitReader& in, uint32_t slot) {
    if (slot < 8) return slot + 2;
    unsigned bits = slot / 4 - 1;
    return 2 + ((4 | (slot & 3)) << bits) + in.get(bits);
  }

  // A filter's number: 1 to 4 bytes, lowest first, its byte count in two bits.
  uint32_t filter_number() {
    unsigned bytes = in_->get(2) + 1;
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= in_->get(8) << (8 * i);
    return v;
  }

  bool read_filter(std::string* err) {
    uint64_t start = pos_ + filter_number();
    uint64_t length = filter_number();
    int type = static_cast<int>(in_->get(3));
    unsigned channels = 0;
    if (type == kDelta) channels = in_->get(5) + 1;
    if (type > kArm) {
      return fail("a filter of type " + std::to_string(type) +
                      ", which is not one of RAR 5's delta, E8, E8E9 and ARM: not extracted",
                  err);
    }
    // RAR leaves a block longer than its limit unfiltered.
    if (length == 0 || length > kMaxFilterBlock) return true;
    if (filters_.size() >= kMaxFilters) {
      return fail("more filters at once than RAR 5 makes: the data is damaged", err);
    }
    if (!filters_.empty() && start < filters_.back().start + filters_.back().length) {
      return fail("filter blocks that overlap: the data is damaged", err);
    }
    filters_.push_back(Filter{start, length, type, channels});
    return true;
  }

  // Repeats length bytes from distance back at *pos. false for a distance that reaches
  // before the data's start.
  bool copy_match(uint64_t* pos, uint64_t distance, uint32_t length) const {
    if (distance == 0 || distance > *pos - stream_start_ || distance > window_size_) return false;
    uint8_t* w = window_.get();
    size_t to = static_cast<size_t>(*pos & mask_);
    size_t from = static_cast<size_t>((*pos - distance) & mask_);
    *pos += length;
    if (to + length + 8 <= window_size_ && from + length + 8 <= window_size_) {
      // Neither end wraps: eight bytes at a time where the source runs at least that far
      // ahead, else byte by byte, which repeats a short distance's bytes as it should.
      uint8_t* d = w + to;
      const uint8_t* s = w + from;
      if (distance >= 8) {
        for (uint32_t i = 0; i < length; i += 8) std::memcpy(d + i, s + i, 8);
      } else {
        for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
      }
      return true;
    }
    for (uint32_t i = 0; i < length; ++i) w[(to + i) & mask_] = w[(from + i) & mask_];
    return true;
  }

  // Decodes until a chunk is ready, or the data ends. The bit reader and the position live in
  // locals while it runs: stores into the window could alias members, locals they cannot.
  bool decode(std::string* err) {
    if (!failure_.empty()) {
      *err = failure_;
      return false;
    }
    MsbBitReader here = *in_;
    uint64_t pos = pos_;
    uint8_t* const w = window_.get();
    const uint64_t mask = mask_;
    auto put_back = [&] {
      *in_ = here;
      pos_ = pos;
    };
    auto take_up = [&] {
      here = *in_;
      pos = pos_;
    };
    auto damaged = [&](const char* why) {
      put_back();
      return fail(why, err);
    };
    const uint64_t room = window_size_ - 2 * kMaxMatch;
    const uint64_t goal = std::min<uint64_t>(kChunk, room) + flushed_;
    while (pos < goal) {
      if (!have_block_ || here.position() >= block_end_bits_) {
        if (have_block_ && last_block_) {
          done_ = true;
          break;
        }
        put_back();
        if (!read_block_header(err)) return false;
        take_up();
        continue;
      }
      if (here.overrun()) return damaged("data ends early: truncated or corrupt");
      int slot = main_table_.decode(here);
      if (slot < 256) {
        if (slot < 0) return damaged("an invalid code: the data is damaged");
        w[pos & mask] = static_cast<uint8_t>(slot);
        ++pos;
        continue;
      }
      if (slot >= 262) {
        uint32_t length = slot_to_length(here, static_cast<uint32_t>(slot - 262));
        int distance_slot = distance_table_.decode(here);
        if (distance_slot < 0) return damaged("an invalid code: the data is damaged");
        uint64_t distance = 1;
        unsigned bits = 0;
        if (distance_slot < 4) {
          distance += static_cast<uint64_t>(distance_slot);
        } else {
          bits = static_cast<unsigned>(distance_slot) / 2 - 1;
          distance += static_cast<uint64_t>(2 | (distance_slot & 1)) << bits;
        }
        if (bits >= 4) {
          if (bits > 4) {
            unsigned high = bits - 4;
            uint64_t extra = high > 32 ? static_cast<uint64_t>(here.get(high - 32)) << 32 : 0;
            extra |= here.get(std::min(high, 32u));
            distance += extra << 4;
          }
          int low = low_distance_table_.decode(here);
          if (low < 0) return damaged("an invalid code: the data is damaged");
          distance += static_cast<uint64_t>(low);
        } else if (bits > 0) {
          distance += here.get(bits);
        }
        if (distance > 0x100) {
          ++length;
          if (distance > 0x2000) {
            ++length;
            if (distance > 0x40000) ++length;
          }
        }
        recent_.add(distance);
        last_length_ = length;
        if (!copy_match(&pos, distance, length)) return damaged(kBeforeStart);
        continue;
      }
      if (slot == 256) {
        put_back();
        if (!read_filter(err)) return false;
        take_up();
        continue;
      }
      if (slot == 257) {
        if (last_length_ != 0 && !copy_match(&pos, recent_.latest(), last_length_)) {
          return damaged(kBeforeStart);
        }
        continue;
      }
      uint64_t distance = recent_.reuse(static_cast<unsigned>(slot - 258));
      int length_slot = repeat_length_table_.decode(here);
      if (length_slot < 0) return damaged("an invalid code: the data is damaged");
      uint32_t length = slot_to_length(here, static_cast<uint32_t>(length_slot));
      last_length_ = length;
      if (!copy_match(&pos, distance, length)) return damaged(kBeforeStart);
    }
    put_back();
    return true;
  }

  size_t distance_codes_;
  std::unique_ptr<uint8_t, FreeDeleter> window_;
  uint64_t mask_;
  uint64_t window_size_;
  std::optional<MsbBitReader> in_;
  uint64_t pos_ = 0;      // bytes decoded since the window was made
  uint64_t flushed_ = 0;  // of them, those given out or gathered for a filter
  uint64_t stream_start_ = 0;
  uint64_t member_start_ = 0;
  RarRecentDistances<uint64_t> recent_;
  uint32_t last_length_ = 0;
  bool tables_read_ = false;
  bool have_block_ = false;
  bool last_block_ = false;
  uint64_t block_start_ = 0;
  uint64_t block_end_bits_ = 0;
  bool done_ = false;
  std::string failure_;
  HuffmanTable bit_length_table_;
  HuffmanTable main_table_;
  HuffmanTable distance_table_;
  HuffmanTable low_distance_table_;
  HuffmanTable repeat_length_table_;
  std::deque<Filter> filters_;
  std::vector<uint8_t> filter_in_;
  std::vector<uint8_t> filter_out_;
  size_t filter_out_pos_ = 0;
};

std::unique_ptr<RarDecoder> make_decoder(bool rar7, uint64_t dictionary_size, std::string* err) {
  if (!rar5_dictionary_fits(dictionary_size, err)) return nullptr;
  // A ring of a power of two, with room for a whole match and a chunk beyond the dictionary.
  uint64_t size = 1 << 18;
  while (size < dictionary_size + 2 * kMaxMatch + kChunk && size < (kRar5MaxDictionary << 1)) {
    size <<= 1;
  }
  // calloc: the pages of a large window cost nothing until they are written.
  auto* window = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  if (window == nullptr) {
    *err = "cannot have a window of " + std::to_string(size >> 20) + " MB";
    return nullptr;
  }
  return std::make_unique<Rar5Decoder>(rar7, std::unique_ptr<uint8_t, FreeDeleter>(window), size);
}

}  // namespace

bool rar5_dictionary_fits(uint64_t dictionary_size, std::string* err) {
  if (dictionary_size <= kRar5MaxDictionary) return true;
  *err = "a dictionary of " + std::to_string(dictionary_size >> 20) +
         " MB, over the 4096 MB we give a window: not extracted";
  return false;
}

std::unique_ptr<RarDecoder> make_rar5_decoder(uint64_t dictionary_size, std::string* err) {
  return make_decoder(false, dictionary_size, err);
}

std::unique_ptr<RarDecoder> make_rar7_decoder(uint64_t dictionary_size, std::string* err) {
  return make_decoder(true, dictionary_size, err);
}
