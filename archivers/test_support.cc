#include "archivers/test_support.h"

#include <gtest/gtest.h>

std::string archivers_program() { return KELVO_ARCHIVERS_PROGRAM; }

const std::string& installed_prefix() {
  static TempDir prefix;
  static RunResult install =
      run_program({"cmake", "--install", KELVO_BINARY_DIR, "--prefix", prefix.path()});
  static const std::string path = install.status == 0 ? prefix.path() : "";
  if (path.empty()) ADD_FAILURE() << "cmake --install failed: " << install.out << install.err;
  return path;
}
