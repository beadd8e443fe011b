// ARC archives, and PAK archives, which are ARC archives with two more methods.
#pragma once

#include "archivers/backend.h"

extern const ArchiveFormat arc_format;
