// The run driver: the course of one run of the unpacker, its report and its exits.
#pragma once

#include <string>
#include <vector>

#include "platform/output.h"
#include "platform/platform.h"
#include "unpacker/run_state.h"

// One run of the unpacker; args are the command-line arguments after the program name. Gives
// the exit code; standard output is flushed and colour 7 selected before it returns.
int run_kelvo(Platform& host, const std::vector<std::string>& args);

// Prints the syntax screen; the run ends with 255.
[[nodiscard]] RunExit show_syntax(Output& out);
