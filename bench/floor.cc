// floor SRC NAME: the floor of unpacking an archive of SRC's files. Reads every file under SRC
// into memory first, then, timed, makes the directory NAME in the current directory and creates
// the same directories and files in it, each file opened with O_CREAT | O_EXCL, written whole
// and closed: what any unpacker must ask of the kernel, and nothing else. Appends
// "NAME.floor 0 START END" (seconds of the real-time clock) to $BENCH_TIMES, as bench/bench.py's
// loops do for each archive. Exit status 1 when anything fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // relative to SRC
  bool directory = false;
  std::string data;
};

double now() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor SRC NAME\n");
    return 3;
  }
  const fs::path source = argv[1];
  const std::string name = argv[2];
  std::vector<Entry> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != end(it);
       it.increment(ec)) {
    Entry e;
    e.path = fs::relative(it->path(), source).string();
    e.directory = it->is_directory();
    if (!e.directory) {
      std::ifstream in(it->path(), std::ios::binary);
      e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    entries.push_back(std::move(e));
  }
  if (ec) {
    std::fprintf(stderr, "floor: %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  // A directory before what it holds, as an archive lists them.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });

  double start = now();
  bool ok = mkdir(name.c_str(), 0777) == 0;
  for (const Entry& e : entries) {
    if (!ok) break;
    std::string path = name + "/" + e.path;
    if (e.directory) {
      ok = mkdir(path.c_str(), 0777) == 0;
      continue;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ok = fd >= 0 && write_all(fd, e.data.data(), e.data.size());
    if (fd >= 0 && close(fd) != 0) ok = false;
  }
  double end = now();
  if (!ok) std::fprintf(stderr, "floor: %s\n", std::strerror(errno));

  if (const char* times = std::getenv("BENCH_TIMES")) {
    if (FILE* f = std::fopen(times, "a")) {
      std::fprintf(f, "%s.floor %d %.6f %.6f\n", name.c_str(), ok ? 0 : 1, start, end);
      std::fclose(f);
    }
  }
  return ok ? 0 : 1;
}
