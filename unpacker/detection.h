// Which of the six archivers can be started from here.
#pragma once

#include "platform/platform.h"
#include "unpacker/run_state.h"

// Sets tool_presence and first_screen and prints the ready and cannot-find lines.
void detect_unpackers(Platform& host, RunState& s);
