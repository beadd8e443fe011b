// Starting a program with posix_spawn: its arguments go to it as they are, never through a shell.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include "common/dos_path.h"
#include "common/unique_fd.h"
#include "platform/posix_interrupts.h"
#include "platform/posix_platform.h"

extern char** environ;

namespace {

// Opens a redirection target; an empty result for none. "NUL" is the null device; any other
// target must be a regular file, so that neither a FIFO nor a device can hold the run.
bool open_redirection(DosFiles& files, const std::string& dos_path, bool output, bool append,
                      UniqueFd* fd, std::string* err) {
  fd->reset();
  if (dos_path.empty()) return true;
  int flags = O_RDONLY;
  if (output) flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  int errnum = 0;
  UniqueFd opened;
  if (dos_path == "NUL") {
    int fd = open("/dev/null", flags | O_CLOEXEC);
    errnum = errno;
    opened = UniqueFd(fd);
  } else {
    std::string host;
    if (!files.host_path(dos_path, &host, err)) {
      *err = dos_path + ": " + *err;
      return false;
    }
    struct stat st;
    // A read-only file is refused, as DOS does, though root could write it.
    if (output && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & S_IWUSR) == 0) {
      *err = dos_path + ": " + os_error_text(EACCES);
      return false;
    }
    opened = open_regular_file(host, flags, 0666, &errnum);
  }
  if (opened && opened.get() <= STDERR_FILENO) {
    // With a standard stream closed the file could take its number; keep it clear of them.
    int moved = fcntl(opened.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    errnum = errno;
    opened = UniqueFd(moved);
  }
  if (!opened) {
    *err = dos_path + ": " + os_error_text(errnum);
    return false;
  }
  *fd = std::move(opened);
  return true;
}

}  // namespace

int PosixProgramRunner::run(const ProgramRun& run, std::string* err) {
  std::string program;
  if (!files_.host_path(run.program, &program, err)) {
    *err = run.program + ": " + *err;
    return 126;
  }
  struct stat st;
  int errnum = 0;
  if (stat(program.c_str(), &st) != 0) {
    errnum = errno;
  } else if (!S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) {
    errnum = EACCES;
  }
  if (errnum != 0) {
    *err = run.program + ": " + os_error_text(errnum);
    return 126;
  }

  UniqueFd input, output;
  if (!open_redirection(files_, run.input, false, false, &input, err) ||
      !open_redirection(files_, run.output, true, run.append_output, &output, err)) {
    return 1;
  }

  std::vector<std::string> arg_text{program};
  arg_text.insert(arg_text.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& arg : arg_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The host's environment, with CMDLINE holding the DOS line and the variables set for it.
  std::vector<std::string> added = {"CMDLINE=" + run.command_line};
  for (const auto& [name, value] : run.variables) {
    if (value) added.push_back(name + "=" + *value);
  }
  auto replaced = [&](const char* entry) {
    const char* eq = std::strchr(entry, '=');
    std::string_view name(entry, eq ? static_cast<size_t>(eq - entry) : std::strlen(entry));
    return name == "CMDLINE" || run.variables.count(std::string(name)) != 0;
  };
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    if (!replaced(*e)) envp.push_back(*e);
  }
  for (std::string& entry : added) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) posix_spawn_file_actions_adddup2(&actions, input.get(), STDIN_FILENO);
  if (output) posix_spawn_file_actions_adddup2(&actions, output.get(), STDOUT_FILENO);
  pid_t pid;
  int spawn_error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  input.reset();
  output.reset();
  if (spawn_error != 0) {
    *err = run.program + ": " + os_error_text(spawn_error);
    return 126;
  }
  set_interrupted_child(pid);
  // A signal that came while the program was being started was not passed on yet.
  if (int signal = received_interrupt()) kill(pid, signal);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      set_interrupted_child(0);
      *err = run.program + ": " + os_error_text(errno);
      return 1;
    }
  }
  set_interrupted_child(0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

bool PosixProgramRunner::interrupted() { return received_interrupt() != 0; }
