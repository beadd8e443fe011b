// ARC's and PAK's compression methods, one row each, by the number in the member's header.
// A stage is told the member's original size. A new method is one row.
#pragma once

#include <cstdint>

#include "archivers/kit/method_table.h"

using ArcMethods = MethodTable<uint8_t, MakeStage<uint64_t>>;
extern const ArcMethods arc_methods;
