// Option words: one command-line argument beginning with "-" or "/", or the KELVO value.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "unpacker/run_state.h"

// Applies one option word (its first character is passed over) to the settings. Ends the run
// with 255 when help is asked for or an exclusive list holds <, > or |, or with 254 when F
// cannot open the configuration file.
[[nodiscard]] RunExit parse_option_word(Platform& host, RunState& s, std::string_view word);
