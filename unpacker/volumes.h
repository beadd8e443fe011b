// The volumes of a set that is unpacked from its first volume: removing or moving the packed
// file removes or moves every volume. ARJ sets are NAME.ARJ, NAME.A01, NAME.A02, ...; RAR sets
// NAME.RAR, NAME.R00, NAME.R01, ... or NAME.part1.rar, NAME.part2.rar, ..., whatever program
// unpacks them. A file is taken as a volume only when its own header says it is one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

struct VolumeSet {
  std::vector<std::string> later;  // the volumes after the first, in order, as named here
  bool complete = true;            // false when a volume that the set announces is missing
};

// The set whose first volume is the file name in directory (a DOS path; empty for the current
// directory); no later volumes when it is not the first volume of a set.
VolumeSet volume_set(DosFiles& files, std::string_view directory, std::string_view name);
