// One owner for a file descriptor: closed when its owner goes, so no path through a function
// forgets it. open_regular_file is the one way the programs open a file that must be regular.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);
  // Closes now and says whether close succeeded (0) or its errno: on some file systems a
  // write's failure shows only here, so a file being completed must look.
  [[nodiscard]] int close();

 private:
  int fd_ = -1;
};

// Opens path (relative to dir_fd, or to the current directory with AT_FDCWD) with flags, and
// keeps it only when it is a regular file. It opens without blocking, so a FIFO or a device
// never waits for a writer, and never becomes the controlling terminal; the descriptor blocks
// again once it is known to be regular. On failure the result is empty and *errnum is errno, or
// EISDIR for a directory and EINVAL for any other kind of file. *st, when given, receives the
// file's status, also for a file refused for its kind.
UniqueFd open_regular_file(int dir_fd, const std::string& path, int flags, mode_t mode,
                           int* errnum, struct stat* st = nullptr);
UniqueFd open_regular_file(const std::string& path, int flags, mode_t mode, int* errnum,
                           struct stat* st = nullptr);
