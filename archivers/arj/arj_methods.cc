#include "archivers/arj/arj_methods.h"

#include "archivers/arj/arj_decode.h"
#include "archivers/kit/static_huffman.h"
#include "archivers/kit/stored_stage.h"

namespace {

// Methods 1 to 3 are LHA's -lh7- stream, whose window reaches 64K back.
constexpr StaticHuffmanParams kArjParams = {17, 5, 16, 0};

std::unique_ptr<Stage> make_stored(MemberInput& in, const uint64_t&, std::string*) {
  return std::make_unique<StoredStage>(in);
}

std::unique_ptr<Stage> make_static_huffman(MemberInput& in, const uint64_t& size, std::string*) {
  return make_static_huffman_stage(in, kArjParams, size);
}

std::unique_ptr<Stage> make_fastest(MemberInput& in, const uint64_t& size, std::string*) {
  return make_fastest_stage(in, size);
}

const ArjMethods::Row kMethods[] = {
    {0, "stored", make_stored},        {1, nullptr, make_static_huffman},
    {2, nullptr, make_static_huffman}, {3, nullptr, make_static_huffman},
    {4, nullptr, make_fastest},
};

}  // namespace

constexpr ArjMethods arj_methods(kMethods);
