// Unpacking every archive that matches current_pattern, each into a directory of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "unpacker/archive.h"
#include "unpacker/run_state.h"

// kind selects the command; entry is the external unpacker's number when kind is External.
[[nodiscard]] RunExit unpack_pattern(Platform& host, RunState& s, ArchiveKind kind, int entry);

// For several archives at once (jobs.h).

// The listing of a pattern in directory (empty for the current directory), less what the
// pattern does not handle there; false, with *err, when the directory cannot be listed.
bool take_listing(Platform& host, const RunState& s, std::string_view pattern,
                  std::string_view directory, DosListing* listing, std::string* err);
// An archive of a built-in kind in path, begun ahead of the sweep: prepared, and when its
// archiver is our own, unpacked up to the start of that archiver; its screen held. nullptr when
// no screen can be held. *alone when its program is another's, which runs only in its turn.
std::unique_ptr<Archive> begin_ahead_archive(Platform& host, RunState& s, ArchiveKind kind,
                                             const std::string& path, std::string_view name,
                                             bool* alone);
// The run ends before the sweep was at an archive begun ahead: what it held is written out, and
// its packed file stays.
void abandon_ahead_archive(Platform& host, RunState& s, Archive& a, RunExit exit);
// Whether every program a nested pass could start is one of our own archivers (path: the
// directory swept).
bool nested_passes_run_only_ours(Platform& host, const RunState& s, const std::string& path);
