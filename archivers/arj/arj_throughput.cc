// Decodes every member of ARJ archives and throws the data away, checking each CRC: the
// decoder's throughput without the cost of writing files. Prints bytes, seconds and MB/s.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "archivers/arj/arj_reader.h"
#include "archivers/kit/byte_source.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: arj_throughput archive...\n");
    return 3;
  }
  auto start = std::chrono::steady_clock::now();
  uint64_t bytes = 0;
  int failures = 0;
  std::vector<uint8_t> buf(64 * 1024);
  for (int i = 1; i < argc; ++i) {
    std::string err;
    auto source = FileSource::open(argv[i], &err);
    auto reader = source ? arj_format.open(*source, &err) : nullptr;
    if (!reader) {
      std::fprintf(stderr, "%s: %s\n", argv[i], err.c_str());
      return 2;
    }
    MemberInfo info;
    while (reader->next_member(&info, &err)) {
      size_t got = 0;
      bool ok = true;
      while ((ok = reader->read_data(buf.data(), buf.size(), &got, &err)) && got > 0) bytes += got;
      if (!ok || !reader->verify(&err)) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[i], info.path.c_str(), err.c_str());
        ++failures;
      }
    }
    if (!err.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[i], err.c_str());
      return 2;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu bytes in %.3f s: %.1f MB/s\n", static_cast<unsigned long long>(bytes), seconds,
              seconds > 0 ? bytes / seconds / 1e6 : 0.0);
  return failures == 0 ? 0 : 1;
}
