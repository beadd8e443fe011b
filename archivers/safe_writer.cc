#include "archivers/safe_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "archivers/dos_time.h"

namespace {

// Closes its descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string errno_text() { return std::strerror(errno); }

// Reads until size bytes or the end of the file.
bool read_full(int fd, uint8_t* buf, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    ssize_t n = ::read(fd, buf + *got, size - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

bool write_full(int fd, const uint8_t* buf, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    buf += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Why a name in a directory is not something we may write into or over.
std::string in_the_way(int dir, const std::string& name) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_text();
  if (S_ISLNK(st.st_mode)) return name + " is a symbolic link; nothing is written through it";
  if (S_ISDIR(st.st_mode)) return name + " is a directory";
  if (S_ISREG(st.st_mode)) return name + " is a file";
  return name + " is not a regular file";
}

}  // namespace

bool member_components(std::string_view stored, std::vector<std::string>* components,
                       std::string* why) {
  components->clear();
  if (!stored.empty() && is_separator(stored[0])) {
    *why = "absolute path refused";
    return false;
  }
  if (stored.size() >= 2 && stored[1] == ':' &&
      ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'))) {
    *why = "drive letter refused";
    return false;
  }
  size_t start = 0;
  while (start <= stored.size()) {
    size_t end = start;
    while (end < stored.size() && !is_separator(stored[end])) ++end;
    std::string_view part = stored.substr(start, end - start);
    if (part == "..") {
      *why = "\"..\" in the path refused";
      return false;
    }
    if (!part.empty() && part != ".") components->emplace_back(part);
    start = end + 1;
  }
  if (components->empty()) {
    *why = "empty name refused";
    return false;
  }
  return true;
}

std::unique_ptr<SafeWriter> SafeWriter::open(const std::string& host_dir, std::string* err) {
  std::error_code ec;
  std::filesystem::create_directories(host_dir, ec);
  if (ec) {
    *err = host_dir + ": " + ec.message();
    return nullptr;
  }
  int fd = ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = host_dir + ": " + errno_text();
    return nullptr;
  }
  return std::unique_ptr<SafeWriter>(new SafeWriter(fd));
}

SafeWriter::~SafeWriter() { ::close(dir_fd_); }

// The first count components as directories below the target, each made when missing and
// opened without following a link. Returns the last one's descriptor, or -1; *made tells
// whether the last one was made now.
int SafeWriter::open_directories(const std::vector<std::string>& components, size_t count,
                                 bool* made, MemberOutcome* outcome, std::string* why) {
  Fd dir(::dup(dir_fd_));
  if (dir.get() < 0) {
    *outcome = MemberOutcome::failed;
    *why = errno_text();
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    const char* name = components[i].c_str();
    *made = mkdirat(dir.get(), name, 0777) == 0;
    if (!*made && errno != EEXIST) {
      *outcome = MemberOutcome::failed;
      *why = components[i] + ": " + errno_text();
      return -1;
    }
    int next = openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      *outcome = MemberOutcome::skipped;
      *why = in_the_way(dir.get(), components[i]);
      return -1;
    }
    dir.reset(next);
  }
  return dir.release();
}

MemberOutcome SafeWriter::write_member(const MemberInfo& info, ArchiveReader& reader,
                                       std::string* why) {
  std::vector<std::string> components;
  if (!member_components(info.path, &components, why)) return MemberOutcome::skipped;
  if (info.is_symlink) {
    *why = "symbolic link member; links are never created";
    return MemberOutcome::skipped;
  }
  size_t directories = info.is_directory ? components.size() : components.size() - 1;
  MemberOutcome outcome = MemberOutcome::extracted;
  bool made = false;
  Fd dir(open_directories(components, directories, &made, &outcome, why));
  if (dir.get() < 0) return outcome;
  if (info.is_directory) {
    if (!made) return MemberOutcome::unchanged;
    if (info.has_time) {
      directory_times_.push_back({components, unix_time_from_dos(info.dos_date, info.dos_time)});
    }
    return MemberOutcome::extracted;
  }

  const std::string& name = components.back();
  struct stat st;
  if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *why = in_the_way(dir.get(), name);
      return MemberOutcome::skipped;
    }
    return compare_existing(dir.get(), name, reader, why);
  }
  if (errno != ENOENT) {
    *why = name + ": " + errno_text();
    return MemberOutcome::failed;
  }
  return write_new(dir.get(), name, info, reader, why);
}

void SafeWriter::restore_directory_times() {
  for (const DirectoryTime& entry : directory_times_) {
    bool made;
    MemberOutcome outcome;
    std::string why;
    Fd dir(open_directories(entry.components, entry.components.size(), &made, &outcome, &why));
    if (dir.get() < 0) continue;
    struct timespec times[2] = {{entry.when, 0}, {entry.when, 0}};
    futimens(dir.get(), times);
  }
  directory_times_.clear();
}

// An existing file counts as the member when its bytes are the member's verified data.
MemberOutcome SafeWriter::compare_existing(int dir, const std::string& name, ArchiveReader& reader,
                                           std::string* why) {
  Fd file(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    *why = name + ": " + errno_text();
    return MemberOutcome::failed;
  }
  const std::string differs = "a different file is already there; not overwritten";
  for (;;) {
    size_t got;
    if (!reader.read_data(buffer_.data(), buffer_.size(), &got, why)) {
      return MemberOutcome::failed;
    }
    size_t have;
    if (!read_full(file.get(), compare_.data(), got == 0 ? 1 : got, &have)) {
      *why = name + ": " + errno_text();
      return MemberOutcome::failed;
    }
    if (got == 0) {
      if (have != 0) {
        *why = differs;
        return MemberOutcome::skipped;
      }
      break;
    }
    if (have != got || std::memcmp(buffer_.data(), compare_.data(), got) != 0) {
      *why = differs;
      return MemberOutcome::skipped;
    }
  }
  if (!reader.verify(why)) return MemberOutcome::failed;
  return MemberOutcome::unchanged;
}

// Data goes to a fresh temporary name and is put in place only once it verified, without
// replacing anything that appeared meanwhile.
MemberOutcome SafeWriter::write_new(int dir, const std::string& name, const MemberInfo& info,
                                    ArchiveReader& reader, std::string* why) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = ".kelvo-" + std::to_string(getpid()) + "-" + std::to_string(temp_counter_++) + ".tmp";
    fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *why = name + ": " + errno_text();
    return MemberOutcome::failed;
  }
  Fd file(fd);
  auto discard = [&](std::string reason) {
    unlinkat(dir, temp.c_str(), 0);
    *why = std::move(reason);
    return MemberOutcome::failed;
  };
  for (;;) {
    size_t got;
    std::string err;
    if (!reader.read_data(buffer_.data(), buffer_.size(), &got, &err)) return discard(err);
    if (got == 0) break;
    if (!write_full(file.get(), buffer_.data(), got)) return discard(name + ": " + errno_text());
  }
  std::string err;
  if (!reader.verify(&err)) return discard(err);
  if (info.has_time) {
    time_t when = unix_time_from_dos(info.dos_date, info.dos_time);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    futimens(file.get(), times);
  }
  if (::close(file.release()) != 0) return discard(name + ": " + errno_text());
  if (renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0) {
    // Some file systems lack the no-replace rename; a hard link refuses an existing name too.
    bool placed = (errno == EINVAL || errno == ENOSYS) &&
                  linkat(dir, temp.c_str(), dir, name.c_str(), 0) == 0;
    int saved = errno;
    unlinkat(dir, temp.c_str(), 0);
    if (!placed) {
      *why = saved == EEXIST ? "a file of that name appeared meanwhile; not overwritten"
                             : name + ": " + std::strerror(saved);
      return saved == EEXIST ? MemberOutcome::skipped : MemberOutcome::failed;
    }
  }
  return MemberOutcome::extracted;
}
