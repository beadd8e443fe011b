// The configuration file next to the program: external unpackers and the virus scanner.
#pragma once

#include <string>
#include <string_view>

#include "platform/output.h"
#include "platform/platform.h"
#include "unpacker/run_state.h"

// Reads the configuration file into the tables: the one beside the program file, or where none
// lies there $XDG_CONFIG_HOME/kelvo/KELVO.CFG (~/.config/kelvo/ by default), then
// /etc/kelvo/KELVO.CFG. Ends the run with 254 when none can be read, naming on the error stream
// each path tried.
[[nodiscard]] RunExit read_configuration(Platform& host, RunState& s);

// A piece being read, carried from one block of the file to the next.
struct ConfigurationPiece {
  std::string text;
};

// Handles the next block of the file's bytes; false once a Ctrl-Z has ended the file.
bool apply_configuration_bytes(RunState& s, ConfigurationPiece* piece, std::string_view bytes);

// The reader's line handling over the file's bytes as stored: carriage returns dropped, Ctrl-Z
// ends the file, pieces of at most 59 characters, a last piece without a line feed not handled.
void apply_configuration_text(RunState& s, std::string_view file_bytes);

// Says once for each entry that cannot be used that it is not used; past 100 such messages in
// one reading, how many more there were.
void report_unused_entries(Output& out, RunState& s);
