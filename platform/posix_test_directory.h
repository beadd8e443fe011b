// For the tests of the POSIX services: a fresh temporary directory that is the process's
// current directory while a test runs.
#pragma once

#include <filesystem>
#include <string>

#include "common/dos_path.h"
#include "tests/support.h"

class CurrentTempDirectory {
 public:
  CurrentTempDirectory()
      : old_cwd_(std::filesystem::current_path()),
        dir_(std::filesystem::canonical(temp_.path())),
        dos_(host_to_dos_path(dir_.string())) {
    std::filesystem::current_path(dir_);
  }
  ~CurrentTempDirectory() { std::filesystem::current_path(old_cwd_); }
  CurrentTempDirectory(const CurrentTempDirectory&) = delete;
  CurrentTempDirectory& operator=(const CurrentTempDirectory&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  const std::string& dos_path() const { return dos_; }  // "C:\tmp\kelvo-test-..."

 private:
  TempDir temp_;
  std::filesystem::path old_cwd_;
  std::filesystem::path dir_;
  std::string dos_;
};
