// RAR 3's filters: a block of the output is filtered once it is decoded. The stream carries each
// filter as a program for a virtual machine, but RAR's archivers only ever write six standard
// ones, which we recognise by their code's length and CRC-32 and run as native code. Any other
// program is refused: no code from an archive is ever run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class Rar3Filter { e8, e8e9, itanium, delta, rgb, audio };

// The filters' memory: no block is longer.
constexpr uint32_t kRar3FilterMemory = 0x40000;

// The standard filter that this program is, or nothing. Its first byte is a checksum (the
// exclusive or of the others), then its length and CRC-32 tell it.
std::optional<Rar3Filter> rar3_standard_filter(const uint8_t* code, size_t size);

// How an unknown program is named in a message: its length and CRC-32.
std::string rar3_filter_name(const uint8_t* code, size_t size);

// Filters the block in place (its bytes swapped with scratch where the filter needs a second
// buffer). regs are the program's registers 0 to 6 as the stream set them; file_offset is where
// the block starts in the member's output. Parameters a filter cannot take leave the block as it
// is, as RAR's own extractor leaves it. The block is at most kRar3FilterMemory bytes.
void run_rar3_filter(Rar3Filter filter, const std::array<uint32_t, 7>& regs, uint32_t file_offset,
                     std::vector<uint8_t>* block, std::vector<uint8_t>* scratch);

// The filters RAR 5 shares with these. x86 call addresses (and with jumps, those of E9 jumps)
// that the packer made absolute, back to relative, in a file taken as 16 MB; RAR 5 takes the
// block's offset in the file modulo that size (wrap_offset), RAR 3 does not.
void rar_x86_filter(uint8_t* data, size_t size, uint32_t file_offset, bool jumps, bool wrap_offset);
// The channels of interleaved data, each stored as the differences of its bytes, one after the
// other: size bytes from in to out.
void rar_delta_filter(const uint8_t* in, uint8_t* out, size_t size, uint32_t channels);
