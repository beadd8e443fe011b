// DOS paths on a POSIX host: one drive, C:, rooted at the host's "/". These are pure text rules;
// resolving names against what exists (case ignored) is the file services' job.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// "C:\home\ann" -> "/home/ann"; "\x" is on drive C:; a relative path (also "C:rel") is taken
// relative to host_cwd (an absolute host path); "." and ".." are resolved by their text. Any other
// drive letter fails with "No such device". Letter case is kept as written.
bool dos_to_host_path(std::string_view dos_path, std::string_view host_cwd, std::string* host_path,
                      std::string* err);

// "/home/ann/dl" -> "C:\home\ann\dl"; "/" -> "C:\".
std::string host_to_dos_path(std::string_view host_path);

// Where the last component of a DOS path starts: just after its last "\", "/" or ":", 0 when
// it has none. What comes before is the directory part, "C:\" and "C:" kept whole.
size_t dos_name_start(std::string_view path);

// MS-DOS wildcard matching: pattern and name are split at their last dot into base and
// extension, matched apart; "*" matches the rest of its part, "?" one character or the end of
// the part; ASCII case is ignored.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

// A name can stand in a DOS command line unchanged: no control character, blank, nor any of
// " * + , / : ; < = > ? [ \ ] |. Bytes above 127 and long names are allowed.
bool dos_name_can_be_carried(std::string_view name);

// The name with every non-printable byte shown as "?", for messages.
std::string dos_printable_name(std::string_view name);

// ASCII case-insensitive equality, as DOS compares names.
bool dos_names_equal(std::string_view a, std::string_view b);
