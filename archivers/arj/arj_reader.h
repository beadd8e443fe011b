// The ARJ back end: archives made by ARJ 1.x to 3.x, methods 0 (stored) to 4 (fastest).
#pragma once

#include "archivers/backend.h"

extern const ArchiveFormat arj_format;
