// Helpers of the archivers' tests, on top of the shared ones: where the built programs are, and
// a sandbox in which the installed kelvo runs with them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support.h"

// The built kelvo-archivers program.
std::string archivers_program();

// The prefix into which `cmake --install` put the built programs, once per test program; the
// calling test fails and the text is empty when the install failed.
const std::string& installed_prefix();

// How long a run of the installed kelvo may take before a test calls it hung.
inline constexpr std::chrono::milliseconds kKelvoLimit(60000);

// The installed kelvo and archivers in a fresh directory: the download directory DL it runs in,
// and a copy of kelvo of its own in prog, so that its configuration file lies beside it. PATH
// finds the installed programs first.
class KelvoSandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  // Runs kelvo with args in cwd (DL when empty), with env's "NAME=value" entries besides PATH.
  RunResult kelvo(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::vector<std::string>& env = {});
  // A ZIP of the files (name, content) made by zip, from a fresh source directory below src.
  void zip(const std::string& archive,
           const std::vector<std::pair<std::string, std::string>>& files);

  TempDir dir_;
  std::string root_, dl_, prog_, path_;

 private:
  int made_ = 0;
};
