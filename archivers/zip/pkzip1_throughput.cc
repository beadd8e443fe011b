// pkzip1_throughput: decodes every member of a ZIP of PKZIP 1.x's methods with our stages and
// checks its CRC, writing nothing: the benchmark's side of `unzip -t`. It walks the local
// headers, as the archives zip_fixture_writer writes have no data descriptors.
#include <cstdio>
#include <string>

#include "archivers/kit/byte_source.h"
#include "archivers/kit/checked_member.h"
#include "archivers/kit/little_endian.h"
#include "archivers/zip/pkzip1_methods.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pkzip1_throughput FILE.ZIP\n");
    return 3;
  }
  std::string err;
  auto source = FileSource::open(argv[1], &err);
  if (!source) {
    std::fprintf(stderr, "pkzip1_throughput: %s\n", err.c_str());
    return 2;
  }
  static uint8_t buf[1 << 16];
  uint64_t at = 0;
  int failed = 0;
  for (;;) {
    uint8_t head[30];
    size_t got = 0;
    if (!source->seek(at, &err) || !source->read(head, sizeof head, &got, &err) ||
        got != sizeof head || get32(head) != 0x04034b50) {
      break;
    }
    const uint16_t flags = get16(head + 6);
    const uint16_t method = get16(head + 8);
    const uint32_t crc = get32(head + 14);
    const uint32_t packed = get32(head + 18);
    const uint32_t size = get32(head + 22);
    const uint64_t data_at = at + 30 + get16(head + 26) + get16(head + 28);
    at = data_at + packed;
    if (!source->seek(data_at, &err)) break;
    MemberInput in(*source, packed);
    std::unique_ptr<Stage> stage;
    if (method == 1) {
      stage = make_shrink_stage(in, size, &err);
    } else if (method >= 2 && method <= 5) {
      stage = make_reduce_stage(in, method - 1, size, &err);
    } else if (method == 6) {
      stage = make_implode_stage(in, flags, size, &err);
    } else {
      err = "method " + std::to_string(method) + " is not one of PKZIP 1.x's";
    }
    bool ok = stage != nullptr;
    if (ok) {
      CheckedMember member(in, std::move(stage), size, MemberCheck::crc32, crc);
      while ((ok = member.read(buf, sizeof buf, &got, &err)) && got > 0) {
      }
      if (ok) ok = member.verify(&err);
    }
    if (!ok) {
      std::fprintf(stderr, "pkzip1_throughput: member at %llu: %s\n",
                   static_cast<unsigned long long>(data_at), err.c_str());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
