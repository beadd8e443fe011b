// Helpers of the tests: temporary directories, files, and running programs.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally or ran too long
  std::string out;
  std::string err;
};

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs argv[0] (looked up on PATH when it has no '/') in cwd, its output captured; env entries
// "NAME=value" replace or add variables. Standard input is a pipe holding input, or /dev/null
// when input is empty. A program still running after limit is killed; zero means no limit.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd = "",
                      const std::vector<std::string>& env = {}, const std::string& input = "",
                      std::chrono::milliseconds limit = std::chrono::milliseconds(0));

// In a forked child: becomes argv[0] (a path) run with argv, or ends with status 127.
[[noreturn]] void exec_or_exit(const std::vector<std::string>& argv);

// Runs a python3 script in cwd; its errors end up in the result.
RunResult run_python(const std::string& script, const std::string& cwd);

// Writes content to path, then gives it perms when they are given.
void write_file(const std::string& path, const std::string& content,
                std::optional<std::filesystem::perms> perms = std::nullopt);
std::string read_file(const std::string& path);
bool path_exists(const std::string& path);
bool contains(const std::string& text, const std::string& part);

// Every entry below dir, relative, sorted; directories end with '/'.
std::vector<std::string> list_tree(const std::string& dir);
