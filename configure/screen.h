// What every screen of the configuration program shares: the banner that heads it, writing
// its texts, and waiting for a key.
#pragma once

#include <span>
#include <string_view>

#include "common/colour.h"
#include "configure/cfg_run.h"

// Sets the text colour and writes the texts one after another.
void write_texts(Console& console, ColourNumber colour, std::span<const std::string_view> texts);
// Waits for one key: go on, or the end of the input.
Flow wait_for_key(Console& console);

// Clears the screen and writes the two banner lines; leaves colour 3 set.
void clear_with_banner(CfgRun& run);
