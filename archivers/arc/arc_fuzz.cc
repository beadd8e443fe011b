// Reads every member of an ARC archive from memory to its end and checks it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/arc/arc_reader.h"
#include "archivers/kit/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Whatever the signature says, reading must be safe: the reader may be handed anything.
  (void)arc_format.matches(data, size < 64 ? size : 64);
  MemorySource source(data, size);
  std::string err;
  auto reader = arc_format.open(source, &err);
  if (!reader) return 0;
  MemberInfo info;
  uint8_t buf[4096];
  while (reader->next_member(&info, &err)) {
    size_t got = 0;
    bool ok = true;
    while ((ok = reader->read_data(buf, sizeof(buf), &got, &err)) && got > 0) {
    }
    if (ok) (void)reader->verify(&err);
  }
  return 0;
}
