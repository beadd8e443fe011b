// ZIP archives, read through libarchive: stored and deflated members.
#pragma once

#include "archivers/backend.h"

extern const ArchiveFormat zip_format;
