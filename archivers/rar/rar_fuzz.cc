// Reads any bytes as a RAR archive from memory: every member's data decoded and checked as
// the extraction does, the comment included.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/fuzz_members.h"
#include "archivers/kit/byte_source.h"
#include "archivers/rar/rar_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!rar_format.matches(data, size < 64 ? size : 64)) {
    MemorySource probe(data, size);
    if (!rar_format.found_inside(probe)) return 0;
  }
  MemorySource source(data, size);
  std::string err;
  std::unique_ptr<ArchiveReader> reader = rar_format.open(source, &err);
  if (reader == nullptr) return 0;
  (void)reader->comment();
  read_members(*reader, 8 << 20);
  return 0;
}
