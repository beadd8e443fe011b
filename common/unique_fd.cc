#include "common/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return EBADF;
  int result = ::close(release());
  return result == 0 ? 0 : errno;
}

UniqueFd open_regular_file(int dir_fd, const std::string& path, int flags, mode_t mode,
                           int* errnum, struct stat* st) {
  struct stat own;
  if (st == nullptr) st = &own;
  UniqueFd fd(::openat(dir_fd, path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) {
    *errnum = errno;
    return fd;
  }
  if (fstat(fd.get(), st) != 0) {
    *errnum = errno;
    return UniqueFd();
  }
  if (!S_ISREG(st->st_mode)) {
    *errnum = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  if ((flags & O_NONBLOCK) == 0) {
    int now = fcntl(fd.get(), F_GETFL);
    if (now < 0 || fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0) {
      *errnum = errno;
      return UniqueFd();
    }
  }
  *errnum = 0;
  return fd;
}

UniqueFd open_regular_file(const std::string& path, int flags, mode_t mode, int* errnum,
                           struct stat* st) {
  return open_regular_file(AT_FDCWD, path, flags, mode, errnum, st);
}
