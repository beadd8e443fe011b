#include "archivers/arc/arc_methods.h"

#include "archivers/arc/arc_decoders.h"
#include "archivers/arc/pak_crushed.h"
#include "archivers/arc/pak_distilled.h"
#include "archivers/kit/lzw.h"
#include "archivers/kit/stored_stage.h"

namespace {

template <typename S>
std::unique_ptr<Stage> make(MemberInput& in, const uint64_t&, std::string*) {
  return std::make_unique<S>(in);
}

template <typename S>
std::unique_ptr<Stage> make_runs(MemberInput& in, const uint64_t&, std::string*) {
  return std::make_unique<RleStage>(std::make_unique<S>(in));
}

std::unique_ptr<Stage> make_crunched(MemberInput& in, const uint64_t&, std::string*) {
  return std::make_unique<CrunchStage>(in, false);
}

std::unique_ptr<Stage> make_crunched_runs(MemberInput& in, const uint64_t&, std::string*) {
  return std::make_unique<RleStage>(std::make_unique<CrunchStage>(in, false));
}

std::unique_ptr<Stage> make_crunched_new_hash(MemberInput& in, const uint64_t&, std::string*) {
  return std::make_unique<RleStage>(std::make_unique<CrunchStage>(in, true));
}

std::unique_ptr<Stage> make_crunched_lzw(MemberInput& in, const uint64_t&, std::string*) {
  return std::make_unique<RleStage>(std::make_unique<LzwStage>(in, LzwDialect::arc_crunch));
}

std::unique_ptr<Stage> make_squashed(MemberInput& in, const uint64_t&, std::string*) {
  return std::make_unique<LzwStage>(in, LzwDialect::arc_squash);
}

// Debian's arc writes no end code after squeezed data: what the padding of the last byte
// decodes to is cut off by the checked member, at the member's size.
const ArcMethods::Row kMethods[] = {
    {1, "stored", make<StoredStage>},        {2, "stored", make<StoredStage>},
    {3, "packed", make_runs<StoredStage>},   {4, "squeezed", make_runs<SqueezeStage>},
    {5, "crunched", make_crunched},          {6, "crunched", make_crunched_runs},
    {7, "crunched", make_crunched_new_hash}, {8, "crunched", make_crunched_lzw},
    {9, "squashed", make_squashed},          {10, "crushed", make_runs<CrushedStage>},
    {11, "distilled", make<DistilledStage>},
};

}  // namespace

constexpr ArcMethods arc_methods(kMethods);
