// Unpacking every archive that matches current_pattern, each into a directory of its own.
#pragma once

#include "platform/platform.h"
#include "unpacker/run_state.h"

// kind selects the command; entry is the external unpacker's number when kind is External.
[[nodiscard]] RunExit unpack_pattern(Platform& host, RunState& s, ArchiveKind kind, int entry);
