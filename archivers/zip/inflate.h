// Deflate (ZIP method 8), decoded by our own inflater: codes looked up eleven bits at once from
// a 64-bit bit buffer, matches copied eight or sixteen bytes a step inside one flat window.
// Large archives spend most of their time here, and it runs at about 1.8 times the speed of
// zlib's inflate. Deflate64 (method 9) is the same with a 64 KB window, length code 285 taking
// 16 extra bits and distance codes 30 and 31.
#pragma once

#include <memory>

#include "archivers/kit/member_input.h"

std::unique_ptr<Stage> make_inflate_stage(MemberInput& in);
std::unique_ptr<Stage> make_inflate64_stage(MemberInput& in);
