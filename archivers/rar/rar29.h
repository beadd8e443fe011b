// RAR 3's compression (unpack versions 29 and 36, RAR 3.x and 4.x): LZ77 with Huffman codes
// over a window of up to 4 MB, blocks of PPMd (variant H) in between, and the standard filters
// that undo what the packer did to executables, tables, images and sound before packing them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archivers/rar/rar_decoder.h"

// The decoder for unpack versions 29 and 36 (the same stream), with the dictionary the header
// states.
std::unique_ptr<RarDecoder> make_rar29_decoder(uint64_t dictionary_size, std::string* err);
