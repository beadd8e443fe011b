// RAR 5's compression (and RAR 7's, with its larger dictionaries and more distance codes):
// LZ with Huffman codes in blocks, and the filters delta, E8, E8E9 and ARM, each named by its
// standard code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archivers/rar/rar_decoder.h"

// The largest dictionary we give a window: RAR 5's own limit.
constexpr uint64_t kRar5MaxDictionary = uint64_t{4} << 30;

// Whether a member whose header states this dictionary is one we read; false with *err saying
// why not.
bool rar5_dictionary_fits(uint64_t dictionary_size, std::string* err);

// The decoders of versions 50 and 70: nullptr with *err for a dictionary over the limit or a
// window that cannot be had. RAR 7's stream has more distance codes than RAR 5's.
std::unique_ptr<RarDecoder> make_rar5_decoder(uint64_t dictionary_size, std::string* err);
std::unique_ptr<RarDecoder> make_rar7_decoder(uint64_t dictionary_size, std::string* err);
