#include "platform/posix_temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos_files.h"
#include "platform/posix_interrupts.h"

namespace {

constexpr char kPrefix[] = ".kelvo-copy-";

bool fail(int errnum, std::string* err) {
  *err = os_error_text(errnum);
  return false;
}

// Hidden copies whose process is gone were left by a run that was killed.
void remove_stale_copies(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name.rfind(kPrefix, 0) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + sizeof kPrefix - 1, &end, 10);
    if (pid <= 0 || *end != '-') continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      unlink((dir + "/" + name).c_str());
    }
  }
  closedir(d);
}

}  // namespace

TempFile::~TempFile() {
  if (!named_.empty()) {
    set_interrupted_temp_file(nullptr);
    unlink(named_.c_str());
  }
}

bool TempFile::open(const std::string& dir, std::string* err) {
  fd_ = UniqueFd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (fd_) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno, err);
  remove_stale_copies(dir);
  std::string name = (dir == "/" ? "" : dir) + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
  fd_ = UniqueFd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd_) return fail(errno, err);
  named_ = name;
  set_interrupted_temp_file(named_.c_str());
  return true;
}

bool TempFile::link_as(const std::string& target, std::string* err) {
  int errnum = 0;
  if (named_.empty()) {
    std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      errnum = errno;
    }
  } else if (link(named_.c_str(), target.c_str()) != 0) {
    errnum = errno;
  }
  // A write's failure can show only at the close: then the name just given goes again.
  int close_errnum = fd_.close();
  if (close_errnum != 0 && errnum == 0) {
    errnum = close_errnum;
    unlink(target.c_str());
  }
  if (errnum == EEXIST) errnum = EACCES;  // as DOS reports a name that is taken
  return errnum == 0 || fail(errnum, err);
}
