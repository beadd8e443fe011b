// LZH members of our own making for the tests, which need headers no LHA program writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TestMember {
  std::string name;
  std::string data;  // the packed bytes, stored as they are
  std::string method = "-lh0-";
  int level = 2;          // 0, 1 or 2
  uint8_t os_id = 'U';    // levels 1 and 2
  std::string directory;  // a directory header, its components apart with 0xFF, when not empty
  std::optional<uint64_t> size;  // the original size; the data's own by default
  std::optional<uint16_t> crc;   // the data's CRC-16 by default
  std::optional<uint16_t> unix_mode;
  uint32_t time = 0x5A8B6000;           // DOS time (levels 0 and 1) or Unix time (level 2)
  bool sizes_64bit = false;             // level 2: the sizes in an extended header of their own
  std::vector<std::string> extensions;  // further extended headers: type, then data
};

// The member's header alone, for data written apart (a sparse file).
std::string test_member_header(const TestMember& member, uint64_t packed_size);

// The header and its data.
std::string test_member(const TestMember& member);

uint16_t test_crc16(const std::string& data, uint16_t crc = 0);
