// The DOS command interpreter, in the program's own process, so that CD changes the caller's
// current directory as it does on MS-DOS. Nothing is ever handed to /bin/sh.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/output.h"
#include "platform/program_runner.h"
#include "platform/program_search.h"

// One command line split into words and redirections.
struct SplitCommand {
  std::vector<std::string> words;  // the command word first
  std::string rest;                // what follows the command word, redirections left out
  std::string input;               // "< FILE"
  std::string output;              // "> FILE" or ">> FILE"
  bool append_output = false;
};

// Words are separated by blanks, tabs and line ends; "> F", ">> F", "< F" redirect, with or
// without a blank after the sign. A "|" is refused, as is a sign with no file after it.
bool split_command(std::string_view line, SplitCommand* command, std::string* err);

// Variables set for a program: a value, or nullopt to take one away.
using ProgramVariables = std::map<std::string, std::optional<std::string>>;

class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;
  // Runs one DOS command line and gives its result: the program's exit status; 0 or 1 for an
  // internal command; 127 with "Bad command or file name" when no program is found.
  virtual int run(std::string_view command_line) = 0;
  // Runs copy_command, a COPY, whose target the one command line reader_command, run next in
  // reader_directory, reads before the caller deletes the target. When that command starts our
  // own archiver (is_own_archiver) with nothing redirected, the target shares the source's data
  // (DosFiles::share_file); otherwise the COPY is as run() makes it. The command line is the
  // same either way. What it says goes to output when given (its paths are then whole ones).
  virtual int run_copy_for_reader(std::string_view copy_command, std::string_view reader_command,
                                  std::string_view reader_directory, Output* output = nullptr) = 0;
  // Whether the user interrupted the run; the caller then stops and keeps what is not done.
  virtual bool interrupted() = 0;
  // A variable of every program started from now on: set to value, or taken away from the
  // environment the programs get when value is nullopt.
  virtual void set_variable(const std::string& name, std::optional<std::string> value) = 0;

  // Several commands at once. Only a command line that starts one of our own archivers
  // (is_own_archiver) and does nothing else (no redirection, no batch file, no
  // relative word that could name a file by its short alias) can be started without waiting:
  // as if run in directory (a DOS path) rather than in the current directory, what it writes
  // held in held, or written to the interpreter's own streams when held is nullptr. can_start
  // says whether the command is such a one now; an empty directory stands for any directory but
  // the one the interpreter's programs may come from.
  virtual bool can_start(std::string_view command_line, const std::string& directory) = 0;
  // Starts such a command, with variables set over those of set_variable; gives its job number,
  // or -1 with *status when it could not (what run would have said is on held's error stream).
  virtual int start(std::string_view command_line, const std::string& directory, HeldOutput* held,
                    const ProgramVariables& variables, int* status) = 0;
  // Waits until one of the commands started ends: gives its job number, and its result in
  // *status; -1 when none is running.
  virtual int wait_any(int* status) = 0;
  // Runs an internal command (COPY, CD, ...) as if in *directory rather than the current
  // directory, writing to output: CD changes *directory, and only into a directory there, named
  // by one plain name. Gives -1, doing nothing, for anything else (a program, a redirection but
  // to NUL).
  virtual int run_in(std::string_view command_line, std::string* directory, Output& output) = 0;
};

// The interpreter over the file services and a program runner: internal commands CD/CHDIR,
// COPY, RD/RMDIR, MD/MKDIR, DEL/ERASE (with wildcards) and ECHO; a leading "@" is passed over,
// and in a batch file keeps its line from being shown while ECHO is on; other commands found by
// find_command and started through the runner, drive words and words that name a file by its short
// alias handed over as host paths (blanks and all, one argument each); .BAT files run line by line
// with %0 to %9 replaced, a batch file named in one taking over from it, as on DOS; a batch command
// line past 8 KB ends its batch file. Programs in the current directory are run only while it is
// the directory the interpreter was made in, the one the user started in. Messages end in "\r\n";
// errors go to the error stream.
class DosCommandInterpreter : public CommandInterpreter {
 public:
  DosCommandInterpreter(DosFiles& files, Environment& env, ProgramRunner& runner, Output& output);
  int run(std::string_view command_line) override;
  int run_copy_for_reader(std::string_view copy_command, std::string_view reader_command,
                          std::string_view reader_directory, Output* output = nullptr) override;
  bool interrupted() override { return runner_.interrupted(); }
  void set_variable(const std::string& name, std::optional<std::string> value) override {
    variables_[name] = std::move(value);
  }
  bool can_start(std::string_view command_line, const std::string& directory) override;
  int start(std::string_view command_line, const std::string& directory, HeldOutput* held,
            const ProgramVariables& variables, int* status) override;
  int wait_any(int* status) override { return runner_.wait_any(status); }
  int run_in(std::string_view command_line, std::string* directory, Output& output) override;
  // The directory whose programs may run (DOS form); by default the one it was made in.
  void set_start_directory(std::string dos_path) { start_directory_ = std::move(dos_path); }
  // Whether command_line, run in directory, starts our own archiver (is_own_archiver) with
  // nothing redirected: a program that reads what it is given and only adds new files.
  bool starts_own_archiver(std::string_view command_line, std::string_view directory);

 private:
  // Where a command runs: the current directory and the interpreter's output, or a directory
  // of its own and an output of its own.
  struct Place {
    std::string* directory = nullptr;
    Output* output = nullptr;
    std::string path(const std::string& dos_path) const;
  };
  int run_internal(const std::string& name, const std::vector<std::string>& args,
                   const SplitCommand& command, const Place& place);
  int run_program(std::string_view command_line, const std::string& program,
                  const SplitCommand& command);
  // The program a command line starts in directory when it is our own archiver with nothing
  // redirected (search_here: programs in directory itself are looked for); false for anything
  // else.
  bool archiver_program(std::string_view command_line, std::string_view directory, bool search_here,
                        SplitCommand* command, std::string* program);
  bool startable(std::string_view command_line, const std::string& directory, SplitCommand* command,
                 std::string* program);
  // The run of a program for the command's words; false (said on out's error stream) when a
  // drive word has no host path.
  bool program_run(std::string_view command_line, const std::string& program,
                   const SplitCommand& command, Output& out, ProgramRun* run);
  int run_batch(const std::string& batch_path, const std::vector<std::string>& words);
  std::string echo(const SplitCommand& command);

  DosFiles& files_;
  Environment& env_;
  ProgramRunner& runner_;
  Output& output_;
  std::string start_directory_;
  std::map<std::string, std::optional<std::string>> variables_;  // set_variable's
  CommandCache commands_;       // every command word looked up once a run
  int batch_depth_ = 0;         // batch files chained to batch files, bounded so none loops forever
  bool batch_chained_ = false;  // the last command run from a batch file was a batch file
  bool echo_on_ = true;         // batch lines are shown; on again for each command line
  bool share_copies_ = false;   // COPY gives a second name to the source's data
};
