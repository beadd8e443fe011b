// Program search as the DOS programs do it.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/environment.h"

// The name exactly as given (case ignored, no extension added), first in the current directory,
// then in each directory of PATH (split at ':') in order. On success *dos_path, when given,
// names the file found.
bool find_program(DosFiles& files, Environment& env, std::string_view name,
                  std::string* dos_path = nullptr);

// How the command interpreter finds a command word: a name with a directory part is that path
// (any regular file, so that running one the host cannot execute reports why); otherwise the
// current directory, then PATH, are searched for executable files: a name with an extension as
// given; a name without one with ".COM", ".EXE" and ".BAT" added in each directory in turn, and
// only when none of those exists anywhere, the bare name. A .BAT file need not be executable.
bool find_command(DosFiles& files, Environment& env, std::string_view name, std::string* dos_path);

// A batch file, read by the interpreter rather than run: a name ending in ".BAT", case ignored.
bool is_batch_file_name(std::string_view name);
