// The host environment and the program's own path.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/dos_path.h"
#include "platform/posix_platform.h"

std::optional<std::string> PosixEnvironment::get(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string PosixEnvironment::own_path() {
  // The program's file does not move while it runs: read once, as every program search ends
  // in its directory.
  if (own_path_.empty()) own_path_ = read_own_path();
  return own_path_;
}

std::string PosixEnvironment::read_own_path() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) break;
    if (static_cast<size_t>(n) < buf.size()) return host_to_dos_path(std::string(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
  // Without /proc, argv[0] made absolute; a bare name as it was given.
  if (char* real = realpath(argv0_.c_str(), nullptr)) {
    std::string path = real;
    std::free(real);
    return host_to_dos_path(path);
  }
  return argv0_;
}

int PosixEnvironment::online_processors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : static_cast<int>(std::min(n, 4096L));
}
