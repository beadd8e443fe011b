// arc_extract ARCHIVE [-p]: decodes every member and checks its CRC; with -p the data goes to
// standard output, otherwise nowhere. Exit status 0 when every member was sound.
#include <cstdio>
#include <cstring>
#include <string>

#include "archivers/arc/arc_reader.h"
#include "archivers/kit/byte_source.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: arc_extract ARCHIVE [-p]\n");
    return 3;
  }
  const bool print = argc > 2 && std::strcmp(argv[2], "-p") == 0;
  std::string err;
  auto source = FileSource::open(argv[1], &err);
  if (!source) {
    std::fprintf(stderr, "arc_extract: %s\n", err.c_str());
    return 2;
  }
  auto reader = arc_format.open(*source, &err);
  if (!reader) {
    std::fprintf(stderr, "arc_extract: %s\n", err.c_str());
    return 2;
  }
  static uint8_t buf[1 << 16];
  MemberInfo info;
  int status = 0;
  while (reader->next_member(&info, &err)) {
    size_t got = 0;
    bool ok;
    while ((ok = reader->read_data(buf, sizeof(buf), &got, &err)) && got > 0) {
      if (print) std::fwrite(buf, 1, got, stdout);
    }
    if (!ok || !reader->verify(&err)) {
      std::fprintf(stderr, "arc_extract: %s: %s\n", info.path.c_str(), err.c_str());
      status = 1;
    }
  }
  if (!err.empty()) {
    std::fprintf(stderr, "arc_extract: %s\n", err.c_str());
    return 2;
  }
  return status;
}
