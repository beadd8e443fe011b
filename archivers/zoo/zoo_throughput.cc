// zoo_throughput: times the decoding of every member of a ZOO archive through our reader and
// of an LZH archive through liblhasa, for the benchmark that compares the two.
//
//   zoo_throughput ARCHIVE.ZOO ARCHIVE.LZH [ROUNDS]
#include <lha_input_stream.h>
#include <lha_reader.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archivers/kit/byte_source.h"
#include "archivers/zoo/zoo_reader.h"

namespace {

bool decode_zoo(const char* path, uint64_t* bytes, std::string* err) {
  auto source = FileSource::open(path, err);
  if (!source) return false;
  auto reader = zoo_format.open(*source, err);
  if (!reader) return false;
  std::vector<uint8_t> buf(64 * 1024);
  MemberInfo info;
  *bytes = 0;
  while (reader->next_member(&info, err)) {
    size_t got = 0;
    do {
      if (!reader->read_data(buf.data(), buf.size(), &got, err)) return false;
      *bytes += got;
    } while (got > 0);
    if (!reader->verify(err)) return false;
  }
  return err->empty();
}

bool decode_lzh(const char* path, uint64_t* bytes, std::string* err) {
  std::string name = path;
  LHAInputStream* stream = lha_input_stream_from(name.data());
  if (stream == nullptr) {
    *err = "cannot open the LZH archive";
    return false;
  }
  LHAReader* reader = lha_reader_new(stream);
  std::vector<uint8_t> buf(64 * 1024);
  *bytes = 0;
  while (lha_reader_next_file(reader) != nullptr) {
    size_t got;
    while ((got = lha_reader_read(reader, buf.data(), buf.size())) > 0) *bytes += got;
  }
  lha_reader_free(reader);
  lha_input_stream_free(stream);
  return true;
}

// The best of several rounds, in MB/s of unpacked data.
bool best_rate(bool (*decode)(const char*, uint64_t*, std::string*), const char* path, int rounds,
               double* rate, uint64_t* bytes, std::string* err) {
  double best = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!decode(path, bytes, err)) return false;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    double r = static_cast<double>(*bytes) / 1e6 / took.count();
    if (r > best) best = r;
  }
  *rate = best;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zoo_throughput ARCHIVE.ZOO ARCHIVE.LZH [ROUNDS]\n");
    return 3;
  }
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  double zoo_rate = 0, lzh_rate = 0;
  uint64_t zoo_bytes = 0, lzh_bytes = 0;
  std::string err;
  if (!best_rate(decode_zoo, argv[1], rounds, &zoo_rate, &zoo_bytes, &err) ||
      !best_rate(decode_lzh, argv[2], rounds, &lzh_rate, &lzh_bytes, &err)) {
    std::fprintf(stderr, "zoo_throughput: %s\n", err.c_str());
    return 2;
  }
  std::printf("ZOO %-28s %10llu bytes %8.1f MB/s\n", argv[1],
              static_cast<unsigned long long>(zoo_bytes), zoo_rate);
  std::printf("LZH %-28s %10llu bytes %8.1f MB/s\n", argv[2],
              static_cast<unsigned long long>(lzh_bytes), lzh_rate);
  std::printf("ZOO/LZH %.2f\n", zoo_rate / lzh_rate);
  return 0;
}
