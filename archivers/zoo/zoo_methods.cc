#include "archivers/zoo/zoo_methods.h"

#include "archivers/kit/lzw.h"
#include "archivers/kit/static_huffman.h"
#include "archivers/kit/stored_stage.h"

namespace {

std::unique_ptr<Stage> make_stored(MemberInput& in, const uint64_t&, std::string*) {
  return std::make_unique<StoredStage>(in);
}

std::unique_ptr<Stage> make_lzw(MemberInput& in, const uint64_t&, std::string*) {
  return std::make_unique<LzwStage>(in, LzwDialect::zoo);
}

std::unique_ptr<Stage> make_lh5(MemberInput& in, const uint64_t& size, std::string*) {
  return make_static_huffman_stage(in, kLh5Params, size);
}

const ZooMethods::Row kMethods[] = {
    {0, "stored", make_stored},
    {1, "LZW", make_lzw},
    {2, "-lh5-", make_lh5},
};

}  // namespace

constexpr ZooMethods zoo_methods(kMethods);
