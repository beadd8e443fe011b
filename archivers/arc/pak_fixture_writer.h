// Writes PAK archives for the tests, the fuzz seeds and the benchmark: ARC's headers around
// members stored or crushed. PAK is a DOS program and nothing in Debian packs crushed data;
// unar reads what this makes, so it can judge it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// ARC's run-length layer: a run of 3 to 255 bytes as the byte, 0x90 and the count; the byte
// 0x90 as 0x90 0.
std::vector<uint8_t> rle90_pack(const std::vector<uint8_t>& data);

// What packing did with the string table, so that a test can tell it was all exercised.
struct CrushCounts {
  bool filled = false;    // every place of the table was taken
  unsigned replaced = 0;  // strings put in the place of others
  unsigned switches = 0;  // changes between flagged and plain codes
  unsigned widest = 0;    // the widest code written, in bits
};

// The crushed stream of data (without the run-length layer): the longest string of the
// table at each step. false when the table would change a string while it is sent.
bool crush_compress(const std::vector<uint8_t>& data, std::vector<uint8_t>* packed,
                    CrushCounts* counts, std::string* err);

struct PakFixtureMember {
  std::string name;     // up to 12 characters
  uint8_t method = 10;  // 2 stored, 10 crushed; any with packed
  std::vector<uint8_t> data;
  std::optional<std::vector<uint8_t>> packed;  // the packed bytes as given, else made from data
  bool bad_crc = false;                        // the CRC stored for the member is wrong
};

// The archive: each member's header and packed data, then the end marker.
bool make_pak_archive(const std::vector<PakFixtureMember>& members, std::vector<uint8_t>* archive,
                      std::string* err);
