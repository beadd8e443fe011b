// The menu loop, the banner that heads every screen, the help screen, and the writing and
// waiting the dialogs share.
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
// Clears the screen, writes the banner and the help text, and waits for one key.
Flow show_cfg_help(CfgRun& run);
// The program's course: the menu until ESC or the end of the input. Gives the exit code, 0.
int menu_loop(CfgRun& run);
