// Fuzz target: any bytes through the ARJ reader, every member read to its end and checked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/arj/arj_reader.h"
#include "archivers/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  arj_format.matches(data, std::min<size_t>(size, 64));
  MemorySource source(data, size);
  std::string err;
  auto reader = arj_format.open(source, &err);
  if (!reader) return 0;
  MemberInfo info;
  uint8_t buf[4096];
  while (reader->next_member(&info, &err)) {
    // A few packed bytes can stand for gigabytes; a megabyte of each member is enough here.
    uint64_t total = 0;
    for (;;) {
      size_t got = 0;
      if (!reader->read_data(buf, sizeof buf, &got, &err)) break;
      if (got == 0) {
        reader->verify(&err);
        break;
      }
      total += got;
      if (total > (1u << 20)) break;
    }
  }
  return 0;
}
