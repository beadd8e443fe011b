// The little-endian numbers of the DOS archive headers.
#pragma once

#include <cstdint>

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t{get32(p + 4)} << 32; }

inline void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// v appended to out, a std::string or a std::vector<uint8_t>, as the headers hold it: for the
// writers of the tests' archives.
template <typename Bytes>
void append16(Bytes* out, uint32_t v) {
  out->push_back(static_cast<typename Bytes::value_type>(v & 0xFF));
  out->push_back(static_cast<typename Bytes::value_type>(v >> 8 & 0xFF));
}

template <typename Bytes>
void append32(Bytes* out, uint32_t v) {
  append16(out, v & 0xFFFF);
  append16(out, v >> 16);
}
