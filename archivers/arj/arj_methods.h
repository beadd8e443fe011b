// ARJ's compression methods, one row each, by the number in the member's header; only
// method 0 has a name. A stage is told the original size of the member's piece in this
// volume. A new method is one row.
#pragma once

#include <cstdint>

#include "archivers/kit/method_table.h"

using ArjMethods = MethodTable<uint8_t, MakeStage<uint64_t>>;
extern const ArjMethods arj_methods;
