// The ZOO back end: the chain of directory entries of a ZOO archive and its members' data,
// stored (method 0), LZW (method 1) or lh5 (method 2).
#pragma once

#include "archivers/backend.h"

extern const ArchiveFormat zoo_format;
