// Starting an outside program for the command interpreter.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
  std::string program;            // DOS path of the program file
  std::vector<std::string> args;  // the words after the command word, drive words as host paths
  std::string command_line;       // the whole line as the interpreter received it (CMDLINE)
  std::string input;              // DOS path for "<", "NUL" for the null device, empty for none
  std::string output;             // DOS path for ">" or ">>", "NUL", empty for none
  bool append_output = false;     // ">>"
  // Variables set for the program over the host's environment; nullopt takes one away.
  std::map<std::string, std::optional<std::string>> variables;
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs the program to its end and gives its exit status; 126 when it cannot be executed.
  virtual int run(const ProgramRun& run, std::string* err) = 0;
  // Whether the user interrupted the run (SIGINT or SIGTERM), during a program or between.
  virtual bool interrupted() = 0;
};
