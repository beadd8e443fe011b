// The POSIX implementations of the platform services.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command_interpreter.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/program_runner.h"
#include "platform/short_alias.h"

class PosixDosFiles : public DosFiles {
 public:
  bool find_files(std::string_view pattern, DosListing* listing, std::string* err) override;
  bool make_directory(std::string_view path, std::string* err) override;
  bool remove_directory(std::string_view path, std::string* err) override;
  bool change_directory(std::string_view path, std::string* err) override;
  bool current_directory(std::string* path, std::string* err) override;
  bool delete_file(std::string_view path, std::string* err) override;
  bool copy_file(std::string_view from, std::string_view to, std::string* err) override;
  bool share_file(std::string_view from, std::string_view to, std::string* err) override;
  std::unique_ptr<DosFile> open_file(std::string_view path, DosOpenMode mode,
                                     std::string* err) override;
  bool file_identity(std::string_view path, FileIdentity* id, std::string* err) override;
  bool directory_identity(std::string_view path, FileIdentity* id) override;
  bool directory_entries(std::string_view path, DirectoryEntries* read, std::string* err) override;
  void remove_empty_directories(std::string_view path) override;
  bool tree_size(std::string_view path, unsigned long long* bytes, std::string* err) override;
  bool is_directory(std::string_view path) override;
  bool is_program(std::string_view path) override;
  bool host_path(std::string_view path, std::string* host, std::string* err) override;
  bool alias_host_path(std::string_view path, std::string* host) override;

 private:
  // A directory read once into its name index, used again while the directory's identity and
  // time of change are those recorded; the run's own creates and removes keep it up to date.
  struct DirectoryIndex {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed {};
    bool racy = false;  // read in the tick of its last change: another change could hide there
    // Changes when a file comes or goes, but not with a directory the run makes or removes:
    // what the program search keeps, as no program is a directory.
    unsigned long long files_changed = 0;
    DirectoryNames names;
  };
  std::map<std::string, DirectoryIndex> indexes_;  // by host path
  unsigned long long changes_ = 0;                 // the last files_changed given

  // The index of a host directory, read or checked; nullptr when it cannot be read.
  DirectoryIndex* index_of(const std::string& dir);
  // The same for a directory whose status is st, read from stream (when given, left open) when
  // it must be read.
  DirectoryIndex* index_of(const std::string& dir, const struct stat& st, DIR* stream);
  // After the run changed dir itself, with the index checked just before: its new time of
  // change is taken, so the change reads as ours (one made by someone else at that very moment
  // would go unseen until the directory changes again). A copy leaves the index racy: ZOO works
  // in the directory a copy was just put in, and what it writes in the same tick must be seen.
  void note_own_change(const std::string& dir, DirectoryIndex* index, bool trusted);
  bool resolve(std::string_view path, std::string* host, bool* through_alias, std::string* err);
  bool copy_or_share(std::string_view from, std::string_view to, bool share, std::string* err);
  // The DOS name of an entry of dir; empty when it has no alias.
  std::string dos_name_in(const std::string& dir, const std::string& name);
  void created(const std::string& host, int type, bool trusted,
               std::string_view preferred_stem = {});
  void removed(const std::string& host, bool directory);
};

class PosixEnvironment : public Environment {
 public:
  // argv0 is the program's argv[0], used when /proc/self/exe cannot be read.
  explicit PosixEnvironment(std::string argv0) : argv0_(std::move(argv0)) {}
  std::optional<std::string> get(std::string_view name) override;
  std::string own_path() override;
  int online_processors() override;

 private:
  std::string read_own_path();
  std::string argv0_;
  std::string own_path_;
};

// Standard output through a buffer, flushed on request and after every write when it is a
// terminal; on a terminal every clear-screen sequence is followed by a cursor home. Plain (NO_COLOR
// set) output that is not a terminal also drops carriage returns, which only return to the first
// column where every line starts anyway, so a log holds lines of text alone.
class PosixOutput : public Output {
 public:
  PosixOutput();
  ~PosixOutput() override;
  void write(std::string_view text) override;
  void write_error(std::string_view text) override;
  void flush() override;
  bool plain() const override { return plain_; }
  bool terminal() const override { return terminal_; }
  std::unique_ptr<HeldOutput> hold() override;

  // The bytes that write puts out for text.
  void screen_text(std::string_view text, std::string* out) const;
  // Standard output and the error stream are one file (a terminal, or 2>&1): what a held screen
  // writes to both is kept in one order.
  bool one_stream() const { return one_stream_; }

 private:
  bool terminal_;
  bool plain_;
  bool one_stream_;
  std::string buffer_;
};

// A screen held in files of memory: kelvo's own text as PosixOutput would write it, and what a
// program started with it writes straight into the same files, in the order written.
class PosixHeldOutput : public HeldOutput {
 public:
  PosixHeldOutput(PosixOutput& to, int out_fd, int err_fd);
  ~PosixHeldOutput() override;
  void write(std::string_view text) override;
  void write_error(std::string_view text) override;
  void flush() override {}
  bool plain() const override { return to_.plain(); }
  bool terminal() const override { return to_.terminal(); }
  void release() override;
  // What a program started with this output gets as its standard output and error stream.
  int out_fd() const { return out_fd_; }
  int err_fd() const { return err_fd_; }

 private:
  PosixOutput& to_;
  int out_fd_;
  int err_fd_;  // out_fd_ itself when both streams are one
};

// Programs started with clone and execve, never through a shell (nor with posix_spawn, which
// resets every one of the 64 signal handlers in the child, one call at a time); the environment
// is the host's plus CMDLINE.
class PosixProgramRunner : public ProgramRunner {
 public:
  explicit PosixProgramRunner(DosFiles& files) : files_(files) {}
  int run(const ProgramRun& run, std::string* err) override;
  bool interrupted() override;
  int start(const ProgramRun& run, int* status, std::string* err) override;
  int wait_any(int* status) override;

 private:
  // Starts the program; gives its process or -1 (with *status and *err).
  pid_t spawn(const ProgramRun& run, int* status, std::string* err);

  DosFiles& files_;
  std::map<pid_t, int> jobs_;  // running programs started without waiting, and their numbers
  int next_job_ = 0;
};

struct PosixPlatform {
  explicit PosixPlatform(std::string argv0) : environment(std::move(argv0)) {}
  PosixDosFiles files;
  PosixEnvironment environment;
  PosixOutput output;
  PosixProgramRunner runner{files};
  DosCommandInterpreter interpreter{files, environment, runner, output};

  Platform platform() { return Platform{files, environment, interpreter, output}; }
};
