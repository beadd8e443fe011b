// Reads any bytes as PAK's crushed data (first byte even) or distilled data (odd), the rest
// being the stream: decoding must end, with the data or an error, and never overrun.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/arc/pak_crushed.h"
#include "archivers/arc/pak_distilled.h"
#include "archivers/kit/byte_source.h"

namespace {

// Keeps a stream that decodes to a great deal from timing the run out.
constexpr size_t kMaxOutput = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  MemorySource source(data + 1, size - 1);
  MemberInput in(source, size - 1);
  std::unique_ptr<Stage> stage;
  if (data[0] % 2 == 0) {
    stage = std::make_unique<CrushedStage>(in);
  } else {
    stage = std::make_unique<DistilledStage>(in);
  }
  // Odd piece sizes, taken from the first byte, so pauses fall anywhere.
  const size_t piece = 1 + data[0] * 131u;
  auto buf = std::make_unique<uint8_t[]>(piece);
  std::string err;
  size_t total = 0;
  size_t got = 0;
  while (total <= kMaxOutput && stage->read(buf.get(), piece, &got, &err) && got > 0) {
    total += got;
  }
  return 0;
}
