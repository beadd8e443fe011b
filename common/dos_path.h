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

// A name can stand in a DOS command line unchanged: no control character (C0, DEL, or C1 as
// UTF-8), blank, nor any of " * + , / : ; < = > ? [ \ ] |, and bytes above 127 only as valid
// UTF-8 (a stray byte could act as an 8-bit control on a terminal). Long names are allowed. Other
// names are seen through a short alias (platform/short_alias.h).
bool dos_name_can_be_carried(std::string_view name);

// The length of the valid UTF-8 sequence that starts at text[at] (1 for ASCII), 0 when the
// bytes there are not valid UTF-8.
size_t dos_utf8_length(std::string_view text, size_t at);

// The name with every control character (C0, DEL, C1) and every byte that is not UTF-8 shown
// as "?", for messages.
std::string dos_printable_name(std::string_view name);

// ASCII case-insensitive equality, as DOS compares names.
bool dos_names_equal(std::string_view a, std::string_view b);
