#include "tests/support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The caller's environment with env's entries replacing or added to it.
std::vector<std::string> environment_with(const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& v) {
      return v.compare(0, key.size() + 1, key + "=") == 0;
    });
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  return environment;
}

// A pipe's read end that holds all of input, then ends; -1 and errno when input does not fit.
int input_pipe(const std::string& input) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  // Written before the program starts, so a full pipe must fail rather than block.
  int flags = fcntl(fds[1], F_GETFL);
  ssize_t written = fcntl(fds[1], F_SETFL, flags | O_NONBLOCK) == 0
                        ? write(fds[1], input.data(), input.size())
                        : -1;
  int saved = written < 0 ? errno : EFBIG;
  close(fds[1]);
  if (written != static_cast<ssize_t>(input.size())) {
    close(fds[0]);
    errno = saved;
    return -1;
  }
  return fds[0];
}

// Waits for pid; kills it once limit has passed, unless limit is zero. -1 unless it exited.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  if (limit.count() == 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/kelvo-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::vector<std::string>& env, const std::string& input,
                      std::chrono::milliseconds limit) {
  RunResult result;
  int in = -1;
  if (!input.empty()) {
    in = input_pipe(input);
    if (in < 0) {
      result.err = std::string("cannot pass the input: ") + std::strerror(errno);
      return result;
    }
  }
  TempDir capture;
  std::string out_path = capture / "out", err_path = capture / "err";
  std::vector<std::string> words = argv, environment = environment_with(env);
  std::vector<char*> args, envp;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // PATH lookup uses the caller's PATH, so a program named with a '/' is taken as it is.
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (in >= 0) close(in);
  if (rc != 0) {
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  result.status = wait_for(pid, limit);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

void exec_or_exit(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

RunResult run_python(const std::string& script, const std::string& cwd) {
  return run_program({"python3", "-c", script}, cwd);
}

void write_file(const std::string& path, const std::string& content,
                std::optional<fs::perms> perms) {
  std::ofstream(path, std::ios::binary) << content;
  std::error_code ec;
  if (perms) fs::permissions(path, *perms, ec);
  if (ec) ADD_FAILURE() << "cannot set the permissions of " << path << ": " << ec.message();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_tree(const std::string& dir) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = fs::relative(it->path(), dir).string();
    if (it->is_directory() && !it->is_symlink()) name += "/";
    entries.push_back(name);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}
