// ZIP's compression methods, one row each: the method's name and how its decoding stage is
// made. A new method is one row.
#pragma once

#include <cstdint>

#include "archivers/kit/method_table.h"
#include "archivers/zip/zip_directory.h"

using ZipMethods = MethodTable<uint16_t, MakeStage<ZipEntry>>;
extern const ZipMethods zip_methods;
