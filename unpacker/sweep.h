// The sweep over the search patterns of one directory, and the nested pass into an archive
// directory.
#pragma once

#include "platform/platform.h"
#include "unpacker/run_state.h"

// Configured external unpackers from the last to the first, then the selected built-in kinds
// in the order of their table (Zip, Arc, Arj, Pak, Zoo, Lzh); each pattern goes to
// unpack_pattern.
[[nodiscard]] RunExit sweep_patterns(Platform& host, RunState& s);

// Sweeps archive_directory for archives packed inside, deleting each one it unpacks there.
[[nodiscard]] RunExit nested_pass(Platform& host, RunState& s);
