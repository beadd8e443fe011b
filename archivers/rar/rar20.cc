#include "archivers/rar/rar20.h"

#include <array>

#include "archivers/kit/huffman_table.h"
#include "archivers/rar/rar_audio.h"
#include "archivers/rar/rar_lz.h"

namespace {

constexpr int kMainCodes = 298;  // 256 literals, 12 control and short codes, 28 lengths
constexpr int kDistanceCodes = 48;
constexpr int kRepeatCodes = 28;  // the lengths of a match at an old distance
constexpr int kAudioCodes = 257;  // 256 errors and the new-tables code
constexpr int kLevelCodes = 19;
constexpr int kMaxChannels = 4;

constexpr RarDistanceClasses<kDistanceCodes> kDistances;
// The level codes 16 to 18: the last length 3 to 6 times, 3 to 10 zeros, 11 to 138 zeros.
constexpr RarLengthRun kRuns[] = {{false, 2, 3}, {true, 3, 3}, {true, 7, 11}};

// One channel's predictor: the next byte is guessed from the last one and the last deltas,
// weighted by five coefficients that follow whichever of them would have erred least.
struct AudioChannel {
  int weights[5] = {};
  int deltas[4] = {};  // the last delta and the ones before it, each less its predecessor
  int last_delta = 0;
  unsigned errors[11] = {};
  unsigned count = 0;
  int last_byte = 0;

  uint8_t decode(int error_byte, int* channel_delta) {
    ++count;
    deltas[3] = deltas[2];
    deltas[2] = deltas[1];
    deltas[1] = last_delta - deltas[0];
    deltas[0] = last_delta;
    int guess = 8 * last_byte + weights[0] * deltas[0] + weights[1] * deltas[1] +
                weights[2] * deltas[2] + weights[3] * deltas[3] + weights[4] * *channel_delta;
    guess = (guess >> 3) & 0xff;
    int byte = (guess - error_byte) & 0xff;

    const int against[5] = {deltas[0], deltas[1], deltas[2], deltas[3], *channel_delta};
    add_audio_errors(errors, error_byte, against, 5);
    *channel_delta = last_delta = static_cast<int8_t>(byte - last_byte);
    last_byte = byte;
    if ((count & 0x1f) == 0) adapt_audio_weights(errors, weights, 5);
    return static_cast<uint8_t>(byte);
  }
};

class Rar20Decoder final : public RarLzDecoder {
 public:
  explicit Rar20Decoder(unsigned window_bits) : RarLzDecoder(window_bits) {}

 private:
  bool begin(bool solid) override {
    if (!solid) {
      tables_read_ = false;
      audio_ = false;
      channel_delta_ = 0;
      channel_ = 0;
      channels_ = 1;
      channel_state_ = {};
      old_lengths_ = {};
      matches_ = {};
    }
    if (bits_->bits_left() == 0) return true;
    return tables_read_ || read_tables();
  }

  bool decode(uint64_t until) override {
    MsbBitReader& in = *bits_;
    while (produced() < until && !in.overrun()) {
      if (audio_) {
        int symbol = audio_tables_[channel_].decode(in);
        if (symbol < 0) return damaged();
        if (symbol == 256) {
          if (!read_tables()) return false;
          continue;
        }
        window_.put(channel_state_[channel_].decode(symbol, &channel_delta_));
        if (++channel_ == channels_) channel_ = 0;
        continue;
      }
      int symbol = main_.decode(in);
      if (symbol < 0) return damaged();
      if (symbol < 256) {
        window_.put(static_cast<uint8_t>(symbol));
      } else if (symbol >= 270) {
        symbol -= 270;
        uint32_t length = kRarLengthBase[symbol] + 3 + extra_bits(in, kRarLengthBits[symbol]);
        int d = distances_.decode(in);
        if (d < 0) return damaged();
        uint32_t distance = kDistances.base[d] + 1 + extra_bits(in, kDistances.bits[d]);
        copy(distance, length + rar_far_match_bonus(distance));
      } else if (symbol == 269) {
        if (!read_tables()) return false;
      } else if (symbol == 256) {
        copy(matches_.last_distance, matches_.last_length);
      } else if (symbol < 261) {
        uint32_t distance = matches_.back(static_cast<unsigned>(symbol - 256));
        int l = repeats_.decode(in);
        if (l < 0) return damaged();
        uint32_t length = kRarLengthBase[l] + 2 + extra_bits(in, kRarLengthBits[l]);
        if (distance >= 0x101) length += 1 + rar_far_match_bonus(distance);
        copy(distance, length);
      } else {
        symbol -= 261;
        copy(kRarShortBase[symbol] + 1 + in.get(kRarShortBits[symbol]), 2);
      }
    }
    return true;
  }

  // A block's tables may follow the member's last byte; they are the next member's.
  void finish() override {
    MsbBitReader& in = *bits_;
    if (in.bits_left() <= 32) return;
    int symbol = audio_ ? audio_tables_[channel_].decode(in) : main_.decode(in);
    if (symbol == (audio_ ? 256 : 269)) read_tables();
  }

  void copy(uint32_t distance, uint32_t length) {
    matches_.remember(distance, length);
    window_.copy(distance, length);
  }

  // The code lengths, each the previous block's plus a delta (mod 16), coded with a table of
  // 19 codes, 16 to 18 of them runs.
  bool read_tables() {
    MsbBitReader& in = *bits_;
    in.need(4);
    audio_ = in.get(1) != 0;
    if (in.get(1) == 0) old_lengths_ = {};
    int count;
    if (audio_) {
      channels_ = static_cast<int>(in.get(2)) + 1;
      if (channel_ >= channels_) channel_ = 0;
      count = kAudioCodes * channels_;
    } else {
      count = kMainCodes + kDistanceCodes + kRepeatCodes;
    }
    uint8_t level_lengths[kLevelCodes];
    for (uint8_t& l : level_lengths) l = static_cast<uint8_t>(in.get(4));
    std::string err;
    if (!levels_.build(level_lengths, kLevelCodes, false, &err)) return damaged();

    std::array<uint8_t, kAudioCodes * kMaxChannels> lengths{};
    if (!read_rar_code_lengths(in, levels_, old_lengths_.data(), kRuns, lengths.data(),
                               static_cast<size_t>(count))) {
      return damaged();
    }
    tables_read_ = true;
    if (in.overrun()) return damaged();
    bool ok = true;
    if (audio_) {
      for (int c = 0; c < channels_; ++c) {
        ok = ok && audio_tables_[c].build(&lengths[c * kAudioCodes], kAudioCodes, false, &err);
      }
    } else {
      ok = main_.build(&lengths[0], kMainCodes, false, &err) &&
           distances_.build(&lengths[kMainCodes], kDistanceCodes, false, &err) &&
           repeats_.build(&lengths[kMainCodes + kDistanceCodes], kRepeatCodes, false, &err);
    }
    if (!ok) return damaged();
    std::copy(lengths.begin(), lengths.begin() + count, old_lengths_.begin());
    return true;
  }

  HuffmanTable levels_, main_, distances_, repeats_;
  HuffmanTable audio_tables_[kMaxChannels];
  std::array<uint8_t, kAudioCodes * kMaxChannels> old_lengths_{};
  bool tables_read_ = false;
  bool audio_ = false;
  int channels_ = 1;
  int channel_ = 0;
  int channel_delta_ = 0;  // the last delta of any channel, which predicts the next channel's
  std::array<AudioChannel, kMaxChannels> channel_state_{};

  RarMatchMemory matches_;
};

}  // namespace

std::unique_ptr<RarDecoder> make_rar20_decoder(uint64_t dictionary_size, std::string* err) {
  return make_rar_lz_decoder<Rar20Decoder>(dictionary_size, 1 << 16, err);
}
