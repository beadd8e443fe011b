// Feeds any bytes to one of the decoders of RAR 1.5 to 4.x (RAR_VERSION: 15, 20 or 29) as the
// packed data of two members, the second solid or not, read in pieces of odd sizes; what it
// gives must never pass a member's size. The first seven bytes are the setting:
//   0     the dictionary (64 KB << bits 0-2), whether the second member is solid (bit 3), the
//         size of the reads (bits 4-7)
//   1-2   where the first member's packed bytes end (modulo their length)
//   3-4   the first member's size, in units of 4 bytes
//   5-6   the second member's size, in units of 4 bytes
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archivers/kit/byte_source.h"
#include "archivers/kit/little_endian.h"
#include "archivers/rar/rar_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const uint8_t setting = data[0];
  const uint8_t* packed = data + 7;
  const size_t packed_size = size - 7;
  const size_t split = get16(data + 1) % (packed_size + 1);
  const uint64_t sizes[2] = {get16(data + 3) * uint64_t{4}, get16(data + 5) * uint64_t{4}};
  std::string err;
  std::unique_ptr<RarDecoder> decoder =
      make_rar_decoder(RAR_VERSION, uint64_t{0x10000} << (setting & 7) % 7, &err);
  if (!decoder) return 0;
  std::vector<uint8_t> buf(1 + (setting >> 4) * 997);
  for (int m = 0; m < 2; ++m) {
    const uint8_t* at = m == 0 ? packed : packed + split;
    size_t length = m == 0 ? split : packed_size - split;
    MemorySource source(at, length);
    MemberInput input(source, length);
    bool solid = m == 1 && (setting & 8) != 0;
    if (!decoder->start_member(input, sizes[m], solid, &err)) continue;
    uint64_t total = 0;
    size_t got = 0;
    while (decoder->read(buf.data(), buf.size(), &got, &err) && got > 0) {
      total += got;
      if (total > sizes[m]) std::abort();
    }
  }
  return 0;
}
