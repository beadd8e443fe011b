// ARJ archives of our own making for the tests, which need headers arj never writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RawMember {
  std::string name;
  std::string data;
  uint8_t flags = 0;
  uint8_t file_type = 0;
  uint8_t host_os = 0;
  uint32_t stamp = 0;
  std::string extended;  // one extended header's bytes, when not empty
  uint8_t method = 0;    // the data is stored whatever the method says
};

// Stored members after a main header, and the end marker.
std::string raw_archive(const std::vector<RawMember>& members);

// Offsets of the header ids of an archive (main header, members, end marker), for tests that
// damage one member.
std::vector<size_t> header_offsets(const std::string& archive);
