#include "archivers/rar/rar15.h"

#include <array>
#include <cstring>

#include "archivers/kit/huffman_table.h"
#include "archivers/rar/rar_lz.h"

namespace {

// The fixed codes, as runs of code lengths in symbol order; the codes themselves are assigned
// canonically, the shortest all zeros.
struct LengthRun {
  uint8_t length;
  uint16_t count;
};
constexpr LengthRun kLengths1[] = {{2, 2}, {3, 1}, {4, 2}, {5, 2},  {6, 4},
                                   {7, 5}, {8, 4}, {9, 4}, {10, 8}, {12, 224}};
constexpr LengthRun kLengths2[] = {{3, 5}, {4, 2}, {5, 2},  {6, 4},  {7, 5},
                                   {8, 4}, {9, 4}, {10, 8}, {11, 2}, {12, 220}};
// The five codes of a place in a list (257 symbols), from the flattest to the steepest.
constexpr LengthRun kPlaces0[] = {{4, 8}, {5, 8}, {6, 8}, {7, 9}, {12, 224}};
constexpr LengthRun kPlaces1[] = {{5, 4}, {6, 40}, {7, 16}, {8, 16}, {9, 4}, {11, 47}, {12, 130}};
constexpr LengthRun kPlaces2[] = {{5, 2}, {6, 5}, {7, 46}, {8, 64}, {9, 116}, {10, 24}};
constexpr LengthRun kPlaces3[] = {{6, 2}, {7, 14}, {8, 202}, {9, 33}, {10, 6}};
constexpr LengthRun kPlaces4[] = {{8, 255}, {9, 2}};

// The codes of a short match's kind (0 to 14), as their bits from the top of a byte and their
// lengths: one set while short matches run short on average, one once they run longer. Kind 1
// (in the first set) or 3 (in the second) takes a fourth bit while the stream's variant flag is
// set, which frees the code of kind 14.
constexpr uint8_t kShortBits[2][15] = {
    {0x00, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe, 0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0},
    {0x00, 0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0}};
constexpr uint8_t kShortLengths[2][15] = {{1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4},
                                          {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4}};
constexpr int kShortVariantKind[2] = {1, 3};

template <size_t N>
void build_fixed(const LengthRun (&runs)[N], HuffmanTable* table) {
  uint8_t lengths[257];
  size_t n = 0;
  for (const LengthRun& r : runs) {
    for (unsigned i = 0; i < r.count; ++i) lengths[n++] = r.length;
  }
  std::string err;
  table->build(lengths, n, false, &err);
}

void build_short(int set, bool variant, HuffmanTable* table) {
  uint16_t codes[15];
  uint8_t lengths[15];
  for (int kind = 0; kind < 15; ++kind) {
    unsigned len = kShortLengths[set][kind];
    if (kind == kShortVariantKind[set] && variant) ++len;
    codes[kind] = static_cast<uint16_t>(kShortBits[set][kind] >> (8 - len));
    lengths[kind] = static_cast<uint8_t>(len);
  }
  if (!variant) lengths[14] = 0;
  std::string err;
  table->build_codes(codes, lengths, 15, false, &err);
}

// An adaptive list: 256 entries, each a value (the high byte) and how often it was used (the
// low byte), kept roughly in order of use. next[u] is the place where the next entry to be used
// with u uses goes: using the entry at a place swaps it there and counts it once more. When a
// count would reach `limit`, the counts start again from the entries' places.
struct AdaptiveList {
  std::array<uint16_t, 256> entries;
  std::array<uint8_t, 256> next;

  void restart_counts() {
    for (int block = 0; block < 8; ++block) {
      for (int i = 0; i < 32; ++i) {
        uint16_t& e = entries[block * 32 + i];
        e = static_cast<uint16_t>((e & 0xff00) | (7 - block));
      }
    }
    next.fill(0);
    for (int count = 0; count < 7; ++count) next[count] = static_cast<uint8_t>((7 - count) * 32);
  }
  // The value at place, counted as used.
  uint8_t use(unsigned place, unsigned limit) {
    unsigned entry = entries[place];
    if ((entry & 0xff) >= limit) {
      restart_counts();
      entry = entries[place];
    }
    unsigned to = next[entry & 0xff]++;
    entries[place] = entries[to];
    entries[to] = static_cast<uint16_t>(entry + 1);
    return static_cast<uint8_t>(entry >> 8);
  }
};

class Rar15Decoder final : public RarLzDecoder {
 public:
  explicit Rar15Decoder(unsigned window_bits) : RarLzDecoder(window_bits) {
    build_fixed(kLengths1, &lengths1_);
    build_fixed(kLengths2, &lengths2_);
    build_fixed(kPlaces0, &places_[0]);
    build_fixed(kPlaces1, &places_[1]);
    build_fixed(kPlaces2, &places_[2]);
    build_fixed(kPlaces3, &places_[3]);
    build_fixed(kPlaces4, &places_[4]);
    for (int set = 0; set < 2; ++set) {
      build_short(set, false, &short_[set][0]);
      build_short(set, true, &short_[set][1]);
    }
  }

 private:
  bool begin(bool solid) override {
    if (!solid) {
      distance_average_ = short_average_ = length_average_ = close_average_ = 0;
      literal_run_ = 0;
      short_variant_ = false;
      literal_average_ = 0x3500;
      far_distance_ = 0x2001;
      literal_weight_ = match_weight_ = 0x80;
      for (unsigned i = 0; i < 256; ++i) {
        literals_.entries[i] = static_cast<uint16_t>(i << 8);
        distances_.entries[i] = static_cast<uint16_t>(i << 8);
        flag_bytes_.entries[i] = static_cast<uint16_t>(((0 - i) & 0xff) << 8);
        short_distances_[i] = static_cast<uint8_t>(i);
      }
      literals_.next.fill(0);
      flag_bytes_.next.fill(0);
      distances_.restart_counts();
      matches_ = {};
    }
    flags_ = 0;
    flags_left_ = 0;
    literal_mode_ = false;
    repeats_ = 0;
    return true;
  }

  bool decode(uint64_t until) override {
    MsbBitReader& in = *bits_;
    while (produced() < until && !in.overrun()) {
      if (literal_mode_) {
        literal();
        continue;
      }
      bool ok = true;
      bool first = next_flag(&ok);
      if (!ok) return false;
      if (first) {
        if (match_weight_ > literal_weight_) {
          long_match();
        } else {
          literal();
        }
        continue;
      }
      bool second = next_flag(&ok);
      if (!ok) return false;
      if (second) {
        if (match_weight_ > literal_weight_) {
          literal();
        } else {
          long_match();
        }
      } else {
        short_match();
      }
    }
    return true;
  }

  int decode_with(const HuffmanTable& table) { return table.decode(*bits_); }

  // The flags, eight at a time, tell a literal, a long match or a short match apart.
  bool next_flag(bool* ok) {
    if (flags_left_ == 0) {
      int place = decode_with(places_[2]);
      if (place < 0 || place > 255) {
        *ok = damaged();
        return false;
      }
      flags_ = flag_bytes_.use(static_cast<unsigned>(place), 0xff);
      flags_left_ = 8;
    }
    --flags_left_;
    bool bit = (flags_ & 0x80) != 0;
    flags_ = static_cast<uint8_t>(flags_ << 1);
    return bit;
  }

  void copy(uint32_t distance, uint32_t length) { window_.copy(distance, length); }

  void literal() {
    const HuffmanTable& table = literal_average_ > 0x75ff   ? places_[4]
                                : literal_average_ > 0x5dff ? places_[3]
                                : literal_average_ > 0x35ff ? places_[2]
                                : literal_average_ > 0x0dff ? places_[1]
                                                            : places_[0];
    unsigned place = static_cast<unsigned>(decode_with(table));
    if (literal_mode_) {
      // Place 0 escapes: either back to flags, or a short match of three or four bytes.
      if (place == 0) {
        MsbBitReader& in = *bits_;
        if (in.get(1)) {
          literal_run_ = 0;
          literal_mode_ = false;
          return;
        }
        uint32_t length = in.get(1) ? 4 : 3;
        uint32_t distance = static_cast<uint32_t>(decode_with(places_[2])) << 5;
        distance |= in.get(5);
        copy(distance, length);
        return;
      }
      --place;
    } else {
      place &= 0xff;
      // A long run of literals at the end of a flag byte switches to literals only.
      if (literal_run_++ >= 16 && flags_left_ == 0) literal_mode_ = true;
    }
    literal_average_ += place;
    literal_average_ -= literal_average_ >> 8;
    literal_weight_ += 16;
    if (literal_weight_ > 0xff) {
      literal_weight_ = 0x90;
      match_weight_ >>= 1;
    }
    window_.put(literals_.use(place, 0xa1));
  }

  void long_match() {
    MsbBitReader& in = *bits_;
    literal_run_ = 0;
    match_weight_ += 16;
    if (match_weight_ > 0xff) {
      match_weight_ = 0x90;
      literal_weight_ >>= 1;
    }
    unsigned old_length_average = length_average_;
    uint32_t length;
    if (length_average_ >= 122) {
      length = static_cast<uint32_t>(decode_with(lengths2_));
    } else if (length_average_ >= 64) {
      length = static_cast<uint32_t>(decode_with(lengths1_));
    } else {
      // Up to seven zeros and a one, or eight zeros and the length in eight bits.
      in.need(16);
      uint32_t field = in.peek(16);
      if (field < 0x100) {
        length = field;
        in.skip(16);
      } else {
        length = static_cast<uint32_t>(__builtin_clz(field) - 16);
        in.skip(length + 1);
      }
    }
    length_average_ += length;
    length_average_ -= length_average_ >> 5;

    const HuffmanTable& table = distance_average_ > 0x28ff  ? places_[2]
                                : distance_average_ > 0x6ff ? places_[1]
                                                            : places_[0];
    unsigned place = static_cast<unsigned>(decode_with(table));
    distance_average_ += place;
    distance_average_ -= distance_average_ >> 8;
    uint32_t distance = static_cast<uint32_t>(distances_.use(place & 0xff, 0xff)) << 7;
    distance |= in.get(7);

    unsigned old_close_average = close_average_;
    if (length != 1 && length != 4) {
      if (length == 0 && distance <= far_distance_) {
        ++close_average_;
        close_average_ -= close_average_ >> 8;
      } else if (close_average_ > 0) {
        --close_average_;
      }
    }
    length += 3;
    if (distance >= far_distance_) ++length;
    if (distance <= 256) length += 8;
    far_distance_ =
        old_close_average > 0xb0 || (literal_average_ >= 0x2a00 && old_length_average < 0x40)
            ? 0x7f00
            : 0x2001;
    matches_.remember(distance, length);
    copy(distance, length);
  }

  void short_match() {
    MsbBitReader& in = *bits_;
    literal_run_ = 0;
    if (repeats_ == 2) {
      // After two repeats of the last match, one bit tells whether a third comes.
      if (in.get(1)) {
        copy(matches_.last_distance, matches_.last_length);
        return;
      }
      repeats_ = 0;
    }
    unsigned kind = static_cast<unsigned>(
        decode_with(short_[short_average_ >= 37 ? 1 : 0][short_variant_ ? 1 : 0]));
    if (kind == 9) {
      ++repeats_;
      copy(matches_.last_distance, matches_.last_length);
      return;
    }
    repeats_ = 0;
    if (kind == 14) {
      uint32_t length = static_cast<uint32_t>(decode_with(lengths2_)) + 5;
      uint32_t distance = in.get(15) | 0x8000;
      matches_.last_length = length;
      matches_.last_distance = distance;
      copy(distance, length);
      return;
    }
    if (kind > 9) {
      // One of the last four distances, with a length of its own.
      uint32_t distance = matches_.back(kind - 9);
      uint32_t length = static_cast<uint32_t>(decode_with(lengths1_)) + 2;
      if (length == 0x101 && kind == 10) {
        short_variant_ = !short_variant_;
        return;
      }
      if (distance > 256) ++length;
      if (distance >= far_distance_) ++length;
      matches_.remember(distance, length);
      copy(distance, length);
      return;
    }
    short_average_ += kind;
    short_average_ -= short_average_ >> 4;
    unsigned place = static_cast<unsigned>(decode_with(places_[2])) & 0xff;
    uint32_t distance = short_distances_[place];
    if (place > 0) {
      short_distances_[place] = short_distances_[place - 1];
      short_distances_[place - 1] = static_cast<uint8_t>(distance);
    }
    matches_.remember(distance + 1, kind + 2);
    copy(distance + 1, kind + 2);
  }

  HuffmanTable lengths1_, lengths2_;
  HuffmanTable places_[5];
  HuffmanTable short_[2][2];  // [longer on average][variant]

  AdaptiveList literals_, distances_, flag_bytes_;
  std::array<uint8_t, 256> short_distances_{};  // moves a distance one place up at each use

  unsigned literal_average_ = 0;
  unsigned distance_average_ = 0;
  unsigned short_average_ = 0;
  unsigned length_average_ = 0;
  unsigned close_average_ = 0;  // how often long matches are of the shortest length, and near
  uint32_t far_distance_ = 0;   // from here on a long match is one longer
  unsigned literal_weight_ = 0;
  unsigned match_weight_ = 0;
  unsigned literal_run_ = 0;
  bool short_variant_ = false;
  bool literal_mode_ = false;  // every code a literal, until an escape
  unsigned repeats_ = 0;       // repeats of the last match in a row
  uint8_t flags_ = 0;
  unsigned flags_left_ = 0;

  RarMatchMemory matches_;
};

}  // namespace

std::unique_ptr<RarDecoder> make_rar15_decoder(uint64_t dictionary_size, std::string* err) {
  return make_rar_lz_decoder<Rar15Decoder>(dictionary_size, 1 << 16, err);
}
