#include "archivers/kit/crc32.h"

#include <zlib.h>

#include <algorithm>

#include "archivers/kit/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

uint32_t zlib_crc32(uint32_t crc, const uint8_t* data, size_t size) {
  // zlib counts in uInt.
  while (size > 0) {
    uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = static_cast<uint32_t>(::crc32(crc, data, n));
    data += n;
    size -= n;
  }
  return crc;
}

#if defined(__x86_64__)

// One 128-bit remainder moved forward over the distance its constant pair stands for:
// x^(d+32) and x^(d-32) modulo the polynomial, bit-reflected.
__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i x, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x00),
                       _mm_clmulepi64_si128(x, constants, 0x11));
}

// The CRC register (not inverted) after size bytes, size a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_folded(uint32_t state, const uint8_t* p,
                                                               size_t size) {
  const __m128i by_512 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i by_128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i by_64 = _mm_set_epi64x(0, 0x163cd6124);
  // The polynomial and its Barrett constant, floor(x^64 / P), both bit-reflected.
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  auto load = [](const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; p += 64, size -= 64) {
    x1 = _mm_xor_si128(fold(x1, by_512), load(p));
    x2 = _mm_xor_si128(fold(x2, by_512), load(p + 16));
    x3 = _mm_xor_si128(fold(x3, by_512), load(p + 32));
    x4 = _mm_xor_si128(fold(x4, by_512), load(p + 48));
  }
  x1 = _mm_xor_si128(fold(x1, by_128), x2);
  x1 = _mm_xor_si128(fold(x1, by_128), x3);
  x1 = _mm_xor_si128(fold(x1, by_128), x4);
  for (; size >= 16; p += 16, size -= 16) x1 = _mm_xor_si128(fold(x1, by_128), load(p));
  // 128 bits to 64, then to 32 with 32 zero bits appended, then the Barrett reduction.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by_128, 0x10));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x1, low32), by_64, 0x00));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
#if defined(__x86_64__)
  if (size >= 64 && cpu_multiplies_without_carry()) {
    const size_t folded = size & ~size_t{15};
    crc = ~crc32_folded(~crc, data, folded);
    data += folded;
    size -= folded;
  }
#endif
  return zlib_crc32(crc, data, size);
}
