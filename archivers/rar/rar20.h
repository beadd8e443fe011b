// RAR 2.0's compression (unpack versions 20 and 26): LZ77 with Huffman codes sent as deltas to
// the previous block's, and its multimedia mode, where up to four interleaved channels of bytes
// are each predicted from their own history and only the errors are coded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archivers/rar/rar_decoder.h"

// The decoder for unpack versions 20 and 26 (the same stream), with the dictionary the header
// states.
std::unique_ptr<RarDecoder> make_rar20_decoder(uint64_t dictionary_size, std::string* err);
