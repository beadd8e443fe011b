// Standard output through a buffer; the error stream unbuffered; screens held in files of memory.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix_platform.h"

namespace {

constexpr size_t kBufferLimit = 1 << 16;

void write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report it: the stream itself failed
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool no_colour_asked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

// Copies what a file of memory holds to a stream, from its start.
void copy_out(int from, int to) {
  char buf[1 << 16];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(from, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    write_fd(to, std::string_view(buf, static_cast<size_t>(n)));
    at += n;
  }
}

// Every write goes to its end, kelvo's own and the program's alike.
// Kept clear of the standard streams, which a program started with it gets it as.
int memory_file() {
  int fd = memfd_create("kelvo-screen", MFD_CLOEXEC);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    fd = moved;
  }
  if (fd >= 0 && fcntl(fd, F_SETFL, O_APPEND) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

PosixOutput::PosixOutput()
    : terminal_(isatty(STDOUT_FILENO) == 1),
      plain_(no_colour_asked()),
      one_stream_(same_file(STDOUT_FILENO, STDERR_FILENO)) {}

PosixOutput::~PosixOutput() { flush(); }

void PosixOutput::screen_text(std::string_view text, std::string* out) const {
  if (!terminal_) {
    if (plain_) {
      for (char c : text) {
        if (c != '\r') *out += c;
      }
    } else {
      *out += text;
    }
    return;
  }
  // The DOS console driver homes the cursor when it clears the screen; a POSIX terminal does not.
  static constexpr std::string_view kClear = "\x1b[2J";
  size_t at = 0;
  for (size_t found; (found = text.find(kClear, at)) != std::string_view::npos;
       at = found + kClear.size()) {
    *out += text.substr(at, found + kClear.size() - at);
    *out += "\x1b[H";
  }
  *out += text.substr(at);
}

void PosixOutput::write(std::string_view text) {
  screen_text(text, &buffer_);
  if (terminal_ || buffer_.size() >= kBufferLimit) flush();
}

void PosixOutput::write_error(std::string_view text) {
  flush();  // what came before reaches the screen first
  write_fd(STDERR_FILENO, text);
}

void PosixOutput::flush() {
  write_fd(STDOUT_FILENO, buffer_);
  buffer_.clear();
}

std::unique_ptr<HeldOutput> PosixOutput::hold() {
  int out = memory_file();
  if (out < 0) return nullptr;
  int err = out;
  if (!one_stream_ && (err = memory_file()) < 0) {
    ::close(out);
    return nullptr;
  }
  return std::make_unique<PosixHeldOutput>(*this, out, err);
}

PosixHeldOutput::PosixHeldOutput(PosixOutput& to, int out_fd, int err_fd)
    : to_(to), out_fd_(out_fd), err_fd_(err_fd) {}

PosixHeldOutput::~PosixHeldOutput() {
  if (err_fd_ != out_fd_) ::close(err_fd_);
  ::close(out_fd_);
}

void PosixHeldOutput::write(std::string_view text) {
  std::string bytes;
  to_.screen_text(text, &bytes);
  write_fd(out_fd_, bytes);
}

void PosixHeldOutput::write_error(std::string_view text) { write_fd(err_fd_, text); }

void PosixHeldOutput::release() {
  to_.flush();
  copy_out(out_fd_, STDOUT_FILENO);
  if (err_fd_ != out_fd_) copy_out(err_fd_, STDERR_FILENO);
  static_cast<void>(ftruncate(out_fd_, 0));
  if (err_fd_ != out_fd_) static_cast<void>(ftruncate(err_fd_, 0));
}
