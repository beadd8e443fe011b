// Writes ZOO archives for the tests and the benchmarks: stored and LZW members of our own
// packing, lh5 members from a stream that jlha packed, directory names, deleted entries and
// the damaged forms a reader must survive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZooFixtureMember {
  std::string name;       // longer than 12 characters: stored as the long name too
  std::string directory;  // "" for none
  unsigned method = 1;    // 0 stored, 1 LZW, 2 lh5 (needs packed)
  std::vector<uint8_t> data;
  std::optional<std::vector<uint8_t>> packed;  // the packed bytes as given, else made from data
  bool deleted = false;
  bool bad_crc = false;  // store a CRC that the data does not have
  enum class Next { follow, back, past_end };
  Next next = Next::follow;  // back: to the first entry, making a loop; past_end: beyond the file
  uint16_t dos_date = (14 << 9) | (6 << 5) | 15;  // 1994-06-15
  uint16_t dos_time = 12 << 11;                   // 12:00:00
};

// Packs data the way ZOO's method 1 reads it; *clears counts the table clears after the
// first one. Without clear_when_full a full table is kept to the end.
std::vector<uint8_t> zoo_lzw_compress(const std::vector<uint8_t>& data, unsigned* clears,
                                      bool clear_when_full = true);

std::vector<uint8_t> make_zoo_archive(const std::vector<ZooFixtureMember>& members);

// Packs data with jlha as an -lh5- member and returns that member's packed stream. Fails when
// jlha cannot run or chose another method (it stores data that does not shrink).
bool lh5_stream_from_jlha(const std::vector<uint8_t>& data, std::vector<uint8_t>* stream,
                          std::string* err);

// One member of a jlha archive with level 2 headers, as jlha packed it.
struct JlhaMember {
  std::string path;  // its directory and name, '/' between them
  bool lh5 = false;  // else stored (-lh0-), as jlha keeps data that does not shrink
  std::vector<uint8_t> packed;
};

// Every member of such an archive, in order. Fails for another header level or method, or an
// archive cut short.
bool read_jlha_members(const std::vector<uint8_t>& lzh, std::vector<JlhaMember>* members,
                       std::string* err);
