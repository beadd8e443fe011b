// A file written whole before it gets its name.
#pragma once

#include <string>

#include "common/unique_fd.h"

// O_TMPFILE where the filesystem has it, so that nothing is left even after SIGKILL; elsewhere a
// hidden file ".kelvo-copy-PID-XXXXXX" that SIGINT and SIGTERM remove (posix_interrupts.h) and
// that a later copy into the same directory removes once process PID is gone.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();  // an unnamed file goes with it
  bool open(const std::string& dir, std::string* err);
  int fd() const { return fd_.get(); }
  // Gives the file its name; an existing name is never replaced ("Permission denied").
  bool link_as(const std::string& target, std::string* err);

 private:
  UniqueFd fd_;
  std::string named_;  // the hidden file's path; empty for O_TMPFILE
};
