// The dialogs that append to KELVO.CFG in the current directory: an external unpacker record,
// a virus scanner record, a comment line. Each opens the file for appending before it shows
// anything, closes it on every way out, and leaves the screen to the menu.
#pragma once

#include <cstddef>

#include "configure/cfg_run.h"

Flow install_external(CfgRun& run);
Flow install_scanner(CfgRun& run);
Flow insert_comment(CfgRun& run);

// The longest answer kept (the DOS answer buffer holds 80 characters with its terminator), and
// the longest comment text.
inline constexpr size_t answer_limit = 79;
inline constexpr size_t comment_limit = 78;
