// McAfee's ScanV over the whole tree, once, before the report.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "unpacker/run_state.h"

// A scanner's status other than 0 is kept in scan_failures for the lines after the report.
[[nodiscard]] RunExit run_scanv(Platform& host, RunState& s);

// The line after the report for a scanner (ScanV or the configured one) that gave status over
// directory; its meaning as ClamAV's scanner, which SCAN.EXE runs, gives it.
std::string scan_failure_line(std::string_view scanner, std::string_view directory, int status);
