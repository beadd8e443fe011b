// The one program behind every DOS archiver name: the applet is chosen by the name it was
// started under.
#pragma once

#include <span>
#include <string_view>

#include "archivers/front_ends/command_line.h"

// One row per program: all that is said of it in one place.
struct Applet {
  const char* name;  // the DOS name without its extension
  // How an archiver's command line reads into its job; nullptr for a program that is no
  // archiver and has a main of its own.
  LineReader read_line;
  int (*main)(const Args& args, const char* usage, TextOut& out, TextOut& err);
  const char* description;  // its line in the list of programs
  const char* usage;        // shown after a command line it cannot read
};

std::span<const Applet> applets();

// The applet of a program name: its base name with the extension dropped, case ignored
// ("/usr/bin/PKUNZIP.EXE", "pkxarc.com"), or nullptr.
const Applet* find_applet(std::string_view program);

// Runs the applet argv0 names, or, when started as kelvo-archivers, the one the first argument
// names. An unknown name lists the applets on err and gives 127.
int run_applet(std::string_view argv0, const Args& args, TextOut& out, TextOut& err);
