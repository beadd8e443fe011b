// Reads any bytes as a ZIP archive from memory: every member to its end and its check, with a
// password at hand so that the decryption is fuzzed too.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/kit/byte_source.h"
#include "archivers/zip/zip_reader.h"

namespace {

// Enough for every seed; keeps a decompression bomb from timing the run out.
constexpr uint64_t kMaxOutput = 8 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The seeds' encrypted members are made with this password.
  static const bool password_set = setenv("KELVO_PASSWORD", "fuzz", 1) == 0;
  (void)password_set;
  (void)zip_format.matches(data, size < 64 ? size : 64);
  MemorySource probe(data, size);
  (void)zip_format.found_inside(probe);
  MemorySource source(data, size);
  std::string err;
  auto reader = zip_format.open(source, &err);
  if (!reader) return 0;
  MemberInfo info;
  uint8_t buf[16384];
  uint64_t total = 0;
  while (total < kMaxOutput && reader->next_member(&info, &err)) {
    size_t got = 0;
    bool ok = true;
    while (total < kMaxOutput && (ok = reader->read_data(buf, sizeof buf, &got, &err)) && got > 0) {
      total += got;
    }
    if (ok && got == 0) (void)reader->verify(&err);
  }
  return 0;
}
