#include "archivers/rar/rar29_filters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "archivers/kit/crc32.h"
#include "archivers/kit/little_endian.h"
#include "archivers/rar/rar_audio.h"

namespace {

struct Fingerprint {
  uint32_t size;
  uint32_t crc;
  Rar3Filter filter;
};
constexpr Fingerprint kStandard[] = {
    {53, 0xad576887, Rar3Filter::e8},       {57, 0x3cd7e57e, Rar3Filter::e8e9},
    {120, 0x3769893f, Rar3Filter::itanium}, {29, 0x0e06077d, Rar3Filter::delta},
    {149, 0x1c2c5dc8, Rar3Filter::rgb},     {216, 0xbc85e701, Rar3Filter::audio},
};

uint32_t bundle_bits(const uint8_t* data, unsigned pos, unsigned count) {
  uint32_t v = get32(data + pos / 8) >> (pos % 8);
  return v & (0xffffffffu >> (32 - count));
}

void set_bundle_bits(uint8_t* data, uint32_t value, unsigned pos, unsigned count) {
  uint32_t mask = ~((0xffffffffu >> (32 - count)) << (pos % 8));
  value <<= pos % 8;
  for (unsigned i = 0; i < 4; ++i) {
    uint8_t& b = data[pos / 8 + i];
    b = static_cast<uint8_t>((b & mask) | value);
    mask = (mask >> 8) | 0xff000000;
    value >>= 8;
  }
}

// IA-64 bundles of 16 bytes: the 20-bit targets of the branch slots the template names, made
// absolute by the packer, back to relative (in bundles).
void itanium_branches(uint8_t* data, uint32_t size, uint32_t file_offset) {
  static constexpr uint8_t kSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (size < 21) return;
  uint32_t bundle = file_offset >> 4;
  for (uint32_t at = 0; at < size - 21; at += 16, ++bundle) {
    uint8_t* b = data + at;
    int kind = (b[0] & 0x1f) - 0x10;
    if (kind < 0) continue;
    uint8_t slots = kSlots[kind];
    for (unsigned slot = 0; slot < 3; ++slot) {
      if (!(slots & (1u << slot))) continue;
      unsigned start = slot * 41 + 5;
      if (bundle_bits(b, start + 37, 4) != 5) continue;
      uint32_t target = bundle_bits(b, start + 13, 20);
      set_bundle_bits(b, (target - bundle) & 0xfffff, start + 13, 20);
    }
  }
}

bool delta(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t channels) {
  if (channels == 0 || channels > 1024) return false;
  rar_delta_filter(in, out, size, channels);
  return true;
}

// 24-bit pixels, rows `width` bytes apart: each of the three colours predicted from its left,
// upper and upper-left neighbours (Paeth), then red and blue stored less green.
bool rgb(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t width_reg, uint32_t red_at) {
  uint32_t width = width_reg - 3;
  if (size < 3 || width > size || red_at > 2) return false;
  for (uint32_t c = 0; c < 3; ++c) {
    unsigned prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      unsigned predicted = prev;
      if (i >= width + 3) {
        unsigned up = out[i - width];
        unsigned up_left = out[i - width - 3];
        int pa = std::abs(static_cast<int>(up) - static_cast<int>(up_left));
        int pb = std::abs(static_cast<int>(prev) - static_cast<int>(up_left));
        int pc = std::abs(static_cast<int>(prev + up) - 2 * static_cast<int>(up_left));
        predicted = pa <= pb && pa <= pc ? prev : pb <= pc ? up : up_left;
      }
      prev = static_cast<uint8_t>(predicted - *in++);
      out[i] = static_cast<uint8_t>(prev);
    }
  }
  for (uint32_t i = red_at; i + 2 < size; i += 3) {
    uint8_t green = out[i + 1];
    out[i] = static_cast<uint8_t>(out[i] + green);
    out[i + 2] = static_cast<uint8_t>(out[i + 2] + green);
  }
  return true;
}

// Interleaved sound channels: each byte predicted from the last ones by three weights that
// follow whichever of them would have erred least; the stream holds the errors.
bool audio(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t channels) {
  if (channels == 0 || channels > 128) return false;
  for (uint32_t c = 0; c < channels; ++c) {
    unsigned prev_byte = 0;
    int prev_delta = 0;
    int d1 = 0, d2 = 0, d3 = 0;
    int k[3] = {};
    unsigned errors[7] = {};
    uint32_t count = 0;
    for (uint32_t i = c; i < size; i += channels, ++count) {
      d3 = d2;
      d2 = prev_delta - d1;
      d1 = prev_delta;
      unsigned predicted = 8 * prev_byte + static_cast<unsigned>(k[0] * d1 + k[1] * d2 + k[2] * d3);
      predicted = (predicted >> 3) & 0xff;
      unsigned error_byte = *in++;
      predicted = (predicted - error_byte) & 0xff;
      out[i] = static_cast<uint8_t>(predicted);
      prev_delta = static_cast<int8_t>(predicted - prev_byte);
      prev_byte = predicted;

      const int deltas[3] = {d1, d2, d3};
      add_audio_errors(errors, static_cast<int>(error_byte), deltas, 3);
      if ((count & 0x1f) == 0) adapt_audio_weights(errors, k, 3);
    }
  }
  return true;
}

}  // namespace

void rar_x86_filter(uint8_t* data, size_t size, uint32_t file_offset, bool jumps,
                    bool wrap_offset) {
  constexpr uint32_t kFileSize = 0x1000000;
  for (size_t at = 0; at + 4 < size;) {
    uint8_t op = data[at++];
    if (op != 0xe8 && !(jumps && op == 0xe9)) continue;
    uint32_t offset = static_cast<uint32_t>(at) + file_offset;
    if (wrap_offset) offset %= kFileSize;
    uint32_t address = get32(data + at);
    if (address & 0x80000000) {
      if (((address + offset) & 0x80000000) == 0) put32(data + at, address + kFileSize);
    } else if ((address - kFileSize) & 0x80000000) {
      put32(data + at, address - offset);
    }
    at += 4;
  }
}

void rar_delta_filter(const uint8_t* in, uint8_t* out, size_t size, uint32_t channels) {
  for (uint32_t c = 0; c < channels; ++c) {
    uint8_t prev = 0;
    for (size_t at = c; at < size; at += channels) {
      prev = static_cast<uint8_t>(prev - *in++);
      out[at] = prev;
    }
  }
}

std::optional<Rar3Filter> rar3_standard_filter(const uint8_t* code, size_t size) {
  if (size == 0) return std::nullopt;
  uint8_t sum = 0;
  for (size_t i = 1; i < size; ++i) sum ^= code[i];
  if (sum != code[0]) return std::nullopt;
  uint32_t crc = crc32_update(0, code, size);
  for (const Fingerprint& f : kStandard) {
    if (f.size == size && f.crc == crc) return f.filter;
  }
  return std::nullopt;
}

std::string rar3_filter_name(const uint8_t* code, size_t size) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08X", crc32_update(0, code, size));
  return "a filter program of " + std::to_string(size) + " bytes with CRC-32 " + crc;
}

void run_rar3_filter(Rar3Filter filter, const std::array<uint32_t, 7>& regs, uint32_t file_offset,
                     std::vector<uint8_t>* block, std::vector<uint8_t>* scratch) {
  uint32_t size = static_cast<uint32_t>(block->size());
  uint8_t* data = block->data();
  switch (filter) {
    case Rar3Filter::e8:
    case Rar3Filter::e8e9:
      rar_x86_filter(data, size, file_offset, filter == Rar3Filter::e8e9, false);
      return;
    case Rar3Filter::itanium:
      itanium_branches(data, size, file_offset);
      return;
    case Rar3Filter::delta:
    case Rar3Filter::rgb:
    case Rar3Filter::audio:
      break;
  }
  // These write a second buffer; their blocks and it share the filters' memory.
  if (size > kRar3FilterMemory / 2) return;
  scratch->resize(size);
  bool done = filter == Rar3Filter::delta ? delta(data, scratch->data(), size, regs[0])
              : filter == Rar3Filter::rgb ? rgb(data, scratch->data(), size, regs[0], regs[1])
                                          : audio(data, scratch->data(), size, regs[0]);
  if (done) std::swap(*block, *scratch);
}
