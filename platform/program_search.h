// Program search as the DOS programs do it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_files.h"
#include "platform/environment.h"

// Programs come only from where the user put them: the current directory is searched only
// when search_current is set (the directory the user started in, never one the run made), and
// there only for files with an execute bit, batch files included; then each absolute directory
// of PATH (split at ':'), in order; a relative entry of PATH is never searched; last the
// directory of the running program (Environment::own_path), where its archivers lie beside it.

// The name exactly as given (case ignored, no extension added), in the directories above. On
// success *dos_path, when given, names the file found.
bool find_program(DosFiles& files, Environment& env, std::string_view name, bool search_current,
                  std::string* dos_path = nullptr);

// How the command interpreter finds a command word: a name with a directory part is that path
// (any regular file, so that running one the host cannot execute reports why); otherwise the
// directories above are searched for executable files: a name with an extension as given; a
// name without one with ".COM", ".EXE" and ".BAT" added in each directory in turn, and only when
// none of those exists anywhere, the bare name. A .BAT file on PATH need not be executable.
// current, when given, is the DOS path of the directory that stands for the current one (a
// command run as if there).
bool find_command(DosFiles& files, Environment& env, std::string_view name, bool search_current,
                  std::string* dos_path, std::string_view current = {});

// find_command for a whole run: each name is looked up once, and again only when a directory it
// was searched in has changed (an entry added or removed: its identity or time differs), PATH
// has, or the caller said that a file of one of its names was made or removed.
class CommandCache {
 public:
  bool find(DosFiles& files, Environment& env, std::string_view name, bool search_current,
            std::string* dos_path, std::string_view current = {});
  // A file at dos_path was made or removed; a wildcard forgets everything.
  void forget(std::string_view dos_path);

 private:
  struct Entry {
    std::string name;
    bool search_current = false;
    std::string current;
    std::string path_variable;
    std::vector<std::pair<std::string, FileIdentity>> directories;  // missing ones: all zero
    bool found = false;
    std::string program;
  };
  std::vector<Entry> entries_;
};

// Whether the program file at dos_path is our own archivers' program: the same file (a link
// followed) as the kelvo-archivers installed beside the running program, not merely one of the
// archivers' names. Those read the archives they are given and only ever add new files.
bool is_own_archiver(DosFiles& files, Environment& env, std::string_view dos_path);

// A batch file, read by the interpreter rather than run: a name ending in ".BAT", case ignored.
bool is_batch_file_name(std::string_view name);
