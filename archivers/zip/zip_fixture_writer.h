// Packers for PKZIP 1.x's methods, small and plain, and a ZIP around what they pack: for the
// tests and the benchmark, since no packer of these methods is at hand. Debian's unzip reads
// what shrink and implode give here; reduce, which nothing else reads, follows PKWARE's
// description of the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Method 1: LZW of 9 to 13 bits; a full table is partly cleared.
Bytes shrink_compress(const Bytes& data);
// Methods 2 to 5 (factor 1 to 4): runs back into a window of 512 << (factor - 1) bytes, then
// the follower sets.
Bytes reduce_compress(const Bytes& data, int factor);
// Method 6; flags as the ZIP header holds them: bit 1 for the 8K window, bit 2 for three trees.
Bytes implode_compress(const Bytes& data, uint16_t flags);

struct Pkzip1Member {
  std::string name;
  uint16_t method = 0;  // 0 stored, 1 shrink, 2 to 5 reduce, 6 implode
  uint16_t flags = 0;   // implode's window and tree bits
  Bytes data;
  bool bad_crc = false;  // the CRC stored for the member is wrong
};

// A ZIP holding each member packed with its method: local headers, the central directory and
// the end record.
Bytes make_pkzip1_archive(const std::vector<Pkzip1Member>& members);
