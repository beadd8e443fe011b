// The RAR back end: archives of RAR 1.5 to 4.x and of RAR 5, behind a self-extracting stub or
// not, solid, encrypted with KELVO_PASSWORD, and volume sets read whole from their first
// volume.
#pragma once

#include <string>

#include "archivers/backend.h"

extern const ArchiveFormat rar_format;

// The name of the volume that follows the one named name: NAME.part2.rar after NAME.part1.rar
// (new_numbering, as wide as the number was), NAME.r00 after NAME.rar, NAME.r01 after
// NAME.r00, NAME.s00 after NAME.r99.
std::string rar_next_volume_name(const std::string& name, bool new_numbering);
