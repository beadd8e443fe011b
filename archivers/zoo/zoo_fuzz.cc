// Reads every member of a ZOO archive held in memory, as an extraction would.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/fuzz_members.h"
#include "archivers/kit/byte_source.h"
#include "archivers/zoo/zoo_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!zoo_format.matches(data, size < 64 ? size : 64)) return 0;
  MemorySource source(data, size);
  std::string err;
  std::unique_ptr<ArchiveReader> reader = zoo_format.open(source, &err);
  if (!reader) return 0;
  read_members(*reader, 8 << 20);
  return 0;
}
