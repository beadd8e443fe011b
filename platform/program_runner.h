// Starting an outside program for the command interpreter: one at a time and waited for, or
// several at once, each with its output held.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output.h"

struct ProgramRun {
  std::string program;            // DOS path of the program file
  std::vector<std::string> args;  // the words after the command word, drive words as host paths
  std::string command_line;       // the whole line as the interpreter received it (CMDLINE)
  std::string input;              // DOS path for "<", "NUL" for the null device, empty for none
  std::string output;             // DOS path for ">" or ">>", "NUL", empty for none
  bool append_output = false;     // ">>"
  // Variables set for the program over the host's environment; nullopt takes one away.
  std::map<std::string, std::optional<std::string>> variables;
  // The directory the program starts in (DOS path); empty for the caller's current directory.
  std::string directory;
  // Where a program started without waiting writes: a held output; nullptr for the caller's own
  // streams.
  HeldOutput* held = nullptr;
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs the program to its end and gives its exit status; 126 when it cannot be executed.
  virtual int run(const ProgramRun& run, std::string* err) = 0;
  // Whether the user interrupted the run (SIGINT or SIGTERM), during a program or between.
  virtual bool interrupted() = 0;
  // Starts the program without waiting and gives its job number (0 or more); -1 when it could
  // not be started, with *status what run would have given and *err what it would have said.
  virtual int start(const ProgramRun& run, int* status, std::string* err) = 0;
  // Waits until one of the programs started ends and gives its job number, its exit status in
  // *status; -1 when none is running.
  virtual int wait_any(int* status) = 0;
};
