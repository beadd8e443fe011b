// The bound on the nested pass: an archive bomb stops long before the disk is full.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "unpacker/run_state.h"

inline constexpr unsigned long long default_byte_floor = 4ULL << 30;  // 4 GiB
inline constexpr unsigned long long default_byte_factor = 100;        // times the swept archives

// KELVO_LIMITS: "bytes=SIZE,archives=N" (either may be left out; SIZE may end in K, M or G,
// powers of 1024), each replacing its default. Fails with the message to print for anything
// else.
bool parse_limits(std::string_view text, NestingLimits* limits, std::string* err);

// What the nested pass may write in all: KELVO_LIMITS's bytes, else 100 times the swept
// directory's archives or 4 GiB, whichever is larger.
unsigned long long nested_byte_limit(const RunState& s);

// Whether one more nested archive may be unpacked: fewer bytes written by the nested pass than
// its bound, and fewer archives. When not, says so once (red) and counts the packed file kept.
bool nested_archive_allowed(Output& out, RunState& s);

// Our archivers read the bytes the nested pass may still write from this variable (a decimal
// count) and fail the member that would cross it. It is set for every program the nested pass
// starts, and for no other.
inline constexpr const char* write_limit_variable = "KELVO_WRITE_LIMIT";
// The status our archivers end with when that limit stopped them: the bound is reached.
inline constexpr int write_limit_status = 4;
void set_write_limit(Platform& host, const RunState& s);

// Counts what an archive's unpacking in a nested pass wrote into its directory.
void count_written(Platform& host, RunState& s, std::string_view directory);
