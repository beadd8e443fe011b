// An in-memory DOS machine for the programs' tests: a tree on drive C:, a current directory,
// the environment, scripted programs and captured output, with the same semantics as the POSIX
// implementations (names matched without regard to case, listings in ascending byte order,
// names the view cannot carry passed over, MD refusing an existing entry, DEL refusing a
// read-only file, atomic COPY, hard links).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_interpreter.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/program_runner.h"

// What a fault hook is asked about, just before the operation would change or read something.
enum class FakeFault { create, write, rename, remove, chdir, read, current_directory };

class FakeDosFiles : public DosFiles {
 public:
  FakeDosFiles();  // an empty drive; the current directory is C:\ .
  ~FakeDosFiles() override;

  // Set-up and inspection, by DOS path (absolute or relative to the current directory).
  void add_directory(std::string_view path);  // with its parents
  void add_file(std::string_view path, std::string_view content, bool read_only = false,
                bool executable = false);  // parents created as needed
  // A second name (a hard link) for the existing file at existing.
  void add_link(std::string_view path, std::string_view existing);
  bool file_content(std::string_view path, std::string* content);
  bool exists(std::string_view path);
  // Every entry under C:\, sorted, directories ending in "\": "C:\DL\", "C:\DL\A.ZIP".
  std::vector<std::string> tree();
  // The one fault hook: asked before each operation; a non-empty error text makes that operation
  // fail with it, changing nothing.
  std::function<std::string(FakeFault)> fault_hook;
  // Hooks for the common cases. A full disk: every create, write and rename (MD, COPY, append)
  // fails with "No space left on device"; off again with false.
  void set_disk_full(bool full);
  // current_directory fails with this error text (empty: works again).
  void set_current_directory_error(std::string error_text);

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
  // "C:\DL\A.ZIP" -> "/DL/A.ZIP", existing components spelled as stored.
  bool host_path(std::string_view path, std::string* host, std::string* err) override;
  bool alias_host_path(std::string_view path, std::string* host) override;

  // Appends to the file at a host path: what an open file writes through, so that it stays the
  // same file when the caller changes directory.
  bool append_to(std::string_view host, std::string_view data, std::string* err);
  // Calls what with dos_dir as the current directory, and the caller's again after; no fault
  // hook is asked. A program started in a directory of its own runs so.
  void in_directory(std::string_view dos_dir, const std::function<void()>& what);

 private:
  struct Node;
  std::unique_ptr<Node> root_;
  std::vector<std::string> cwd_;        // components below the root, as stored
  unsigned long long next_serial_ = 1;  // inode numbers of new nodes
  // The node at a DOS path (nullptr when missing); components are the path's names below the
  // root, existing ones spelled as stored.
  Node* find(std::string_view path, std::vector<std::string>* components);
  // As find, but fails with the path's own error (another drive).
  bool resolve(std::string_view path, Node** node, std::vector<std::string>* components,
               std::string* err, bool* through_alias = nullptr);
  Node* parent_of(const std::vector<std::string>& components, std::string* err);
  Node* make_parents(std::string_view path, std::vector<std::string>* components);
  // The node of an existing entry, to be given another name.
  std::shared_ptr<Node> shared_node(const std::vector<std::string>& components);
  bool copy_or_share(std::string_view from, std::string_view to, bool share, std::string* err);
  // Asks the fault hook; true (with *err set) when the operation is to fail.
  bool faulted(FakeFault fault, std::string* err);
};

class FakeEnvironment : public Environment {
 public:
  std::map<std::string, std::string> variables;  // PATH holds host-form directories, ':' apart
  std::string program_path = "C:\\KELVO\\KELVO.EXE";
  int processors = 1;
  std::optional<std::string> get(std::string_view name) override;
  std::string own_path() override { return program_path; }
  int online_processors() override { return processors; }
};

class FakeOutput : public Output {
 public:
  std::string out;  // standard output, byte for byte
  std::string err;  // the error stream
  int flushes = 0;
  bool plain_output = false;     // as with NO_COLOR set
  bool terminal_output = false;  // as when standard output is a terminal
  bool can_hold = true;          // hold() gives a held screen
  void write(std::string_view text) override { out += text; }
  void write_error(std::string_view text) override { err += text; }
  void flush() override { ++flushes; }
  bool plain() const override { return plain_output; }
  bool terminal() const override { return terminal_output; }
  std::unique_ptr<HeldOutput> hold() override;
};

// Both streams held as written, in one order, until released.
class FakeHeldOutput : public HeldOutput {
 public:
  explicit FakeHeldOutput(FakeOutput& to) : to_(to) {}
  void write(std::string_view text) override { held_.emplace_back(false, text); }
  void write_error(std::string_view text) override { held_.emplace_back(true, text); }
  void flush() override {}
  bool plain() const override { return to_.plain(); }
  bool terminal() const override { return to_.terminal(); }
  void release() override;

 private:
  FakeOutput& to_;
  std::vector<std::pair<bool, std::string>> held_;  // error stream?, text
};

// What a scripted program does; it sees the run and the fake disk (its current directory is
// the caller's). Its result is the exit status.
using FakeProgram = std::function<int(const ProgramRun& run, FakeDosFiles& files)>;

// Programs started without waiting run when wait_any ends them, each as if in its own
// directory and writing to its held output; which of those running ends next is the choice of
// next_to_end (by default the one started first), so that a test can try every interleaving.
class FakeProgramRunner : public ProgramRunner {
 public:
  FakeProgramRunner(FakeDosFiles& files, Output& output) : files_(files), output_(output) {}
  // Behaviour of the program file at a DOS path (matched without regard to case).
  void add_program(std::string_view dos_path, FakeProgram program);
  std::vector<ProgramRun> runs;  // every run and start, in order
  bool interrupt = false;        // set by a scripted program: the user pressed Ctrl-C
  // The one fault hook: a non-empty error text makes the program fail to start (126).
  std::function<std::string()> fault_hook;
  // Of the programs running, the index of the one that ends next.
  std::function<size_t(const std::vector<ProgramRun>& running)> next_to_end;
  // Where the program being run writes: the caller's output, or its held output.
  Output& program_output() { return *program_output_; }
  // The programs started and not yet ended, in the order they were started.
  const std::vector<ProgramRun>& running() const { return running_; }
  int run(const ProgramRun& run, std::string* err) override;
  bool interrupted() override { return interrupt; }
  int start(const ProgramRun& run, int* status, std::string* err) override;
  int wait_any(int* status) override;

 private:
  FakeDosFiles& files_;
  Output& output_;
  Output* program_output_ = &output_;
  std::map<std::string, FakeProgram> programs_;  // key: upper-case DOS path
  std::vector<ProgramRun> running_;
  std::vector<int> running_jobs_;
  int next_job_ = 0;
  std::string key_for(std::string_view dos_path);
  // Whether the program can be started; 126 or 1 with *err when not.
  int check(const ProgramRun& run, std::string* err);
  int call(const ProgramRun& run);
};

// Records every command line, then hands it on.
class RecordingInterpreter : public CommandInterpreter {
 public:
  RecordingInterpreter(CommandInterpreter& inner, FakeOutput& output)
      : inner_(inner), output_(output) {}
  std::vector<std::string> commands;
  // For each command, how much of standard output had been written when it was run.
  std::vector<size_t> output_offsets;
  int run(std::string_view command_line) override;
  int run_copy_for_reader(std::string_view copy_command, std::string_view reader_command,
                          std::string_view reader_directory, Output* output = nullptr) override;
  bool interrupted() override { return inner_.interrupted(); }
  void set_variable(const std::string& name, std::optional<std::string> value) override {
    inner_.set_variable(name, std::move(value));
  }
  bool can_start(std::string_view command_line, const std::string& directory) override {
    return inner_.can_start(command_line, directory);
  }
  int start(std::string_view command_line, const std::string& directory, HeldOutput* held,
            const ProgramVariables& variables, int* status) override;
  int wait_any(int* status) override { return inner_.wait_any(status); }
  int run_in(std::string_view command_line, std::string* directory, Output& output) override;

 private:
  CommandInterpreter& inner_;
  FakeOutput& output_;
};

struct FakePlatform {
  FakeDosFiles files;
  FakeEnvironment environment;
  FakeOutput output;
  FakeProgramRunner runner{files, output};
  DosCommandInterpreter dos_interpreter{files, environment, runner, output};
  RecordingInterpreter interpreter{dos_interpreter, output};

  Platform platform() { return Platform{files, environment, interpreter, output}; }
  // Puts an executable file at dos_path and gives it its behaviour (a program that does
  // nothing and returns 0 when none is given).
  void install_program(std::string_view dos_path, FakeProgram program = nullptr);
  // The same, as one of our own archivers: a second name of the kelvo-archivers beside the
  // program's own file.
  void install_own_archiver(std::string_view dos_path, FakeProgram program = nullptr);
};
