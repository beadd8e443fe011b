// RAR 1.5's compression (unpack version 15): LZ77 over a 64 KB window whose literals, match
// distances and the flags between them are sent as places in lists that adapt as they are used,
// the places in one of a few fixed prefix codes chosen by running averages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archivers/rar/rar_decoder.h"

// The decoder for unpack version 15, with the dictionary the header states.
std::unique_ptr<RarDecoder> make_rar15_decoder(uint64_t dictionary_size, std::string* err);
