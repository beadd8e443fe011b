// Decodes anything as shrunk, reduced or imploded data. The first byte chooses the method (and
// implode's flags), the next two give the member's size; the rest is the packed data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/kit/byte_source.h"
#include "archivers/kit/checked_member.h"
#include "archivers/zip/pkzip1_methods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned choice = data[0] % 9;
  const uint64_t member_size = data[1] | data[2] << 8;
  MemorySource source(data + 3, size - 3);
  MemberInput in(source, size - 3);
  std::string err;
  std::unique_ptr<Stage> stage;
  if (choice == 0) {
    stage = make_shrink_stage(in, member_size, &err);
  } else if (choice <= 4) {
    stage = make_reduce_stage(in, static_cast<int>(choice), member_size, &err);
  } else {
    stage = make_implode_stage(in, static_cast<uint16_t>((choice - 5) << 1), member_size, &err);
  }
  if (!stage) return 0;
  CheckedMember member(in, std::move(stage), member_size, MemberCheck::crc32, 0);
  uint8_t buf[4096];
  size_t got = 0;
  bool ok;
  while ((ok = member.read(buf, sizeof buf, &got, &err)) && got > 0) {
  }
  if (ok) (void)member.verify(&err);
  return 0;
}
