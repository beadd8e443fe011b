#include "archivers/safe_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "archivers/dos_time.h"
#include "common/unique_fd.h"

namespace {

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

void set_times(int fd, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  futimens(fd, times);
}

// A member's data already written out and verified, read again from the start of its file:
// compared with a file that stands at the member's name.
class FileData : public MemberData {
 public:
  FileData(int fd, const std::string& name) : fd_(fd), name_(name) {}
  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    *got = 0;
    ssize_t n;
    do {
      n = ::pread(fd_, buf, size, at_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      *err = name_ + ": " + errno_text();
      return false;
    }
    *got = static_cast<size_t>(n);
    at_ += n;
    return true;
  }
  bool verify(std::string*) override { return true; }

 private:
  int fd_;
  const std::string& name_;
  off_t at_ = 0;
};

// The named temporary being written, for the signal handler to remove: a signal must not leave
// it behind. A handler reaches nothing else, so this is the one state outside the writer. It is
// set and cleared with SIGINT and SIGTERM blocked.
int pending_dir = -1;
char pending_name[64];
volatile sig_atomic_t pending = 0;

extern "C" void remove_pending_temporary(int sig) {
  if (pending) unlinkat(pending_dir, pending_name, 0);
  // SA_RESETHAND made the action the default again: the signal ends the program as it would
  // have.
  raise(sig);
}

// Installed once, when the first named temporary is made; a signal the program was started
// ignoring stays ignored.
void install_temporary_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = remove_pending_temporary;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

// SIGINT and SIGTERM held back while it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// A named temporary is ".kelvo\PID-N.tmp". A backslash parts a stored path's components, so
// no member's name can hold one: no member is ever named like a temporary, and removing dead
// processes' temporaries can never take a member's file.
constexpr std::string_view kTemporaryPrefix = ".kelvo\\", kTemporarySuffix = ".tmp";

// The owner's process id of a temporary file's name, or 0.
pid_t temporary_owner(std::string_view name) {
  constexpr std::string_view prefix = kTemporaryPrefix, suffix = kTemporarySuffix;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return 0;
  name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return 0;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || end != name.data() + dash || pid <= 0) return 0;
  for (char c : name.substr(dash + 1)) {
    if (c < '0' || c > '9') return 0;
  }
  return pid;
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The target directory at a host path, walked from the root (or the current directory) one
// component at a time, each opened without following a link and made when missing. The path
// is never handed to the system whole: a link anywhere in it, there before or put there while
// we walk, is refused, never followed. *made tells whether the target itself was made.
UniqueFd open_target(const std::string& host_dir, bool* made, std::string* err) {
  *made = false;
  bool absolute = !host_dir.empty() && host_dir[0] == '/';
  UniqueFd dir(::open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    *err = host_dir + ": " + errno_text();
    return {};
  }
  for (size_t start = 0; start < host_dir.size();) {
    size_t end = std::min(host_dir.find('/', start), host_dir.size());
    std::string part = host_dir.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    *made = false;
    UniqueFd next(openat(dir.get(), part.c_str(), kDirectoryFlags));
    if (!next && errno == ENOENT) {
      if (mkdirat(dir.get(), part.c_str(), 0777) == 0) {
        *made = true;
      } else if (errno != EEXIST) {
        *err = host_dir + ": " + errno_text();
        return {};
      }
      next.reset(openat(dir.get(), part.c_str(), kDirectoryFlags));
    }
    if (!next) {
      int errnum = errno;
      std::string why = errnum == ENOTDIR || errnum == ELOOP ? in_the_way(dir.get(), part)
                                                             : std::strerror(errnum);
      *err = host_dir + ": " + why;
      return {};
    }
    dir = std::move(next);
  }
  return dir;
}

}  // namespace

bool member_components(std::string_view stored, std::vector<std::string>* components,
                       std::string* why, bool* renamed) {
  components->clear();
  if (renamed != nullptr) *renamed = false;
  // The system ends a name at its first NUL, so "..\0" would name the parent.
  if (stored.find('\0') != std::string_view::npos) {
    *why = "NUL byte in the name refused";
    return false;
  }
  bool dropped = false;
  if (stored.size() >= 2 && stored[1] == ':' &&
      ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'))) {
    stored.remove_prefix(2);
    dropped = true;
  }
  if (!stored.empty() && is_separator(stored[0])) dropped = true;
  size_t start = 0;
  while (start <= stored.size()) {
    size_t end = start;
    while (end < stored.size() && !is_separator(stored[end])) ++end;
    std::string_view part = stored.substr(start, end - start);
    if (part == "..") {
      dropped = true;
    } else if (!part.empty() && part != ".") {
      components->emplace_back(part);
    }
    start = end + 1;
  }
  if (components->empty()) {
    *why = "empty name refused";
    return false;
  }
  if (renamed != nullptr) *renamed = dropped;
  return true;
}

bool admit_member(const MemberInfo& info, std::vector<std::string>* components, std::string* why) {
  if (!member_components(info.path, components, why)) return false;
  if (info.is_symlink) {
    *why = "symbolic link member; links are never created";
    return false;
  }
  if (info.is_special) {
    *why = "device, FIFO or socket member; only files and directories are made";
    return false;
  }
  return true;
}

mode_t member_permissions(const MemberInfo& info) {
  if (!info.has_unix_mode) return info.is_directory ? 0777 : 0666;
  // 0155: the owner's execute bit, the group's and others' read and execute.
  return (info.is_directory ? 0700 : 0600) | (info.unix_mode & 0155);
}

bool member_time(const MemberInfo& info, time_t* when) {
  if (info.has_unix_time) {
    *when = static_cast<time_t>(info.unix_time);
    return true;
  }
  if (info.has_time) {
    *when = unix_time_from_dos(info.dos_date, info.dos_time);
    return true;
  }
  return false;
}

void remove_stale_temporaries(int dir_fd) {
  UniqueFd fd(::dup(dir_fd));
  if (!fd) return;
  DIR* dir = fdopendir(fd.get());
  if (dir == nullptr) return;
  // The directory stream owns the descriptor now.
  (void)fd.release();
  rewinddir(dir);
  pid_t self = getpid();
  while (struct dirent* entry = readdir(dir)) {
    pid_t owner = temporary_owner(entry->d_name);
    if (owner == 0) continue;
    // Our own id on a name made before we started is a dead process's: the id was reused.
    bool gone = owner == self || (kill(owner, 0) != 0 && errno == ESRCH);
    if (gone) unlinkat(dir_fd, entry->d_name, 0);
  }
  closedir(dir);
}

std::unique_ptr<SafeWriter> SafeWriter::open(const std::string& host_dir, std::string* err) {
  bool made = false;
  UniqueFd fd = open_target(host_dir, &made, err);
  if (!fd) return nullptr;
  std::unique_ptr<SafeWriter> writer(new SafeWriter(std::move(fd)));
  writer->target_fresh_ = made || writer->read_few_names(&writer->target_names_);
  return writer;
}

// The names in the target, when it holds no more than a few (the unpacker makes it empty; the
// ZOO sequence puts the archive into it): the system read once, in one or two calls.
bool SafeWriter::read_few_names(std::vector<std::string>* names) {
  constexpr size_t kFewNames = 16;
  alignas(8) char buffer[4096];
  for (;;) {
    long size = syscall(SYS_getdents64, dir_fd_.get(), buffer, sizeof buffer);
    if (size < 0) return false;
    if (size == 0) break;
    for (long at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names->emplace_back(name);
      at += entry->d_reclen;
    }
    if (names->size() > kFewNames) return false;
    // The system fills what it can: a batch with room for another entry was the last.
    if (static_cast<size_t>(size) + sizeof(struct dirent64) <= sizeof buffer) break;
  }
  return true;
}

SafeWriter::SafeWriter(UniqueFd dir_fd)
    : dir_fd_(std::move(dir_fd)),
      temp_prefix_(std::string(kTemporaryPrefix) + std::to_string(getpid()) + "-") {}

SafeWriter::~SafeWriter() = default;

// The first count components as directories below the target, each made when missing and
// opened without following a link. Returns the last one's descriptor: the target's own for
// none, else one that *owned holds; *node is its node. -1 when one cannot be used.
int SafeWriter::open_directories(const std::vector<std::string>& components, size_t count,
                                 UniqueFd* owned, Directories::Node* node, MemberOutcome* outcome,
                                 std::string* why) {
  UniqueFd current;
  int dir = dir_fd_.get();
  *node = Directories::kRoot;
  for (size_t i = 0; i < count; ++i) {
    const char* name = components[i].c_str();
    *node = directories_.child(*node, components[i]);
    UniqueFd next(openat(dir, name, kDirectoryFlags));
    if (!next && errno == ENOENT) {
      if (mkdirat(dir, name, 0777) == 0) {
        directories_[*node].made = true;
        directories_[*node].fresh = true;
      } else if (errno != EEXIST) {
        *outcome = MemberOutcome::failed;
        *why = components[i] + ": " + errno_text();
        return -1;
      }
      next.reset(openat(dir, name, kDirectoryFlags));
    }
    if (!next) {
      // Something other than a directory stands there, or the directory cannot be opened
      // (no descriptor left, no permission): the reason is then the system's.
      const int errnum = errno;
      const bool in_way = errnum == ENOTDIR || errnum == ELOOP;
      *outcome = in_way ? MemberOutcome::skipped : MemberOutcome::failed;
      *why = in_way ? in_the_way(dir, components[i]) : components[i] + ": " + std::strerror(errnum);
      return -1;
    }
    current = std::move(next);
    dir = current.get();
  }
  *owned = std::move(current);
  return dir;
}

// The directory a file member goes into: the last one again, or opened now and kept.
int SafeWriter::member_directory(const std::vector<std::string>& components, MemberOutcome* outcome,
                                 std::string* why) {
  size_t count = components.size() - 1;
  if (last_directory_fd_ >= 0 && last_directory_.size() == count &&
      std::equal(last_directory_.begin(), last_directory_.end(), components.begin())) {
    return last_directory_fd_;
  }
  UniqueFd owned;
  Directories::Node node;
  int dir = open_directories(components, count, &owned, &node, outcome, why);
  if (dir < 0) return -1;
  last_directory_node_ = node;
  last_directory_owned_ = std::move(owned);
  last_directory_.assign(components.begin(), components.begin() + static_cast<ptrdiff_t>(count));
  last_directory_fd_ = dir;
  return dir;
}

MemberOutcome SafeWriter::write_member(const MemberInfo& info, MemberData& data, std::string* why) {
  return write_member(info, data, nullptr, 0, why);
}

MemberOutcome SafeWriter::write_member(const MemberInfo& info, MemberData& data, UniqueFd* staged,
                                       uint64_t staged_size, std::string* why) {
  UniqueFd file;
  if (staged != nullptr) file = std::move(*staged);
  std::vector<std::string> components;
  if (!admit_member(info, &components, why)) return MemberOutcome::skipped;
  if (info.is_directory) return write_directory(components, info, why);

  MemberOutcome outcome = MemberOutcome::extracted;
  int dir = member_directory(components, &outcome, why);
  if (dir < 0) return outcome;
  const std::string& name = components.back();
  // In a directory this writer made, or the target as it found it, a name is there only when
  // an earlier member put it there or something raced us: nothing is looked up first, and the
  // link that refuses an existing name settles those cases. Elsewhere an existing file is
  // compared before anything is written.
  bool fresh = last_directory_node_ == Directories::kRoot
                   ? target_fresh_ && std::find(target_names_.begin(), target_names_.end(), name) ==
                                          target_names_.end()
                   : directories_[last_directory_node_].fresh;
  if (!fresh) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(st.st_mode)) {
        *why = in_the_way(dir, name);
        return MemberOutcome::skipped;
      }
      return compare_existing(dir, name, data, why);
    }
    if (errno != ENOENT) {
      *why = name + ": " + errno_text();
      return MemberOutcome::failed;
    }
  }
  uint64_t written = written_;
  bool reached = write_limit_reached_;
  bool placed = false;
  // A file written ahead is linked in only where write_new would have made a new file and
  // written it whole: past the write limit, data is written as far as the limit lets it.
  if (fresh && file && tmpfile_works_ &&
      (!write_limit_ || *write_limit_ - written_ >= staged_size)) {
    int saved = link_in(file.get(), dir, name) == 0 ? 0 : errno;
    // Made in the target: a directory of another file system below it gets a file made there.
    if (saved != EXDEV) {
      written_ += staged_size;
      outcome = settle_link(std::move(file), saved, info, dir, name, why);
      placed = true;
    }
  }
  if (!placed) outcome = write_new(dir, name, info, data, why);
  // Looked up only now: what an earlier member made a directory (or anything else that is no
  // file) makes this one skipped, as the look-up first would have, however its data went.
  if (fresh && outcome == MemberOutcome::failed) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
      *why = in_the_way(dir, name);
      outcome = MemberOutcome::skipped;
      write_limit_reached_ = reached;
    }
  }
  // Only what stays counts against the write limit.
  if (outcome != MemberOutcome::extracted) written_ = written;
  return outcome;
}

// A directory this writer made, now or for an earlier member's path, takes the member's mode
// and, at the end, its time; one that was there before is left as it is.
MemberOutcome SafeWriter::write_directory(const std::vector<std::string>& components,
                                          const MemberInfo& info, std::string* why) {
  MemberOutcome outcome = MemberOutcome::extracted;
  UniqueFd owned_parent;
  Directories::Node parent_node;
  int parent = open_directories(components, components.size() - 1, &owned_parent, &parent_node,
                                &outcome, why);
  if (parent < 0) return outcome;
  const std::string& name = components.back();
  Directories::Node node = directories_.child(parent_node, name);
  bool made = mkdirat(parent, name.c_str(), member_permissions(info)) == 0;
  if (made) {
    directories_[node].made = true;
    directories_[node].fresh = true;
  } else if (errno != EEXIST) {
    *why = name + ": " + errno_text();
    return MemberOutcome::failed;
  }
  UniqueFd dir(openat(parent, name.c_str(), kDirectoryFlags));
  if (!dir) {
    *why = in_the_way(parent, name);
    return MemberOutcome::skipped;
  }
  // Claimed once: the same directory member again finds it there.
  if (!directories_[node].made) return MemberOutcome::unchanged;
  directories_[node].made = false;
  if (!made && info.has_unix_mode) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(dir.get(), member_permissions(info) & ~mask);
  }
  directories_[node].timed = member_time(info, &directories_[node].when);
  return MemberOutcome::extracted;
}

// Each directory is opened again from the target: walking down from it costs what the member's
// own path cost, and no more descriptors are held than one path's worth at a time.
void SafeWriter::restore_directory_times() {
  for (Directories::Node node = 1; node < directories_.size(); ++node) {
    if (!directories_[node].timed) continue;
    directories_[node].timed = false;
    UniqueFd dir;
    int at = dir_fd_.get();
    for (const std::string& name : directories_.path(node)) {
      dir.reset(openat(at, name.c_str(), kDirectoryFlags));
      at = dir.get();
      if (at < 0) break;
    }
    if (at >= 0) set_times(at, directories_[node].when);
  }
}

// Where a member's verified data, already in a file of its own (data), found its name taken: an
// equal file counts as the member, a different one or anything else is left as it is.
MemberOutcome SafeWriter::settle_existing(int data, int dir, const std::string& name,
                                          std::string* why) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone again already: whatever raced us, nothing is replaced.
    *why = "a file of that name appeared meanwhile; not overwritten";
    return MemberOutcome::skipped;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = in_the_way(dir, name);
    return MemberOutcome::skipped;
  }
  FileData written(data, name);
  return compare_existing(dir, name, written, why);
}

// An existing file counts as the member when its bytes are the member's verified data.
MemberOutcome SafeWriter::compare_existing(int dir, const std::string& name, MemberData& data,
                                           std::string* why) {
  // Opened without blocking: a FIFO put in its place meanwhile is refused, never waited on.
  int errnum = 0;
  UniqueFd file = open_regular_file(dir, name, O_RDONLY | O_NOFOLLOW, 0, &errnum);
  if (!file) {
    *why = name + ": " + std::strerror(errnum);
    return MemberOutcome::failed;
  }
  if (compare_ == nullptr) compare_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
  const std::string differs = "a different file is already there; not overwritten";
  for (;;) {
    size_t got;
    if (!data.read_data(buffer_.get(), kBufferSize, &got, why)) return MemberOutcome::failed;
    size_t have;
    if (!read_full(file.get(), compare_.get(), got == 0 ? 1 : got, &have)) {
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
    if (have != got || std::memcmp(buffer_.get(), compare_.get(), got) != 0) {
      *why = differs;
      return MemberOutcome::skipped;
    }
  }
  if (!data.verify(why)) return MemberOutcome::failed;
  return MemberOutcome::unchanged;
}

// A file of no name in the member's directory (O_TMPFILE) gets the data and is linked in only
// once it verified, without replacing anything that appeared meanwhile: nothing can be left
// behind, not even by SIGKILL. Where the file system cannot make one, a named temporary in the
// target stands in, removed on failure, on SIGINT and SIGTERM, and by a later run.
MemberOutcome SafeWriter::write_new(int dir, const std::string& name, const MemberInfo& info,
                                    MemberData& data, std::string* why) {
  mode_t mode = member_permissions(info);
  std::string temp;
  int fd = -1;
  if (tmpfile_works_) {
    // Readable too: where it cannot be linked in, its data is copied.
    fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    // Kernels without O_TMPFILE see a directory opened for writing.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) tmpfile_works_ = false;
  }
  if (!tmpfile_works_) fd = open_named_temporary(mode, &temp);
  if (fd < 0) {
    *why = name + ": " + errno_text();
    return MemberOutcome::failed;
  }
  UniqueFd file(fd);
  auto discard = [&](std::string reason) {
    if (!temp.empty()) remove_named_temporary(temp);
    *why = std::move(reason);
    return MemberOutcome::failed;
  };
  for (;;) {
    size_t got;
    std::string err;
    if (!data.read_data(buffer_.get(), kBufferSize, &got, &err)) return discard(err);
    if (got == 0) break;
    if (write_limit_ && *write_limit_ - written_ < got) {
      write_limit_reached_ = true;
      return discard(
          "not written: it passes the write limit of the nested unpacking (KELVO_LIMITS raises "
          "it); nothing more is extracted");
    }
    if (!write_full(file.get(), buffer_.get(), got)) return discard(name + ": " + errno_text());
    written_ += got;
  }
  std::string err;
  if (!data.verify(&err)) return discard(err);
  if (time_t when; member_time(info, &when)) set_times(file.get(), when);
  if (!temp.empty()) {
    if (int closed = file.close(); closed != 0) return discard(name + ": " + std::strerror(closed));
    return place_named_temporary(temp, dir, name, why);
  }
  int saved = link_in(file.get(), dir, name) == 0 ? 0 : errno;
  return settle_link(std::move(file), saved, info, dir, name, why);
}

UniqueFd SafeWriter::stage_member(const MemberInfo& info, const uint8_t* data, size_t size) const {
  UniqueFd file(
      openat(dir_fd_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, member_permissions(info)));
  if (!file || !write_full(file.get(), data, size)) return {};
  time_t when;
  if (member_time(info, &when)) set_times(file.get(), when);
  return file;
}

bool SafeWriter::has_room(uint64_t bytes, uint64_t files) const {
  struct statvfs st;
  if (fstatvfs(dir_fd_.get(), &st) != 0) return false;
  // A file system that counts no files (f_files 0) limits only their bytes.
  return uint64_t{st.f_bavail} * st.f_frsize >= bytes && (st.f_files == 0 || st.f_favail >= files);
}

// A file of no name holding a member's verified data, its time set: linked in as name
// (link_errno 0), or refused by the link with link_errno.
MemberOutcome SafeWriter::settle_link(UniqueFd file, int link_errno, const MemberInfo& info,
                                      int dir, const std::string& name, std::string* why) {
  if (link_errno == EEXIST) return settle_existing(file.get(), dir, name, why);
  if (link_errno == ENOENT) {
    // This process can link no unnamed file in. This member is copied into a named
    // temporary, and the ones after it are written into one.
    tmpfile_works_ = false;
    time_t when;
    bool timed = member_time(info, &when);
    return place_copy(file.get(), member_permissions(info), timed ? &when : nullptr, dir, name,
                      why);
  }
  if (link_errno != 0) {
    *why = name + ": " + std::strerror(link_errno);
    return MemberOutcome::failed;
  }
  // A file system may report a failed write only at close: the linked file is then not the
  // member's data.
  if (int closed = file.close(); closed != 0) {
    *why = name + ": " + std::strerror(closed);
    unlinkat(dir, name.c_str(), 0);
    return MemberOutcome::failed;
  }
  return MemberOutcome::extracted;
}

// Links a file of no name in: by its descriptor where the system lets this process, else by
// its /proc path; whichever worked is tried first from then on. ENOENT when neither can.
int SafeWriter::link_in(int fd, int dir, const std::string& name) {
  for (bool by_descriptor : {link_by_descriptor_, !link_by_descriptor_}) {
    int linked;
    if (by_descriptor) {
      linked = linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH);
    } else {
      char proc_path[32];
      std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
      linked = linkat(AT_FDCWD, proc_path, dir, name.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (linked == 0) {
      link_by_descriptor_ = by_descriptor;
      return 0;
    }
    if (errno != ENOENT) return -1;
  }
  return -1;
}

// A fresh named temporary in the target, known to the signal handler from the moment it exists.
// Only where they are used can one be left behind (by SIGKILL), so the first one made here also
// clears away those of processes that are gone.
int SafeWriter::open_named_temporary(mode_t mode, std::string* temp) {
  install_temporary_handlers();
  if (!stale_temporaries_removed_) {
    stale_temporaries_removed_ = true;
    remove_stale_temporaries(dir_fd_.get());
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = temp_prefix_ + std::to_string(temp_counter_++) + std::string(kTemporarySuffix);
    if (temp->size() >= sizeof pending_name) break;
    SignalsHeld held;
    int fd = openat(dir_fd_.get(), temp->c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      pending_dir = dir_fd_.get();
      std::memcpy(pending_name, temp->c_str(), temp->size() + 1);
      pending = 1;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  temp->clear();
  return -1;
}

void SafeWriter::remove_named_temporary(const std::string& temp) {
  SignalsHeld held;
  unlinkat(dir_fd_.get(), temp.c_str(), 0);
  pending = 0;
}

// The verified data of a file of no name, put in place through a named temporary.
MemberOutcome SafeWriter::place_copy(int from, mode_t mode, const time_t* when, int dir,
                                     const std::string& name, std::string* why) {
  std::string temp;
  UniqueFd to(open_named_temporary(mode, &temp));
  if (!to) {
    *why = name + ": " + errno_text();
    return MemberOutcome::failed;
  }
  for (off_t at = 0;;) {
    ssize_t n = ::pread(from, buffer_.get(), kBufferSize, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !write_full(to.get(), buffer_.get(), static_cast<size_t>(n)))) {
      *why = name + ": " + errno_text();
      remove_named_temporary(temp);
      return MemberOutcome::failed;
    }
    if (n == 0) break;
    at += n;
  }
  if (when != nullptr) set_times(to.get(), *when);
  if (int closed = to.close(); closed != 0) {
    *why = name + ": " + std::strerror(closed);
    remove_named_temporary(temp);
    return MemberOutcome::failed;
  }
  return place_named_temporary(temp, dir, name, why);
}

MemberOutcome SafeWriter::place_named_temporary(const std::string& temp, int dir,
                                                const std::string& name, std::string* why) {
  SignalsHeld held;
  bool placed = renameat2(dir_fd_.get(), temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0;
  int saved = errno;
  if (!placed && (saved == EINVAL || saved == ENOSYS)) {
    // Some file systems lack the no-replace rename; a hard link refuses an existing name too.
    placed = linkat(dir_fd_.get(), temp.c_str(), dir, name.c_str(), 0) == 0;
    saved = errno;
    if (placed) unlinkat(dir_fd_.get(), temp.c_str(), 0);
  }
  MemberOutcome outcome = MemberOutcome::extracted;
  if (!placed && saved == EEXIST) {
    UniqueFd data(openat(dir_fd_.get(), temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (data) {
      outcome = settle_existing(data.get(), dir, name, why);
    } else {
      *why = temp + ": " + errno_text();
      outcome = MemberOutcome::failed;
    }
  } else if (!placed) {
    *why = name + ": " + std::strerror(saved);
    outcome = MemberOutcome::failed;
  }
  if (!placed) unlinkat(dir_fd_.get(), temp.c_str(), 0);
  pending = 0;
  return outcome;
}
