#include "archivers/zip/inflate.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The output is decoded into one flat buffer: the 32 KB (deflate64: 64 KB) a distance reaches
// back, then up to kChunk new bytes, then room for the longest match and the wide copies'
// overshoot. Once the caller has taken a chunk, the history's worth of its end moves to the
// front.
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kOvershoot = 32;
constexpr size_t kInputSize = 32 * 1024;

// A table entry: what a code means and how many bits it takes. A code longer than the table's
// root bits points to a subtable indexed by the bits after the root ones.
struct Entry {
  uint16_t value;  // literal, length or distance base, or a subtable's offset
  uint8_t info;    // the kind in the top three bits; extra bits (subtable: index bits) below
  uint8_t bits;    // the code's length
};
// Kind 0 is a length or distance: the value plus the extra bits.
constexpr uint8_t kLiteral = 0x20;
constexpr uint8_t kEndOfBlock = 0x40;
constexpr uint8_t kSubtable = 0x60;
constexpr uint8_t kInvalid = 0x80;
constexpr uint8_t kKindMask = 0xE0;

constexpr unsigned kLiteralRoot = 11;
constexpr unsigned kDistanceRoot = 8;
constexpr unsigned kLengthRoot = 7;
constexpr unsigned kMaxCodeBits = 15;
// A subtable entry is used by one code at least, and a long code fills at most
// 2^(15 - root) of them: these bound every table a complete code makes.
constexpr size_t kLiteralTableSize = (1 << kLiteralRoot) + 288 * (1 << (15 - kLiteralRoot));
constexpr size_t kDistanceTableSize = (1 << kDistanceRoot) + 32 * (1 << (15 - kDistanceRoot));
constexpr size_t kLengthTableSize = 1 << kLengthRoot;

// Deflate64 differs only here: its length code 285 takes 16 extra bits after a base of 3 in
// place of meaning 258, and its distance codes 30 and 31 reach 64 KB back.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                        17,   25,   33,   49,    65,    97,    129,   193,
                                        257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                        4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

template <bool k64>
struct Flavour {
  static constexpr size_t kHistory = k64 ? 65536 : 32768;
  static constexpr size_t kMaxMatch = k64 ? 65538 : 258;
  static constexpr unsigned kDistanceCodes = k64 ? 32 : 30;
  static constexpr size_t kWindowSize = kHistory + kChunk + kMaxMatch + kOvershoot;
  static constexpr const char* kName = k64 ? "the deflate64 data" : "the deflated data";
};
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

template <bool k64>
Entry literal_entry(unsigned symbol) {
  if (symbol < 256) return {static_cast<uint16_t>(symbol), kLiteral, 0};
  if (symbol == 256) return {0, kEndOfBlock, 0};
  if (k64 && symbol == 285) return {3, 16, 0};
  if (symbol < 286) return {kLengthBase[symbol - 257], kLengthExtra[symbol - 257], 0};
  return {0, kInvalid, 0};
}

template <bool k64>
Entry distance_entry(unsigned symbol) {
  if (symbol < Flavour<k64>::kDistanceCodes)
    return {kDistanceBase[symbol], kDistanceExtra[symbol], 0};
  return {0, kInvalid, 0};
}

Entry length_entry(unsigned symbol) { return {static_cast<uint16_t>(symbol), kLiteral, 0}; }

uint64_t load_le64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

unsigned reversed(unsigned code, unsigned length) {
  unsigned r = 0;
  for (unsigned i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// Fills table (capacity entries) with the canonical code of the given lengths, bits taken low
// bit first. An incomplete code is refused unless it is a single code of one bit (a block may
// use one distance only); an empty code decodes nothing.
bool build_table(const uint8_t* lengths, unsigned count, unsigned root, Entry (*meaning)(unsigned),
                 bool allow_single, Entry* table, size_t capacity, const char** why) {
  unsigned per_length[kMaxCodeBits + 1] = {};
  for (unsigned i = 0; i < count; ++i) ++per_length[lengths[i]];
  per_length[0] = 0;
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = (left << 1) - static_cast<int>(per_length[len]);
    if (left < 0) {
      *why = "over-subscribed code lengths";
      return false;
    }
  }
  unsigned used = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) used += per_length[len];
  if (left > 0 && used > 0 && !(allow_single && used == 1 && per_length[1] == 1)) {
    *why = "incomplete code lengths";
    return false;
  }
  std::fill(table, table + (size_t{1} << root), Entry{0, kInvalid, 0});
  unsigned offsets[kMaxCodeBits + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeBits; ++len)
    offsets[len + 1] = offsets[len] + per_length[len];
  uint16_t sorted[288];
  for (unsigned i = 0; i < count; ++i) {
    if (lengths[i] != 0) sorted[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
  }
  const unsigned root_mask = (1u << root) - 1;
  size_t next_free = size_t{1} << root;
  unsigned prefix = ~0u;  // root bits of the current subtable
  size_t sub_offset = 0;  // where it starts
  unsigned sub_bits = 0;
  unsigned code = 0;  // canonical code, first bit highest
  unsigned remaining[kMaxCodeBits + 1];
  std::copy(per_length, per_length + kMaxCodeBits + 1, remaining);
  for (unsigned i = 0, len = 1; i < used; ++i) {
    while (remaining[len] == 0) {
      ++len;
      code <<= 1;
    }
    Entry e = meaning(sorted[i]);
    e.bits = static_cast<uint8_t>(len);
    const unsigned bits = reversed(code, len);
    if (len <= root) {
      for (unsigned at = bits; at <= root_mask; at += 1u << len) table[at] = e;
    } else {
      if ((bits & root_mask) != prefix) {
        // A new subtable: as many index bits as the codes that share this root prefix need.
        prefix = bits & root_mask;
        sub_bits = len - root;
        int room = 1 << sub_bits;
        for (unsigned l = len; l < kMaxCodeBits; ++l) {
          room -= static_cast<int>(remaining[l]);
          if (room <= 0) break;
          room <<= 1;
          ++sub_bits;
        }
        sub_offset = next_free;
        next_free += size_t{1} << sub_bits;
        if (next_free > capacity) {
          *why = "code lengths that make too large a table";
          return false;
        }
        std::fill(table + sub_offset, table + next_free, Entry{0, kInvalid, 0});
        table[prefix] = {static_cast<uint16_t>(sub_offset),
                         static_cast<uint8_t>(kSubtable | sub_bits), static_cast<uint8_t>(root)};
      }
      for (unsigned at = bits >> root; at < (1u << sub_bits); at += 1u << (len - root)) {
        table[sub_offset + at] = e;
      }
    }
    --remaining[len];
    ++code;
  }
  return true;
}

template <bool k64>
class InflateStage : public Stage {
  using F = Flavour<k64>;

 public:
  explicit InflateStage(MemberInput& in)
      : in_(in),
        window_(std::make_unique_for_overwrite<uint8_t[]>(F::kWindowSize)),
        out_(window_.get()),
        taken_(window_.get()) {}
  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override;

 private:
  enum class State { header, stored, codes, done, failed };

  bool decode(std::string* err);
  bool start_block(std::string* err);
  bool read_dynamic_tables(std::string* err);
  bool copy_stored(uint8_t* limit, std::string* err);
  bool decode_codes(uint8_t* limit, std::string* err);
  bool fill_input(std::string* err);
  bool refill_slowly(std::string* err);
  // At least 56 bits in the buffer; zero bits past the data's end, counted.
  bool refill(std::string* err) {
    if (in_end_ - in_next_ < 8) return refill_slowly(err);
    bits_ |= load_le64(in_next_) << count_;
    in_next_ += (63 - count_) >> 3;
    count_ |= 56;
    return true;
  }
  uint32_t take(unsigned n) {
    const uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    bits_ >>= n;
    count_ -= n;
    return v;
  }
  bool fail(const char* what, std::string* err) {
    // Damage seen only in the zero bits past the data's end: the data was cut short.
    if (padding_ * 8 > count_) return ends_early(err);
    failure_ = std::string(F::kName) + " is damaged: " + what;
    return failed(err);
  }
  bool failed(std::string* err) {
    state_ = State::failed;
    *err = failure_;
    return false;
  }
  bool ends_early(std::string* err) {
    failure_ = !in_.error().empty() ? in_.error() : std::string(F::kName) + " ends early";
    return failed(err);
  }

  MemberInput& in_;
  State state_ = State::header;
  bool last_block_ = false;
  bool fixed_tables_ = false;  // literals_ and distances_ hold the fixed codes
  uint32_t stored_left_ = 0;
  std::string failure_;
  // The bit buffer: count_ bits taken from the input, low bit first. Bits above them are the
  // input's next bytes or zero.
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned padding_ = 0;  // zero bytes put in past the data's end
  bool input_done_ = false;
  uint8_t input_[kInputSize];
  const uint8_t* in_next_ = input_;
  const uint8_t* in_end_ = input_;
  std::unique_ptr<uint8_t[]> window_;
  uint8_t* out_;    // where the next byte is decoded
  uint8_t* taken_;  // the caller has all bytes before this
  Entry literals_[kLiteralTableSize];
  Entry distances_[kDistanceTableSize];
};

template <bool k64>
bool InflateStage<k64>::fill_input(std::string* err) {
  const size_t kept = static_cast<size_t>(in_end_ - in_next_);
  std::memmove(input_, in_next_, kept);
  in_next_ = input_;
  in_end_ = input_ + kept;
  const size_t got = in_.read(input_ + kept, kInputSize - kept);
  in_end_ += got;
  if (got == 0) {
    if (!in_.error().empty()) return ends_early(err);
    input_done_ = true;
  }
  return true;
}

template <bool k64>
bool InflateStage<k64>::refill_slowly(std::string* err) {
  if (!input_done_ && !fill_input(err)) return false;
  if (in_end_ - in_next_ >= 8) return refill(err);
  while (count_ < 56) {
    uint64_t byte = 0;
    if (in_next_ < in_end_) {
      byte = *in_next_++;
    } else {
      ++padding_;
    }
    bits_ |= byte << count_;
    count_ += 8;
  }
  // The padding sits on top of the buffer: fewer bits than it holds means some were used.
  if (padding_ * 8 > count_) return ends_early(err);
  return true;
}

template <bool k64>
bool InflateStage<k64>::read_dynamic_tables(std::string* err) {
  if (!refill(err)) return false;
  const unsigned literal_count = take(5) + 257;
  const unsigned distance_count = take(5) + 1;
  const unsigned length_count = take(4) + 4;
  if (literal_count > 286 || distance_count > F::kDistanceCodes)
    return fail("too many length or distance codes", err);
  uint8_t lengths[286 + 32] = {};
  for (unsigned i = 0; i < length_count; ++i) {
    if (!refill(err)) return false;
    lengths[kLengthOrder[i]] = static_cast<uint8_t>(take(3));
  }
  Entry length_table[kLengthTableSize];
  const char* why = nullptr;
  if (!build_table(lengths, 19, kLengthRoot, length_entry, false, length_table, kLengthTableSize,
                   &why)) {
    return fail(why, err);
  }
  std::memset(lengths, 0, 19);
  const unsigned total = literal_count + distance_count;
  for (unsigned i = 0; i < total;) {
    if (!refill(err)) return false;
    const Entry e = length_table[bits_ & ((1u << kLengthRoot) - 1)];
    if (e.info == kInvalid) return fail("invalid code length code", err);
    take(e.bits);
    const unsigned symbol = e.value;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat;
    if (symbol == 16) {
      if (i == 0) return fail("a repeated code length with none before it", err);
      value = lengths[i - 1];
      repeat = 3 + take(2);
    } else if (symbol == 17) {
      repeat = 3 + take(3);
    } else {
      repeat = 11 + take(7);
    }
    if (i + repeat > total) return fail("too many code lengths", err);
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  if (lengths[256] == 0) return fail("no end-of-block code", err);
  if (!build_table(lengths, literal_count, kLiteralRoot, literal_entry<k64>, true, literals_,
                   kLiteralTableSize, &why) ||
      !build_table(lengths + literal_count, distance_count, kDistanceRoot, distance_entry<k64>,
                   true, distances_, kDistanceTableSize, &why)) {
    return fail(why, err);
  }
  return true;
}

template <bool k64>
bool InflateStage<k64>::start_block(std::string* err) {
  if (last_block_) {
    state_ = State::done;
    return true;
  }
  if (!refill(err)) return false;
  last_block_ = take(1) != 0;
  const uint32_t type = take(2);
  if (type == 0) {
    take(count_ % 8);
    if (!refill(err)) return false;
    const uint32_t length = take(16);
    const uint32_t check = take(16);
    if ((length ^ 0xFFFF) != check) return fail("invalid stored block lengths", err);
    stored_left_ = length;
    state_ = State::stored;
    return true;
  }
  if (type == 1) {
    // A run of fixed blocks builds their tables once.
    if (!fixed_tables_) {
      uint8_t lengths[288];
      std::memset(lengths, 8, 144);
      std::memset(lengths + 144, 9, 112);
      std::memset(lengths + 256, 7, 24);
      std::memset(lengths + 280, 8, 8);
      // The fixed distance code has 32 codes of 5 bits; deflate's last two mean nothing.
      uint8_t distance_lengths[32];
      std::memset(distance_lengths, 5, sizeof distance_lengths);
      const char* why = nullptr;
      build_table(lengths, 288, kLiteralRoot, literal_entry<k64>, false, literals_,
                  kLiteralTableSize, &why);
      build_table(distance_lengths, 32, kDistanceRoot, distance_entry<k64>, false, distances_,
                  kDistanceTableSize, &why);
      fixed_tables_ = true;
    }
    state_ = State::codes;
    return true;
  }
  if (type == 2) {
    fixed_tables_ = false;
    if (!read_dynamic_tables(err)) return false;
    state_ = State::codes;
    return true;
  }
  return fail("invalid block type", err);
}

template <bool k64>
bool InflateStage<k64>::copy_stored(uint8_t* limit, std::string* err) {
  while (stored_left_ > 0 && out_ < limit) {
    if (count_ >= 8) {
      // Bytes already in the bit buffer come first; padding is no data.
      if (count_ / 8 <= padding_) return ends_early(err);
      *out_++ = static_cast<uint8_t>(take(8));
      --stored_left_;
      continue;
    }
    bits_ = 0;
    if (in_next_ == in_end_) {
      if (input_done_ || !fill_input(err)) return input_done_ ? ends_early(err) : false;
      if (in_next_ == in_end_) return ends_early(err);
    }
    const size_t n =
        std::min({static_cast<size_t>(stored_left_), static_cast<size_t>(in_end_ - in_next_),
                  static_cast<size_t>(limit - out_)});
    std::memcpy(out_, in_next_, n);
    out_ += n;
    in_next_ += n;
    stored_left_ -= static_cast<uint32_t>(n);
  }
  if (stored_left_ == 0) state_ = State::header;
  return true;
}

// The hot loop: literals and matches until the block ends or the window is full. Every pass
// starts with 56 bits or more, enough for a length and a distance with their extra bits. The
// bit buffer lives in locals here: stores through the output would make the compiler reload
// members after every byte.
template <bool k64>
bool InflateStage<k64>::decode_codes(uint8_t* limit, std::string* err) {
  uint8_t* const start = window_.get();
  uint8_t* out = out_;
  uint64_t bits = bits_;
  unsigned count = count_;
  const uint8_t* in_next = in_next_;
  const uint8_t* in_end = in_end_;
  auto take = [&](unsigned n) {
    const uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
    bits >>= n;
    count -= n;
    return v;
  };
  auto save = [&] {
    bits_ = bits;
    count_ = count;
    in_next_ = in_next;
    out_ = out;
  };
  // At least 56 bits in the locals.
  auto refill_locals = [&] {
    if (in_end - in_next >= 8) {
      bits |= load_le64(in_next) << count;
      in_next += (63 - count) >> 3;
      count |= 56;
      return true;
    }
    save();
    if (!refill_slowly(err)) return false;
    bits = bits_;
    count = count_;
    in_next = in_next_;
    in_end = in_end_;
    return true;
  };
  while (out < limit) {
    if (!refill_locals()) return false;
    Entry e = literals_[bits & ((1u << kLiteralRoot) - 1)];
    if ((e.info & kKindMask) == kSubtable) {
      e = literals_[e.value + ((bits >> kLiteralRoot) & ((1u << (e.info & 0x1F)) - 1))];
    }
    if (e.info == kLiteral) {
      take(e.bits);
      *out++ = static_cast<uint8_t>(e.value);
      continue;
    }
    if (e.info == kEndOfBlock) {
      take(e.bits);
      state_ = State::header;
      break;
    }
    if (e.info == kInvalid) {
      save();
      return fail("invalid literal or length code", err);
    }
    take(e.bits);
    const unsigned length = e.value + take(e.info);
    if constexpr (k64) {
      // A length's 16 extra bits leave too few for the distance.
      if (!refill_locals()) return false;
    }
    Entry d = distances_[bits & ((1u << kDistanceRoot) - 1)];
    if ((d.info & kKindMask) == kSubtable) {
      d = distances_[d.value + ((bits >> kDistanceRoot) & ((1u << (d.info & 0x1F)) - 1))];
    }
    if (d.info == kInvalid) {
      save();
      return fail("invalid distance code", err);
    }
    take(d.bits);
    const size_t distance = d.value + take(d.info);
    if (distance > static_cast<size_t>(out - start)) {
      save();
      return fail("a distance too far back", err);
    }
    const uint8_t* from = out - distance;
    uint8_t* const end = out + length;
    if (distance >= 16) {
      // No step overlaps what it writes; the last may run past the end, into the overshoot.
      do {
        std::memcpy(out, from, 16);
        out += 16;
        from += 16;
      } while (out < end);
    } else if (distance >= 8) {
      do {
        std::memcpy(out, from, 8);
        out += 8;
        from += 8;
      } while (out < end);
    } else if (distance == 1) {
      std::memset(out, *from, length);
    } else {
      for (unsigned i = 0; i < length; ++i) out[i] = from[i];
    }
    out = end;
  }
  save();
  return true;
}

template <bool k64>
bool InflateStage<k64>::decode(std::string* err) {
  uint8_t* const limit = window_.get() + F::kHistory + kChunk;
  while (out_ < limit) {
    switch (state_) {
      case State::header:
        if (!start_block(err)) return false;
        break;
      case State::stored:
        if (!copy_stored(limit, err)) return false;
        break;
      case State::codes:
        if (!decode_codes(limit, err)) return false;
        break;
      case State::done:
        // The bits of the last block must have been there.
        if (padding_ * 8 > count_) return ends_early(err);
        return true;
      case State::failed:
        return failed(err);
    }
    // Hand out what a block gave before reading the next block's header.
    if (state_ == State::header && out_ != taken_) return true;
  }
  return true;
}

template <bool k64>
bool InflateStage<k64>::read(uint8_t* buf, size_t size, size_t* got, std::string* err) {
  *got = 0;
  if (state_ == State::failed) return failed(err);
  if (taken_ == out_) {
    if (state_ == State::done) return true;
    uint8_t* const start = window_.get();
    if (out_ >= start + F::kHistory + kChunk) {
      std::memmove(start, out_ - F::kHistory, F::kHistory);
      out_ = taken_ = start + F::kHistory;
    }
    while (taken_ == out_ && state_ != State::done) {
      if (!decode(err)) return false;
    }
  }
  const size_t n = std::min(size, static_cast<size_t>(out_ - taken_));
  std::memcpy(buf, taken_, n);
  taken_ += n;
  *got = n;
  return true;
}

}  // namespace

std::unique_ptr<Stage> make_inflate_stage(MemberInput& in) {
  return std::make_unique<InflateStage<false>>(in);
}

std::unique_ptr<Stage> make_inflate64_stage(MemberInput& in) {
  return std::make_unique<InflateStage<true>>(in);
}
