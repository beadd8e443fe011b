// PPMd variant H (Shkarin's PPMII, 2001), the model of RAR 3's PPMd blocks and of 7z's PPMd,
// decoding through the carry-less range decoder that RAR 3 uses.
//
// The model reads its bytes through a PpmdByteInput that the caller implements. It is started
// with a memory size and a maximum order, and keeps its state across calls, blocks and solid
// members until it is started again; the range decoder can be started afresh on its own, as
// RAR 3 does at the start of each PPMd block that keeps the model. The model allocates the
// memory size it was started with plus a few hundred bytes, and nothing while it decodes.
//
// RAR 3's flags byte says memory (MB) and order; a block that starts a new model calls
// start_model() then start_decoder(); a block that keeps it calls start_decoder() only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archivers/kit/ppmd_coder.h"

class PpmdHModel;

class PpmdH {
 public:
  static constexpr uint32_t kMinMemory = 1 << 11;
  // The largest model we hold, as for ZIP's PPMd.
  static constexpr uint32_t kMaxMemory = 256u << 20;
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 64;

  PpmdH();
  ~PpmdH();
  PpmdH(const PpmdH&) = delete;
  PpmdH& operator=(const PpmdH&) = delete;

  // Starts the model afresh with memory_size bytes (kMinMemory to kMaxMemory; the memory is
  // kept when the size is the one held) and max_order (kMinOrder to kMaxOrder). false with
  // *err naming the size or the order when they are out of range, or when the memory cannot
  // be had; the model is then not started.
  [[nodiscard]] bool start_model(uint32_t memory_size, unsigned max_order, std::string* err);
  bool model_started() const;

  // Starts the range decoder: reads the code's first four bytes from input, which must
  // outlive the decoding. The model is kept as it is.
  void start_decoder(PpmdByteInput& input);

  // The next byte, 0 to 255; -1 when the data is damaged, or when the model or the decoder
  // was not started. After -1 the model must be started again before the next symbol.
  int decode_symbol();
  // The same through another range decoder (7z's, in tests).
  int decode_symbol(PpmdRangeDecoder& coder);

 private:
  std::unique_ptr<PpmdHModel> model_;
  PpmdCarrylessDecoder coder_;
};
