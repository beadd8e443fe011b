// Starting a program: its arguments go to it as they are, never through a shell.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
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

// What the child needs, all made ready before it is made: it shares the program's memory until
// it runs the other program, so it makes system calls and nothing else.
struct ChildStart {
  const char* program;
  char* const* argv;
  char* const* envp;
  int fds[3];        // its standard input, output and error stream; -1 keeps the program's own
  int directory_fd;  // where it starts; -1 for the current directory
  sigset_t mask;     // the signal mask it starts with: the program's own
  int error;         // why it could not start the program
};

// Every signal is blocked when it starts, so that no handler of the program runs in it; they go
// back to their defaults before the mask is, as exec would leave them. The shadow memory of the
// sanitizers is the program's: the child leaves it alone.
[[gnu::no_sanitize_address]] int start_child(void* arg) {
  auto* c = static_cast<ChildStart*>(arg);
  default_interrupt_handlers();
  if (c->directory_fd >= 0 && fchdir(c->directory_fd) != 0) {
    c->error = errno;
    _exit(127);
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (c->fds[fd] >= 0 && dup2(c->fds[fd], fd) < 0) {
      c->error = errno;
      _exit(127);
    }
  }
  sigprocmask(SIG_SETMASK, &c->mask, nullptr);
  execve(c->program, c->argv, c->envp);
  c->error = errno;
  _exit(127);
}

int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

pid_t PosixProgramRunner::spawn(const ProgramRun& run, int* status, std::string* err) {
  *status = 126;
  std::string program;
  if (!files_.host_path(run.program, &program, err)) {
    *err = run.program + ": " + *err;
    return -1;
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
    return -1;
  }

  *status = 1;
  UniqueFd input, output, directory;
  if (!open_redirection(files_, run.input, false, false, &input, err) ||
      !open_redirection(files_, run.output, true, run.append_output, &output, err)) {
    return -1;
  }
  if (!run.directory.empty()) {
    std::string host;
    if (!files_.host_path(run.directory, &host, err)) {
      *err = run.directory + ": " + *err;
      return -1;
    }
    directory = UniqueFd(open(host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory) {
      *err = run.directory + ": " + os_error_text(errno == ELOOP ? ENOTDIR : errno);
      return -1;
    }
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

  ChildStart child{};
  child.program = program.c_str();
  child.argv = argv.data();
  child.envp = envp.data();
  child.fds[0] = input ? input.get() : -1;
  child.fds[1] = output ? output.get() : -1;
  child.fds[2] = -1;
  if (auto* held = dynamic_cast<PosixHeldOutput*>(run.held)) {
    if (!output) child.fds[1] = held->out_fd();
    child.fds[2] = held->err_fd();
  }
  child.directory_fd = directory ? directory.get() : -1;
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &child.mask);
  // The child runs on this stack until it has started the program; this call waits till then.
  alignas(16) static thread_local char stack[1 << 16];
  pid_t pid = clone(start_child, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
  int clone_error = errno;
  pthread_sigmask(SIG_SETMASK, &child.mask, nullptr);
  if (pid < 0) {
    *err = run.program + ": " + os_error_text(clone_error);
    *status = 126;
    return -1;
  }
  if (child.error != 0) {
    int ignored;
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    *err = run.program + ": " + os_error_text(child.error);
    *status = 126;
    return -1;
  }
  return pid;
}

int PosixProgramRunner::run(const ProgramRun& run, std::string* err) {
  int status = 0;
  pid_t pid = spawn(run, &status, err);
  if (pid < 0) return status;
  add_interrupted_child(pid);
  // A signal that came while the program was being started was not passed on yet.
  if (int signal = received_interrupt()) kill(pid, signal);
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      remove_interrupted_child(pid);
      *err = run.program + ": " + os_error_text(errno);
      return 1;
    }
  }
  remove_interrupted_child(pid);
  return exit_status(status);
}

int PosixProgramRunner::start(const ProgramRun& run, int* status, std::string* err) {
  pid_t pid = spawn(run, status, err);
  if (pid < 0) return -1;
  add_interrupted_child(pid);
  if (int signal = received_interrupt()) kill(pid, signal);
  int job = next_job_++;
  jobs_[pid] = job;
  return job;
}

int PosixProgramRunner::wait_any(int* status) {
  while (!jobs_.empty()) {
    int wstatus = 0;
    pid_t pid = waitpid(-1, &wstatus, 0);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) {
      // No child left to wait for: the jobs are gone without a status.
      auto lost = jobs_.begin();
      int job = lost->second;
      remove_interrupted_child(lost->first);
      jobs_.erase(lost);
      *status = 1;
      return job;
    }
    auto it = jobs_.find(pid);
    if (it == jobs_.end()) continue;
    int job = it->second;
    jobs_.erase(it);
    remove_interrupted_child(pid);
    *status = exit_status(wstatus);
    return job;
  }
  return -1;
}

bool PosixProgramRunner::interrupted() { return received_interrupt() != 0; }
