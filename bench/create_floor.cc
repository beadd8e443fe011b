// The floor of making files: the member_creation benchmark's files written from memory, each
// created with O_CREAT|O_EXCL, written whole and closed, nothing else. The contents follow the
// same rule as the archive that bench/member_creation.sh makes.
// Usage: create_floor TARGET FILES SIZE DIRECTORIES
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: create_floor TARGET FILES SIZE DIRECTORIES\n");
    return 3;
  }
  std::string target = argv[1];
  long files = std::atol(argv[2]), size = std::atol(argv[3]), directories = std::atol(argv[4]);
  int root = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return 2;
  char name[64];
  for (long d = 0; d < directories; ++d) {
    std::snprintf(name, sizeof name, "d%04ld", d);
    if (mkdirat(root, name, 0777) != 0) return 2;
  }
  std::string data;
  for (long i = 0; i < files; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%08ld\n", i);
    data.clear();
    while (static_cast<long>(data.size()) < size) data += line;
    data.resize(static_cast<size_t>(size));
    std::snprintf(name, sizeof name, "d%04ld/f%06ld.txt", i * directories / files, i);
    int fd = openat(root, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
        close(fd) != 0) {
      return 2;
    }
  }
  return close(root) == 0 ? 0 : 2;
}
