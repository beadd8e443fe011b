#include "archivers/kit/byte_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Why a file that is not a regular file cannot be an archive.
std::string not_an_archive_file(mode_t mode) {
  if (S_ISDIR(mode)) return "Is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO (named pipe), not an archive file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not an archive file";
  if (S_ISSOCK(mode)) return "is a socket, not an archive file";
  return "not a regular file";
}

// Moves *position to offset in bytes of the given size; false with *err past their end.
bool seek_within(uint64_t size, uint64_t offset, uint64_t* position, std::string* err) {
  if (offset > size) {
    *err = "seek past the end of the archive";
    return false;
  }
  *position = offset;
  return true;
}

}  // namespace

bool read_full(ByteSource& source, void* buf, size_t size, size_t* got, std::string* err) {
  auto* out = static_cast<uint8_t*>(buf);
  *got = 0;
  while (*got < size) {
    size_t n = 0;
    if (!source.read(out + *got, size - *got, &n, err)) return false;
    if (n == 0) break;
    *got += n;
  }
  return true;
}

std::unique_ptr<FileSource> FileSource::open(const std::string& host_path, std::string* err) {
  // A FIFO would wait for a writer forever, and a terminal could become ours: only a regular
  // file is taken, opened without blocking.
  struct stat st = {};
  int errnum = 0;
  UniqueFd fd = open_regular_file(host_path, O_RDONLY, 0, &errnum, &st);
  if (!fd) {
    bool kind = (errnum == EISDIR || errnum == EINVAL) && (st.st_mode & S_IFMT) != 0;
    *err = host_path + ": " + (kind ? not_an_archive_file(st.st_mode) : std::strerror(errnum));
    return nullptr;
  }
  return std::unique_ptr<FileSource>(
      new FileSource(std::move(fd), static_cast<uint64_t>(st.st_size), host_path));
}

std::string FileSource::name() const {
  size_t slash = host_path_.rfind('/');
  return slash == std::string::npos ? host_path_ : host_path_.substr(slash + 1);
}

std::unique_ptr<ByteSource> FileSource::reopen(std::string* err) const {
  UniqueFd fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!fd) {
    *err = host_path_ + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(std::move(fd), size_, host_path_));
}

std::unique_ptr<ByteSource> FileSource::open_beside(const std::string& name, std::string* err) {
  size_t slash = host_path_.rfind('/');
  std::string dir = slash == std::string::npos ? "." : host_path_.substr(0, slash + 1);
  std::string path = (slash == std::string::npos ? "" : dir) + name;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Not as spelled: the one entry equal ignoring case, the lowest in byte order if several.
    std::string found;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0 && (found.empty() || e->d_name < found)) {
          found = e->d_name;
        }
      }
      ::closedir(d);
    }
    if (found.empty()) {
      *err = name + ": not found";
      return nullptr;
    }
    path = (slash == std::string::npos ? "" : dir) + found;
  }
  return open(path, err);
}

bool FileSource::read(void* buf, size_t size, size_t* got, std::string* err) {
  auto* out = static_cast<uint8_t*>(buf);
  *got = 0;
  while (*got < size) {
    if (position_ >= buffer_start_ && position_ < buffer_start_ + buffer_fill_) {
      size_t offset = static_cast<size_t>(position_ - buffer_start_);
      size_t n = std::min(size - *got, buffer_fill_ - offset);
      std::memcpy(out + *got, buffer_.get() + offset, n);
      *got += n;
      position_ += n;
      continue;
    }
    ssize_t n;
    do {
      n = ::pread(fd_.get(), buffer_.get(), kBufferSize, static_cast<off_t>(position_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      *err = std::strerror(errno);
      return false;
    }
    buffer_start_ = position_;
    buffer_fill_ = static_cast<size_t>(n);
    if (n == 0) break;
  }
  return true;
}

bool FileSource::seek(uint64_t offset, std::string* err) {
  return seek_within(size_, offset, &position_, err);
}

bool MemorySource::read(void* buf, size_t size, size_t* got, std::string*) {
  size_t n = position_ >= size_ ? 0 : std::min(size, static_cast<size_t>(size_ - position_));
  if (n > 0) std::memcpy(buf, data_ + position_, n);
  position_ += n;
  *got = n;
  return true;
}

bool MemorySource::seek(uint64_t offset, std::string* err) {
  return seek_within(size_, offset, &position_, err);
}
