// The RAR back end: archives of RAR 1.5 to 4.x and of RAR 5, behind a self-extracting stub or
// not, solid, encrypted with KELVO_PASSWORD, and volume sets read whole from their first
// volume.
#pragma once

#include <string>

#include "archivers/backend.h"

extern const ArchiveFormat rar_format;
