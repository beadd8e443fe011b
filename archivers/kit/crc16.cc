#include "archivers/kit/crc16.h"

#include <array>
#include <cstring>

#include "archivers/kit/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

uint16_t crc16_tables(uint16_t crc, const uint8_t* data, size_t size) {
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

#if defined(__x86_64__)

// x^n mod the polynomial, not reflected: x^16 + x^15 + x^2 + 1.
constexpr uint64_t x_to_the(unsigned n) {
  uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x18005;
  }
  return r;
}

// Coefficient i at bit 63 - i: the order of the data's bits in a 64-bit lane.
constexpr uint64_t reflect64(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
  return r;
}

// Sixteen bytes at a time by carry-less multiplication. A block B with 16 bytes after it
// counts as B * x^128, which is B's first half times x^192 plus its second half times x^128,
// both taken mod the polynomial: a product of 80 bits that is added to the next block. The
// constants are one power lower because the multiplication of reflected lanes gives its
// product one place shifted. The last block and the bytes after it go through the tables.
[[gnu::target("pclmul,sse2")]] uint16_t crc16_folded(uint16_t crc, const uint8_t* data,
                                                     size_t size) {
  const __m128i k = _mm_set_epi64x(static_cast<long long>(reflect64(x_to_the(127))),
                                   static_cast<long long>(reflect64(x_to_the(191))));
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  // The CRC so far counts as added to the first two bytes.
  block = _mm_xor_si128(block, _mm_cvtsi32_si128(crc));
  data += 16;
  size -= 16;
  while (size >= 16) {
    __m128i high = _mm_clmulepi64_si128(block, k, 0x00);
    __m128i low = _mm_clmulepi64_si128(block, k, 0x11);
    block = _mm_xor_si128(_mm_xor_si128(high, low),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
    data += 16;
    size -= 16;
  }
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), block);
  return crc16_tables(crc16_tables(0, last, 16), data, size);
}

#endif

}  // namespace

uint16_t crc16(uint16_t crc, const uint8_t* data, size_t size) {
#if defined(__x86_64__)
  if (size >= 32 && cpu_multiplies_without_carry()) return crc16_folded(crc, data, size);
#endif
  return crc16_tables(crc, data, size);
}
