#include "archivers/kit/static_huffman.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int kLiteralCodes = 510;  // 256 literals and the match lengths 3 to 256
constexpr int kLiteralCountBits = 9;
constexpr int kLengthCodes = 19;  // the table that codes the other tables' code lengths
constexpr int kLengthCountBits = 5;
constexpr int kMaxPositionCodes = kStaticHuffmanMaxPositionCodes;
constexpr int kMaxCodeLength = 16;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;

// The packed bits, most significant first, held left-aligned in a 64-bit word. The decoding
// loop copies this into locals, so that its stores to the window (bytes, which may alias
// anything) do not make the compiler reload it.
struct Bits {
  uint64_t word = 0;
  int count = 0;  // bits in the word
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;

  // At least 56 bits in the word, where eight bytes are at hand. It loads eight bytes and
  // keeps the whole ones; the bits it loads beyond those are the next bytes' own, so loading
  // them again changes nothing.
  bool fast_refill() {
    if (end - next < 8) return false;
    uint64_t v;
    std::memcpy(&v, next, 8);
    word |= __builtin_bswap64(v) >> count;
    next += (63 - count) >> 3;
    count |= 56;
    return true;
  }
  uint32_t peek(int n) const { return n == 0 ? 0 : static_cast<uint32_t>(word >> (64 - n)); }
  void skip(int n) {
    word <<= n;
    count -= n;
  }
};

// Feeds Bits from the member's input. Past the data's end come zero bits; consuming one of
// them means the data was cut short (overrun()).
class BitReader {
 public:
  explicit BitReader(MemberInput& input) : input_(input) { bits.next = bits.end = chunk_.data(); }

  void refill() {
    if (!bits.fast_refill()) slow_refill();
  }
  uint32_t get(int n) {
    if (bits.count < n) refill();
    uint32_t v = bits.peek(n);
    bits.skip(n);
    return v;
  }
  uint32_t peek(int n) const { return bits.peek(n); }
  void skip(int n) { bits.skip(n); }
  bool overrun() const { return padding_ > static_cast<uint64_t>(bits.count); }

  void slow_refill() {
    if (!input_done_) {
      size_t left = static_cast<size_t>(bits.end - bits.next);
      std::memmove(chunk_.data(), bits.next, left);
      size_t got = input_.read(chunk_.data() + left, chunk_.size() - left);
      if (got == 0) input_done_ = true;
      bits.next = chunk_.data();
      bits.end = chunk_.data() + left + got;
      if (bits.fast_refill()) return;
    }
    while (bits.count <= 56) {
      if (bits.next < bits.end) {
        bits.word |= static_cast<uint64_t>(*bits.next++) << (56 - bits.count);
      } else {
        padding_ += 8;
      }
      bits.count += 8;
    }
  }

  Bits bits;

 private:
  MemberInput& input_;
  uint64_t padding_ = 0;  // zero bits counted in past the data's end
  bool input_done_ = false;
  std::array<uint8_t, 4096> chunk_;
};

// A canonical Huffman code (codes assigned by length, then by symbol) decoded by looking up
// kPrimary bits at once; a longer code goes on to a second table of its remaining bits.
template <int kPrimary, int kSymbols>
class HuffmanTable {
 public:
  // false for lengths that oversubscribe the code. Unused codes of an incomplete one decode
  // as an error.
  bool build(const uint8_t* lengths, int count) {
    int per_length[kMaxCodeLength + 1] = {};
    for (int s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    uint32_t next[kMaxCodeLength + 2];
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      next[len] = code;
      code = (code + per_length[len]) << 1;
    }
    uint32_t space = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) space += per_length[len] << (16 - len);
    if (space > (1u << 16)) return false;
    std::fill_n(entries_.begin(), 1 << kPrimary, kInvalid);
    uint32_t sub_next = 1u << kPrimary;
    for (int s = 0; s < count; ++s) {
      int len = lengths[s];
      if (len == 0) continue;
      uint32_t c = next[len]++;
      uint32_t entry = static_cast<uint32_t>(s) | static_cast<uint32_t>(len) << 16;
      if (len <= kPrimary) {
        uint32_t first = c << (kPrimary - len);
        std::fill_n(entries_.begin() + first, 1u << (kPrimary - len), entry);
        continue;
      }
      uint32_t prefix = c >> (len - kPrimary);
      if ((entries_[prefix] & kSub) == 0) {
        entries_[prefix] = kSub | sub_next;
        std::fill_n(entries_.begin() + sub_next, kSubSize, kInvalid);
        sub_next += kSubSize;
      }
      uint32_t base = entries_[prefix] & 0xFFFF;
      uint32_t rest = c & ((1u << (len - kPrimary)) - 1);
      uint32_t first = rest << (16 - len);
      std::fill_n(entries_.begin() + base + first, 1u << (16 - len), entry);
    }
    return true;
  }
  // A table of one symbol, sent in no bits.
  void single(int symbol) { std::fill_n(entries_.begin(), 1 << kPrimary, uint32_t(symbol)); }
  // The next symbol, or -1 for a code that is not in the table. Needs 16 bits in the reader.
  template <class Reader>
  int decode(Reader& bits) const {
    uint32_t e = entries_[bits.peek(kPrimary)];
    if (e & kSub) e = entries_[(e & 0xFFFF) + (bits.peek(16) & (kSubSize - 1))];
    if (e & kInvalid) return -1;
    bits.skip(static_cast<int>(e >> 16 & 0x1F));
    return static_cast<int>(e & 0xFFFF);
  }

 private:
  static constexpr uint32_t kSub = 1u << 31;
  static constexpr uint32_t kInvalid = 1u << 30;
  static constexpr uint32_t kSubSize = 1u << (16 - kPrimary);
  // Every code longer than kPrimary has at most one second table of its own.
  std::array<uint32_t, (1u << kPrimary) + kSymbols * kSubSize> entries_;
};

class StaticHuffmanStage : public Stage {
 public:
  StaticHuffmanStage(MemberInput& input, const StaticHuffmanParams& params, uint64_t size)
      : input_(input),
        bits_(input),
        params_(params),
        size_(size),
        // Twice the farthest distance: a match's copy may run a few bytes past its end without
        // touching anything a later match can still reach.
        ring_size_(size_t{2} << params.window_bits),
        mask_(ring_size_ - 1),
        max_distance_(uint32_t{1} << params.window_bits),
        ring_(new uint8_t[ring_size_]) {}

  // Fills the buffer in pieces of half the window: what was decoded and not yet given must
  // stay in it.
  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    if (!failure_.empty()) return fail(err);
    while (*got < size && delivered_ < size_) {
      uint64_t want = std::min<uint64_t>({size - *got, size_ - delivered_, ring_size_ / 2});
      if (!(params_.lhark ? decode<true>(want) : decode<false>(want))) return fail(err);
      if (bits_.overrun()) {
        damaged();
        return fail(err);
      }
      size_t n = static_cast<size_t>(std::min<uint64_t>(want, produced_ - delivered_));
      size_t from = static_cast<size_t>(delivered_ & mask_);
      size_t first = std::min(n, ring_size_ - from);
      std::memcpy(buf + *got, ring_.get() + from, first);
      std::memcpy(buf + *got + first, ring_.get(), n - first);
      delivered_ += n;
      *got += n;
    }
    return true;
  }

 private:
  bool fail(std::string* err) {
    *err = failure_;
    return false;
  }
  bool damaged() {
    if (!bits_.overrun()) {
      failure_ = kDataDamaged;
    } else {
      failure_ = input_.ended_early();
    }
    return false;
  }

  // Decodes until `want` bytes wait to be delivered (a match may give a few more).
  template <bool kLhark>
  bool decode(uint64_t want) {
    uint8_t* const ring = ring_.get();
    const size_t mask = mask_;
    const uint64_t until = delivered_ + want;
    Bits b = bits_.bits;
    uint64_t produced = produced_;
    auto refill = [&] {
      if (!b.fast_refill()) {
        bits_.bits = b;
        bits_.slow_refill();
        b = bits_.bits;
      }
    };
    auto get = [&](int n) {
      if (b.count < n) refill();
      uint32_t v = b.peek(n);
      b.skip(n);
      return v;
    };
    const uint32_t max_distance = max_distance_;
    uint32_t block_left = block_left_;
    bool ok = true;
    while (produced < until) {
      if (block_left == 0) {
        bits_.bits = b;
        produced_ = produced;
        if (!read_tables()) return false;
        b = bits_.bits;
        block_left = block_left_;
      }
      --block_left;
      refill();
      int c = literals_.decode(b);
      if (c < 256) {
        if (c < 0) {
          ok = false;
          break;
        }
        ring[produced++ & mask] = static_cast<uint8_t>(c);
        continue;
      }
      int length = c - 256 + kMinMatch;
      if (kLhark && c >= 256 + 8) {
        int extra = (c - 256 - 4) >> 2;
        length = (((4 + (c & 3)) << extra) | static_cast<int>(get(extra))) + kMinMatch;
        if (length > kMaxMatch) {
          ok = false;
          break;
        }
      }
      int p = positions_.decode(b);
      if (p < 0) {
        ok = false;
        break;
      }
      uint32_t distance;
      if (kLhark) {
        int extra = p < 4 ? 0 : (p - 2) >> 1;
        distance = p < 4 ? static_cast<uint32_t>(p) : ((2u + (p & 1)) << extra) + get(extra);
      } else {
        distance = p <= 1 ? static_cast<uint32_t>(p) : (1u << (p - 1)) + get(p - 1);
      }
      if (distance >= max_distance) {
        ok = false;
        break;
      }
      produced = copy_match(ring, ring_size_, produced, distance + 1, length);
    }
    bits_.bits = b;
    produced_ = produced;
    block_left_ = block_left;
    return ok || damaged();
  }

  // Copies a match to the window at `produced`; returns the new end. Takes the window's size
  // as an argument: the loop's stores to the window would make the compiler reload a member.
  uint64_t copy_match(uint8_t* ring, const size_t ring_size, uint64_t produced, uint32_t distance,
                      int length) const {
    const size_t mask = ring_size - 1;
    size_t to = static_cast<size_t>(produced & mask);
    if (distance <= produced) {
      size_t from = static_cast<size_t>((produced - distance) & mask);
      if (from + length + 8 <= ring_size && to + length + 8 <= ring_size) {
        uint8_t* d = ring + to;
        const uint8_t* s = ring + from;
        if (distance >= 8) {
          for (int i = 0; i < length; i += 8) std::memcpy(d + i, s + i, 8);
        } else if (distance == 1) {
          std::memset(d, *s, static_cast<size_t>(length));
        } else {
          for (int i = 0; i < length; ++i) d[i] = s[i];
        }
        return produced + static_cast<uint64_t>(length);
      }
    }
    const uint8_t initial = params_.initial_byte;
    for (int i = 0; i < length; ++i) {
      uint8_t byte = distance <= produced ? ring[(produced - distance) & mask] : initial;
      ring[produced++ & mask] = byte;
    }
    return produced;
  }

  bool read_tables() {
    bits_.refill();
    block_left_ = bits_.get(16);
    if (block_left_ == 0) block_left_ = 1u << 16;  // the count wraps, as LHA's own decoder reads it
    return read_lengths(&code_lengths_, kLengthCodes, kLengthCountBits, 3) &&
           read_literal_lengths() &&
           read_lengths(&positions_, params_.position_codes, params_.position_bits, -1) &&
           (!bits_.overrun() || damaged());
  }

  // The code-length table and the distance table: each length in 3 bits, 7 and more counted on
  // in ones up to a zero. After the `special`-th length, 2 bits give a run of zero lengths.
  template <class Table>
  bool read_lengths(Table* table, int symbols, int count_bits, int special) {
    uint8_t lengths[kMaxPositionCodes] = {};
    int n = static_cast<int>(bits_.get(count_bits));
    if (n == 0) {
      int symbol = static_cast<int>(bits_.get(count_bits));
      if (symbol >= symbols) return damaged();
      table->single(symbol);
      return true;
    }
    if (n > symbols) return damaged();
    int i = 0;
    while (i < n) {
      bits_.refill();
      int len = static_cast<int>(bits_.get(3));
      if (len == 7) {
        while (bits_.peek(1) == 1) {
          bits_.skip(1);
          if (++len > kMaxCodeLength) return damaged();
        }
        bits_.skip(1);
      }
      lengths[i++] = static_cast<uint8_t>(len);
      if (i == special) {
        int zeros = static_cast<int>(bits_.get(2));
        if (i + zeros > symbols) return damaged();
        i += zeros;
      }
    }
    if (!table->build(lengths, symbols)) return damaged();
    return true;
  }

  // The literal and match-length table: lengths coded through the code-length table, where
  // the codes 0, 1 and 2 stand for runs of zero lengths.
  bool read_literal_lengths() {
    uint8_t lengths[kLiteralCodes] = {};
    int n = static_cast<int>(bits_.get(kLiteralCountBits));
    if (n == 0) {
      int symbol = static_cast<int>(bits_.get(kLiteralCountBits));
      if (symbol >= kLiteralCodes) return damaged();
      literals_.single(symbol);
      return true;
    }
    if (n > kLiteralCodes) return damaged();
    int i = 0;
    while (i < n) {
      bits_.refill();
      int c = code_lengths_.decode(bits_);
      if (c < 0) return damaged();
      if (c > 2) {
        lengths[i++] = static_cast<uint8_t>(c - 2);
        continue;
      }
      int zeros = c == 0   ? 1
                  : c == 1 ? static_cast<int>(bits_.get(4)) + 3
                           : static_cast<int>(bits_.get(kLiteralCountBits)) + 20;
      if (i + zeros > kLiteralCodes) return damaged();
      i += zeros;
    }
    if (!literals_.build(lengths, kLiteralCodes)) return damaged();
    return true;
  }

  MemberInput& input_;
  BitReader bits_;
  StaticHuffmanParams params_;
  uint64_t size_;
  size_t ring_size_;
  size_t mask_;
  uint32_t max_distance_;
  std::unique_ptr<uint8_t[]> ring_;  // not cleared: bytes before the data's start are never read
  uint64_t produced_ = 0;
  uint64_t delivered_ = 0;
  uint32_t block_left_ = 0;
  std::string failure_;
  HuffmanTable<8, kLengthCodes> code_lengths_;
  HuffmanTable<12, kLiteralCodes> literals_;
  HuffmanTable<8, kMaxPositionCodes> positions_;
};

}  // namespace

std::unique_ptr<Stage> make_static_huffman_stage(MemberInput& input,
                                                 const StaticHuffmanParams& params, uint64_t size) {
  return std::make_unique<StaticHuffmanStage>(input, params, size);
}
