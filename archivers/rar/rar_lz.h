// What the decoders of RAR 1.5 to 4.x share: one window for the whole archive, a bit reader
// over each member's packed bytes (most significant bit first), and a member's output clipped to
// its size. A solid member goes on from the window and the state the member before it left; a
// member that is not solid starts its state afresh but keeps the window's memory, which only a
// damaged stream could reach back into. RAR 5's decoder takes the lengths of its level code and
// its last four distances from here too.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archivers/kit/bit_reader.h"
#include "archivers/kit/huffman_table.h"
#include "archivers/kit/lz_window.h"
#include "archivers/rar/rar_decoder.h"

// The window for a dictionary the header states: a power of two, at least `floor` bytes; false
// with *err when the header states more than RAR 1.5 to 4.x can use (4 MB).
bool rar_lz_window_bits(uint64_t dictionary_size, uint64_t floor, unsigned* bits, std::string* err);

// The match lengths of RAR 2.0 and 3: 28 classes, each a base and a number of extra bits.
inline constexpr uint8_t kRarLengthBase[28] = {0,  1,  2,  3,   4,   5,   6,   7,  8,  10,
                                               12, 14, 16, 20,  24,  28,  32,  40, 48, 56,
                                               64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kRarLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// The distances of their two-byte matches.
inline constexpr uint8_t kRarShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kRarShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Their distance classes: four of no extra bits, two for each number up to 15, fourteen of
// 16 (RAR 2.0's 48 end there, to 1 MB), then twelve of 18 (RAR 3's 60, to 4 MB).
template <int N>
struct RarDistanceClasses {
  uint32_t base[N] = {};
  uint8_t bits[N] = {};
  constexpr RarDistanceClasses() {
    uint32_t at = 0;
    for (int i = 0; i < N; ++i) {
      uint8_t b = i < 4 ? 0 : i < 34 ? static_cast<uint8_t>((i - 2) / 2) : i < 48 ? 16 : 18;
      base[i] = at;
      bits[i] = b;
      at += uint32_t{1} << b;
    }
  }
};

// The code lengths of RAR 3's (and RAR 5's) level code: count of them in four bits each, 15
// followed by four bits n giving n + 2 zeros (or, for n 0, the length 15 itself).
void read_rar_level_lengths(MsbBitReader& in, uint8_t* lengths, size_t count);

// A run among the code lengths of RAR 2.0 and 3: the last length repeated, or zeros, `bits`
// more bits plus `base` times.
struct RarLengthRun {
  bool zeros;
  unsigned bits;
  unsigned base;
};

// count code lengths coded with the level code levels: a code below 16 is the delta (mod 16)
// to the length in old, a code from 16 on the run runs[code - 16]. false when the data is
// damaged.
bool read_rar_code_lengths(MsbBitReader& in, const HuffmanTable& levels, const uint8_t* old,
                           std::span<const RarLengthRun> runs, uint8_t* lengths, size_t count);

// RAR 1.5's and 2.0's memory of matches: the last four distances in a ring, and the last match.
struct RarMatchMemory {
  std::array<uint32_t, 4> distances{};
  unsigned next = 0;
  uint32_t last_distance = 0;
  uint32_t last_length = 0;

  void remember(uint32_t distance, uint32_t length) {
    distances[next++ & 3] = distance;
    last_distance = distance;
    last_length = length;
  }
  // The distance remembered n matches back, 1 to 4.
  uint32_t back(unsigned n) const { return distances[(next - n) & 3]; }
};

// RAR 3's and RAR 5's last four distances, the latest first: a new one pushes the oldest out,
// and one used again moves to the front.
template <typename Distance>
struct RarRecentDistances {
  std::array<Distance, 4> distances{};

  void add(Distance distance) {
    std::copy_backward(distances.begin(), distances.end() - 1, distances.end());
    distances[0] = distance;
  }
  // The distance n (0 to 3) back, which moves to the front.
  Distance reuse(unsigned n) {
    Distance distance = distances[n];
    std::copy_backward(distances.begin(), distances.begin() + n, distances.begin() + n + 1);
    distances[0] = distance;
    return distance;
  }
  Distance latest() const { return distances[0]; }
};

// What RAR 2.0 and 3 add to the length of a match from far back: a byte from 8 KB, another
// from 256 KB.
inline uint32_t rar_far_match_bonus(uint32_t distance) {
  return (distance >= 0x2000 ? 1 : 0) + (distance >= 0x40000 ? 1 : 0);
}

// The n extra bits of a length or distance class; none when n is 0.
inline uint32_t extra_bits(MsbBitReader& in, unsigned n) { return n == 0 ? 0 : in.get(n); }

// The decoder D over a window for the dictionary the header states, of at least floor bytes;
// nullptr with *err when the header states more than RAR 1.5 to 4.x can use.
template <typename D>
std::unique_ptr<RarDecoder> make_rar_lz_decoder(uint64_t dictionary_size, uint64_t floor,
                                                std::string* err) {
  unsigned bits;
  if (!rar_lz_window_bits(dictionary_size, floor, &bits, err)) return nullptr;
  return std::make_unique<D>(bits);
}

class RarLzDecoder : public RarDecoder {
 public:
  bool start_member(MemberInput& input, uint64_t size, bool solid, std::string* err) override;
  // The member's bytes as deliver gives them; a failure is said on every later call.
  bool read(uint8_t* buf, size_t size, size_t* got, std::string* err) final;

 protected:
  // The longest a single code may add to the window, with room to spare.
  static constexpr size_t kMaxMatch = 512;

  explicit RarLzDecoder(unsigned window_bits) : window_(window_bits) {}

  // A member that is not solid (solid false) clears the state; then reads what the member's data
  // starts with, when it has any. false when the data is damaged (failure_ says why).
  virtual bool begin(bool solid) = 0;
  // Decodes until the window holds `until` bytes of the member (a match may go a little past),
  // the window has no more room, or the data's own end code comes (ended_).
  virtual bool decode(uint64_t until) = 0;
  // Puts up to size of the member's next bytes into buf (*got of them) from the window, decoding
  // as it empties. false when the data is damaged (failure_ says why).
  virtual bool deliver(uint8_t* buf, size_t size, size_t* got);
  // Reads what the data holds after the member's last byte, for the member after it: called
  // once the member was given whole.
  virtual void finish() {}

  // produced(): the member's bytes in the window so far.
  uint64_t produced() const { return window_.total() - member_start_; }
  // Sets failure_ to "damaged", or to "ends early" when the data ran out; returns false.
  bool damaged();
  bool fail(std::string why);

  LzWindow window_;
  std::optional<MsbBitReader> bits_;
  uint64_t size_ = 0;
  uint64_t member_start_ = 0;  // the window's total when the member started
  uint64_t delivered_ = 0;     // the member's bytes given to the caller
  bool ended_ = false;         // the data's end code came
  bool finished_ = false;      // the member was given whole and finish() ran
  std::string failure_;
};
