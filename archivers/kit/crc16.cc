#include "archivers/kit/crc16.h"

#include <array>

namespace {

// Sixteen tables: table[k][b] is the CRC of byte b followed by k zero bytes, so sixteen bytes
// are taken per step.
using Tables = std::array<std::array<uint16_t, 256>, 16>;

constexpr Tables make_tables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    t[0][i] = crc;
  }
  for (unsigned k = 1; k < 16; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    }
  }
  return t;
}

constexpr Tables tables = make_tables();

}  // namespace

uint16_t crc16(uint16_t crc, const uint8_t* data, size_t size) {
  while (size >= 16) {
    crc = static_cast<uint16_t>(
        tables[15][(data[0] ^ crc) & 0xFF] ^ tables[14][(data[1] ^ (crc >> 8)) & 0xFF] ^
        tables[13][data[2]] ^ tables[12][data[3]] ^ tables[11][data[4]] ^ tables[10][data[5]] ^
        tables[9][data[6]] ^ tables[8][data[7]] ^ tables[7][data[8]] ^ tables[6][data[9]] ^
        tables[5][data[10]] ^ tables[4][data[11]] ^ tables[3][data[12]] ^ tables[2][data[13]] ^
        tables[1][data[14]] ^ tables[0][data[15]]);
    data += 16;
    size -= 16;
  }
  for (size_t i = 0; i < size; ++i) {
    crc = static_cast<uint16_t>((crc >> 8) ^ tables[0][(crc ^ data[i]) & 0xFF]);
  }
  return crc;
}
