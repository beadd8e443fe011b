// McAfee's ScanV over the whole tree, once, before the report.
#pragma once

#include "platform/platform.h"
#include "unpacker/run_state.h"

[[nodiscard]] RunExit run_scanv(Platform& host);
