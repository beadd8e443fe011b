// PPMd variant I, revision 1 (Shkarin's PPMII, 2002), the model of ZIP's method 98, decoding
// through the carry-less range decoder. When its memory is used up the model either restarts
// or cuts off its longer contexts, as the stream's restoration method says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archivers/kit/ppmd_coder.h"

class PpmdIModel;

class PpmdI {
 public:
  static constexpr uint32_t kMinMemory = 1 << 11;
  static constexpr uint32_t kMaxMemory = 256u << 20;
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 16;
  enum class Restoration { restart = 0, cut_off = 1 };

  PpmdI();
  ~PpmdI();
  PpmdI(const PpmdI&) = delete;
  PpmdI& operator=(const PpmdI&) = delete;

  // Starts the model with memory_size bytes and max_order, and the range decoder on input
  // (which must outlive the decoding): reads the code's first four bytes. false with *err
  // naming the size or the order when they are out of range or the memory cannot be had.
  [[nodiscard]] bool start(uint32_t memory_size, unsigned max_order, Restoration restoration,
                           PpmdByteInput& input, std::string* err);

  // The next byte, 0 to 255; -1 when the data is damaged or ends with its end mark, or when
  // the model was not started.
  int decode_symbol();

 private:
  std::unique_ptr<PpmdIModel> model_;
  PpmdCarrylessDecoder coder_;
};
