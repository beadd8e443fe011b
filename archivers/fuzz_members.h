// What a fuzz target does with an opened archive: every member read as an extraction would.
#pragma once

#include <cstdint>
#include <string>

#include "archivers/backend.h"

// Sizes come from the archive: a member stops after limit bytes so that one input stays quick;
// one read to its end is checked.
inline void read_members(ArchiveReader& reader, uint64_t limit) {
  MemberInfo info;
  std::string err;
  static uint8_t buf[16 * 1024];
  while (reader.next_member(&info, &err)) {
    uint64_t total = 0;
    size_t got = 0;
    while (total < limit && reader.read_data(buf, sizeof buf, &got, &err) && got > 0) {
      total += got;
    }
    if (got == 0) (void)reader.verify(&err);
  }
}
