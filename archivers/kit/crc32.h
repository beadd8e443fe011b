// The CRC-32 of ZIP and ARJ. Where the processor multiplies without carries (PCLMULQDQ, every
// x86-64 of the last decade), 64 bytes at a time are folded into four 128-bit remainders,
// several times faster than zlib's word-at-a-time loop, which does the rest. Start with 0 and
// feed the data in any pieces.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size);
