// One member header of an LZH archive, levels 0 to 3, with its extended headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/backend.h"

struct LzhHeader {
  std::string method;  // "-lh5-"
  int level = 0;
  uint8_t os_id = 0;         // the writer's system: 'U' Unix, 'm' MacLHA, 'M' MS-DOS, 0 unknown
  std::string directory;     // with '/' after each component, as stored (0xFF turned into '/')
  std::string name;          // the file name, as stored
  uint64_t packed_size = 0;  // bytes of data after the header and its extended headers
  uint64_t size = 0;
  bool has_crc = true;  // CP/M's LHarc stores none
  uint16_t crc = 0;     // CRC-16 of the data
  bool has_dos_time = false;
  uint16_t dos_date = 0, dos_time = 0;
  bool has_unix_time = false;
  int64_t unix_time = 0;
  bool has_unix_mode = false;
  uint16_t unix_mode = 0;
  uint64_t data_offset = 0;  // where the data starts in the archive
};

enum class HeaderStatus {
  member,   // a header was read
  end,      // the end marker (a zero byte)
  no_end,   // the archive's end, where the end marker or a header should be
  damaged,  // *err says how
};

// Reads the header at `offset`.
HeaderStatus read_lzh_header(ByteSource& source, uint64_t offset, LzhHeader* header,
                             std::string* err);

// Whether the bytes at p (size of them available) start a plausible member header: a method
// name, a level of 0 to 3, and for levels 0 and 1 a matching checksum when the whole header
// is among the bytes.
bool looks_like_lzh_header(const uint8_t* p, size_t size);
