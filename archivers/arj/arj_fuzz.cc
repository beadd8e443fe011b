// Fuzz target: any bytes through the ARJ reader, every member read to its end and checked.
// The bytes may hold a volume set: its volumes one after another, each after the line
// "\nVOLUME\n", FUZZ.ARJ first, then FUZZ.A01, FUZZ.A02, ...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/arj/arj_reader.h"
#include "archivers/arj/memory_volumes.h"

namespace {

MemoryVolume::Files volumes_of(const uint8_t* data, size_t size) {
  static const std::string separator = "\nVOLUME\n";
  std::string bytes(reinterpret_cast<const char*>(data), size);
  MemoryVolume::Files files;
  size_t start = 0;
  for (;;) {
    size_t end = bytes.find(separator, start);
    std::string name = files.empty() ? "FUZZ.ARJ"
                                     : "FUZZ.A" + std::string(files.size() < 10 ? "0" : "") +
                                           std::to_string(files.size());
    files.push_back({name, bytes.substr(start, end == std::string::npos ? end : end - start)});
    if (end == std::string::npos) return files;
    start = end + separator.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  arj_format.matches(data, std::min<size_t>(size, 64));
  MemoryVolume::Files files = volumes_of(data, size);
  MemoryVolume source(files, 0);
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
        (void)reader->verify(&err);
        break;
      }
      total += got;
      if (total > (1u << 20)) break;
    }
  }
  return 0;
}
