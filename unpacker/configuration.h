// The configuration file next to the program: external unpackers and the virus scanner.
#pragma once

#include <string_view>

#include "platform/output.h"
#include "platform/platform.h"
#include "unpacker/run_state.h"

// Reads the configuration file into the tables; ends the run with 254 when it cannot be read.
[[nodiscard]] RunExit read_configuration(Platform& host, RunState& s);

// The reader's line handling over the file's bytes as stored: carriage returns dropped, Ctrl-Z
// ends the file, pieces of at most 59 characters, a last piece without a line feed not handled.
void apply_configuration_text(RunState& s, std::string_view file_bytes);

// Says once for each entry that cannot be used that it is not used.
void report_unused_entries(Output& out, RunState& s);
