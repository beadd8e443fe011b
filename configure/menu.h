// The menu loop and the help screen.
#pragma once

#include "configure/cfg_run.h"

// Clears the screen, writes the banner and the help text, and waits for one key.
Flow show_cfg_help(CfgRun& run);
// The program's course: the menu until ESC or the end of the input. Gives the exit code, 0.
int menu_loop(CfgRun& run);
