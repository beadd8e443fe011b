// Reads any bytes as a raw deflate stream with our inflater and with zlib's: where zlib decodes
// the stream to its end, ours must give the same bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archivers/kit/byte_source.h"
#include "archivers/zip/inflate.h"

namespace {

// Enough for every seed; keeps a decompression bomb from timing the run out.
constexpr size_t kMaxOutput = 4 << 20;

bool zlib_inflated(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  z_stream s{};
  if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return false;
  s.next_in = const_cast<uint8_t*>(data);
  s.avail_in = static_cast<uInt>(size);
  uint8_t buf[65536];
  int r;
  do {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    r = inflate(&s, Z_NO_FLUSH);
    out->insert(out->end(), buf, buf + (sizeof buf - s.avail_out));
  } while (r == Z_OK && out->size() <= kMaxOutput);
  inflateEnd(&s);
  return r == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  MemberInput in(source, size);
  std::unique_ptr<Stage> stage = make_inflate_stage(in);
  std::vector<uint8_t> ours;
  // Odd piece sizes, taken from the first byte, so pauses fall anywhere.
  std::vector<uint8_t> buf(size > 0 ? 1 + data[0] * 257u : 65536);
  std::string err;
  bool ok = true;
  for (;;) {
    size_t got = 0;
    if (!(ok = stage->read(buf.data(), buf.size(), &got, &err)) || got == 0) break;
    ours.insert(ours.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(got));
    if (ours.size() > kMaxOutput) return 0;
  }
  std::vector<uint8_t> theirs;
  if (zlib_inflated(data, size, &theirs) && theirs.size() <= kMaxOutput &&
      (!ok || ours != theirs)) {
    std::abort();
  }
  return 0;
}
