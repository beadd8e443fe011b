// Reads every member of an LZH archive held in memory, as an extraction would, the archive
// found by its first bytes or behind a stub.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/fuzz_members.h"
#include "archivers/kit/byte_source.h"
#include "archivers/lzh/lzh_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  if (!lzh_format.matches(data, size < 64 ? size : 64) && !lzh_format.found_inside(source)) {
    return 0;
  }
  std::string err;
  std::unique_ptr<ArchiveReader> reader = lzh_format.open(source, &err);
  if (!reader) return 0;
  read_members(*reader, 8 << 20);
  return 0;
}
