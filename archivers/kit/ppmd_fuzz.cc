// Decodes any bytes as a PPMd stream. The first three bytes choose the model: bit 0 of the
// first the variant (0 for I, 1 for H) and bit 1 variant I's restoration method (cut off when
// set), the second the order, the third the memory in steps of 16 KiB up to 4 MiB, small
// enough that the model runs out of it often. The rest are the range coder's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/kit/ppmd_h.h"
#include "archivers/kit/ppmd_i.h"

namespace {

// Enough for every seed; past the data's end only a few zeros are read.
constexpr size_t kMaxSymbols = 1 << 20;
constexpr size_t kMaxPastEnd = 16;

class Input : public PpmdByteInput {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next_byte() override {
    if (pos_ < size_) return data_[pos_++];
    ++past_end_;
    return 0;
  }
  bool exhausted() const { return past_end_ > kMaxPastEnd; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t past_end_ = 0;
};

template <typename Model>
void decode_all(Model& model, const Input& input) {
  for (size_t i = 0; i < kMaxSymbols && !input.exhausted(); ++i) {
    if (model.decode_symbol() < 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool variant_h = data[0] & 1;
  const uint32_t memory = (data[2] + 1u) << 14;
  Input input(data + 3, size - 3);
  std::string err;
  if (variant_h) {
    PpmdH model;
    if (!model.start_model(memory, 2 + data[1] % 63, &err)) return 0;
    model.start_decoder(input);
    decode_all(model, input);
    // Started again, the model decodes the rest afresh.
    if (!model.start_model(memory, 2 + data[1] % 63, &err)) return 0;
    model.start_decoder(input);
    decode_all(model, input);
  } else {
    PpmdI model;
    auto restoration = data[0] & 2 ? PpmdI::Restoration::cut_off : PpmdI::Restoration::restart;
    if (!model.start(memory, 2 + data[1] % 15, restoration, input, &err)) return 0;
    decode_all(model, input);
  }
  return 0;
}
