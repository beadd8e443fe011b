// LZH archives (LHarc, LHA), read through liblhasa: lh0, lh1, lh4 to lh7, lzs, lz4, lz5 and
// pm0 to pm2, each member's CRC-16 checked.
#pragma once

#include "archivers/backend.h"

extern const ArchiveFormat lzh_format;
