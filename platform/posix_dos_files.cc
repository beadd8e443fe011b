// The DOS file services over POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

#include "common/dos_path.h"
#include "common/unique_fd.h"
#include "platform/posix_platform.h"
#include "platform/posix_temp_file.h"

namespace {

bool fail(int errnum, std::string* err) {
  *err = os_error_text(errnum);
  return false;
}

bool host_cwd(std::string* cwd, std::string* err) {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return fail(errno, err);
    buf.resize(buf.size() * 2);
  }
  *cwd = buf.data();
  return true;
}

// Only a relative path needs the current directory, so absolute ones work when it is gone.
bool is_relative(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') dos_path.remove_prefix(2);
  return dos_path.empty() || (dos_path[0] != '\\' && dos_path[0] != '/');
}

// Opens without blocking (a FIFO or a device would wait for ever) and only a regular file.
UniqueFd open_regular(const std::string& host, int flags, mode_t mode, std::string* err,
                      struct stat* st = nullptr) {
  int errnum = 0;
  UniqueFd fd = open_regular_file(host, flags, mode, &errnum, st);
  if (!fd) fail(errnum, err);
  return fd;
}

std::string join(const std::string& dir, std::string_view name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

bool exists(const std::string& path, struct stat* st) { return lstat(path.c_str(), st) == 0; }

std::string base_name(const std::string& host) { return host.substr(host.rfind('/') + 1); }

std::string dir_name(const std::string& host) {
  size_t cut = host.rfind('/');
  return cut == 0 ? "/" : host.substr(0, cut);
}

// MS-DOS refuses to change a read-only file; root on the host would not be stopped, so the
// owner's write bit is checked here.
bool is_read_only(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return false;  // missing, or a link to nothing
  return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool write_all(int fd, const char* data, size_t size, std::string* err) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno, err);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

class PosixFile : public DosFile {
 public:
  explicit PosixFile(UniqueFd fd) : fd_(std::move(fd)) {}
  bool read(char* buf, size_t size, size_t* got, std::string* err) override {
    ssize_t n;
    do {
      n = ::read(fd_.get(), buf, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      *got = 0;
      return fail(errno, err);
    }
    *got = static_cast<size_t>(n);
    return true;
  }
  bool write(std::string_view data, std::string* err) override {
    return write_all(fd_.get(), data.data(), data.size(), err);
  }
  bool close(std::string* err) override {
    if (!fd_) return true;
    int errnum = fd_.close();
    return errnum == 0 || fail(errnum, err);
  }

 private:
  UniqueFd fd_;
};

// Adds the sizes of the regular files below the directory open as dir_fd.
bool add_tree_size(UniqueFd dir_fd, unsigned long long* bytes, std::string* err) {
  DIR* d = fdopendir(dir_fd.get());
  if (!d) return fail(errno, err);
  static_cast<void>(dir_fd.release());  // the stream owns it now
  bool ok = true;
  while (dirent* entry = readdir(d)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      *bytes += static_cast<unsigned long long>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
      UniqueFd sub(
          openat(dirfd(d), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub) ok = add_tree_size(std::move(sub), bytes, err) && ok;
    }
  }
  closedir(d);
  return ok;
}

// Each archive's directory is read once by its nested pass and seldom again, so a few indexes
// beside those of the current directory and its parents are kept; a thousand of them cost
// more than the index of a directory of ten thousand archives.
constexpr size_t kMaxIndexes = 64;
constexpr long kRacyNanoseconds = 20'000'000;  // above any host's timestamp tick

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

long long nanoseconds(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

PosixDosFiles::DirectoryIndex* PosixDosFiles::index_of(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    indexes_.erase(dir);
    return nullptr;
  }
  return index_of(dir, st, nullptr);
}

PosixDosFiles::DirectoryIndex* PosixDosFiles::index_of(const std::string& dir,
                                                       const struct stat& st, DIR* stream) {
  if (!S_ISDIR(st.st_mode)) {
    indexes_.erase(dir);
    errno = ENOTDIR;
    return nullptr;
  }
  auto it = indexes_.find(dir);
  if (it != indexes_.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
      same_time(it->second.changed, st.st_mtim) && !it->second.racy) {
    return &it->second;
  }
  struct timespec read_at {};
  clock_gettime(CLOCK_REALTIME, &read_at);
  // A stream that is given is read from its start and left open for the caller.
  DIR* d = stream ? stream : opendir(dir.c_str());
  if (!d) return nullptr;
  if (it == indexes_.end()) {
    // Directories left behind by the run are dropped now and then; the current directory and
    // its parents, whose aliases the run holds, stay.
    if (indexes_.size() >= kMaxIndexes) {
      std::string cwd, err;
      host_cwd(&cwd, &err);
      for (auto old = indexes_.begin(); old != indexes_.end();) {
        const std::string& path = old->first;
        bool above = cwd.compare(0, path.size(), path) == 0 &&
                     (path == "/" || cwd.size() == path.size() || cwd[path.size()] == '/');
        old = above ? std::next(old) : indexes_.erase(old);
      }
    }
    it = indexes_.emplace(dir, DirectoryIndex{}).first;
  } else if (it->second.device != st.st_dev || it->second.inode != st.st_ino) {
    it->second.names = DirectoryNames{};  // another directory now: nothing to keep
  }
  DirectoryIndex& index = it->second;
  index.device = st.st_dev;
  index.inode = st.st_ino;
  index.changed = st.st_mtim;
  index.files_changed = ++changes_;
  index.racy = nanoseconds(st.st_mtim) + kRacyNanoseconds > nanoseconds(read_at);
  // Straight into the index: a copy of a large directory's names would double its memory.
  index.names.start_reading();
  while (dirent* entry = readdir(d)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    index.names.read_entry(name, entry->d_type);
  }
  if (!stream) closedir(d);
  index.names.finish_reading();
  return &index;
}

void PosixDosFiles::note_own_change(const std::string& dir, DirectoryIndex* index, bool trusted) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    indexes_.erase(dir);
    return;
  }
  index->changed = st.st_mtim;
  index->racy = !trusted;
}

void PosixDosFiles::created(const std::string& host, int type, bool trusted,
                            std::string_view preferred_stem) {
  std::string dir = dir_name(host);
  auto it = indexes_.find(dir);
  if (it == indexes_.end()) return;
  it->second.names.add(base_name(host), type, preferred_stem);
  if (type != DT_DIR) it->second.files_changed = ++changes_;
  note_own_change(dir, &it->second, trusted);
}

void PosixDosFiles::removed(const std::string& host, bool directory) {
  indexes_.erase(host);
  std::string dir = dir_name(host);
  auto it = indexes_.find(dir);
  if (it == indexes_.end()) return;
  it->second.names.remove(base_name(host));
  if (!directory) it->second.files_changed = ++changes_;
  note_own_change(dir, &it->second, true);
}

std::string PosixDosFiles::dos_name_in(const std::string& dir, const std::string& name) {
  // A name the view can carry needs its directory's index only to see whether another name
  // there equals it but for case; where the index cannot be read, it is its own name.
  DirectoryIndex* index = index_of(dir);
  if (index) return index->names.dos_name(name);
  return dos_name_can_be_carried(name) ? name : "";
}

bool PosixDosFiles::resolve(std::string_view path, std::string* host, bool* through_alias,
                            std::string* err) {
  *through_alias = false;
  std::string cwd, textual;
  if (is_relative(path) && !host_cwd(&cwd, err)) return false;
  if (!dos_to_host_path(path, cwd, &textual, err)) return false;
  // Spelled as it exists: nothing to resolve, and no walk through every component.
  struct stat st;
  if (exists(textual, &st)) {
    *host = textual;
    return true;
  }
  // The usual miss is one name in a directory spelled as it exists; else every component.
  std::string parent = dir_name(textual);
  std::string resolved = "/";
  size_t start = 1;
  if (exists(parent, &st)) {
    resolved = parent;
    start = parent == "/" ? 1 : parent.size() + 1;  // a name in the root starts right after it
  }
  bool missing = false;  // below a missing component nothing exists, so the rest is as spelled
  while (start < textual.size()) {
    size_t end = textual.find('/', start);
    if (end == std::string::npos) end = textual.size();
    std::string_view part = std::string_view(textual).substr(start, end - start);
    start = end + 1;
    std::string candidate = join(resolved, part);
    // The whole path was looked for already: it is not there as spelled.
    if (!missing && (candidate == textual || !exists(candidate, &st))) {
      DirectoryIndex* index = index_of(resolved);
      std::string found;
      bool by_alias = false;
      if (index && index->names.find(part, &found, &by_alias)) {
        candidate = join(resolved, found);
        *through_alias = *through_alias || by_alias;
        missing = !index->names.contains(found);  // an archive's directory not made yet
      } else {
        missing = true;
      }
    }
    resolved = candidate;
  }
  *host = resolved;
  return true;
}

bool PosixDosFiles::host_path(std::string_view path, std::string* host, std::string* err) {
  bool through_alias = false;
  return resolve(path, host, &through_alias, err);
}

bool PosixDosFiles::alias_host_path(std::string_view path, std::string* host) {
  bool through_alias = false;
  std::string err;
  struct stat st;
  return resolve(path, host, &through_alias, &err) && through_alias && exists(*host, &st);
}

bool PosixDosFiles::find_files(std::string_view pattern, DosListing* listing, std::string* err) {
  *listing = DosListing{};
  size_t name_start = dos_name_start(pattern);
  std::string_view dir_part = name_start == 0 ? "." : pattern.substr(0, name_start);
  std::string_view name_pattern = pattern.substr(name_start);
  std::string dir;
  if (!host_path(dir_part, &dir, err)) return false;
  DirectoryIndex* index = index_of(dir);
  if (!index) return fail(errno, err);
  auto consider = [&](std::string_view name, int type) {
    if (name[0] == '.' || !dos_wildcard_match(name_pattern, name)) return;
    // The entry's type spares a stat per file; a link, or a type the host leaves out, needs one.
    bool regular = type == DT_REG;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st;
      regular = stat(join(dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (!regular) return;
    std::string dos_name = index->names.dos_name(name);
    if (dos_name.empty()) {
      listing->passed_over.emplace_back(name);
    } else {
      listing->names.push_back(dos_name);
    }
  };
  // A pattern with no wildcard before its last dot ("PKUNZIP.*", as the program search asks)
  // can only match the names with that base: those are looked up, not the whole directory.
  size_t dot = name_pattern.rfind('.');
  std::string_view base = name_pattern.substr(0, dot);
  if (dot != std::string_view::npos && base.find_first_of("*?") == std::string_view::npos) {
    for (const std::string& name : index->names.with_base(base)) {
      consider(name, index->names.tag(name));
    }
  } else if (!name_pattern.empty()) {
    // The listing of a large directory is held while its archives are unpacked: counted first,
    // so that it takes no more room than its names.
    size_t matches = 0, bytes = 0;
    index->names.for_each([&](std::string_view name, int) {
      if (name[0] == '.' || !dos_wildcard_match(name_pattern, name)) return;
      ++matches;
      bytes += dos_name_can_be_carried(name) ? name.size() : 12;  // an alias is 8.3 at most
    });
    listing->names.reserve(matches, bytes);
    index->names.for_each([&](std::string_view name, int type) { consider(name, type); });
  }
  listing->names.sort();
  std::sort(listing->passed_over.begin(), listing->passed_over.end());
  return true;
}

bool PosixDosFiles::make_directory(std::string_view path, std::string* err) {
  std::string host;
  if (!host_path(path, &host, err)) return false;
  index_of(dir_name(host));  // checked before the change
  if (mkdir(host.c_str(), 0777) != 0) {
    return fail(errno == EEXIST ? EACCES : errno, err);  // an existing entry, as DOS reports it
  }
  created(host, DT_DIR, true);
  return true;
}

bool PosixDosFiles::remove_directory(std::string_view path, std::string* err) {
  std::string host;
  if (!host_path(path, &host, err)) return false;
  // DOS keeps the current directory; the host would remove it from under the program.
  struct stat target, cwd;
  if (stat(host.c_str(), &target) == 0 && stat(".", &cwd) == 0 && target.st_dev == cwd.st_dev &&
      target.st_ino == cwd.st_ino) {
    return fail(EBUSY, err);
  }
  index_of(dir_name(host));
  if (rmdir(host.c_str()) != 0) return fail(errno, err);
  removed(host, true);
  return true;
}

bool PosixDosFiles::change_directory(std::string_view path, std::string* err) {
  std::string host;
  if (!host_path(path, &host, err)) return false;
  // Never into a link, nor through one below the current directory: "CD.." from there would
  // lead into the link target's parent.
  std::string cwd;
  if (is_relative(path) && host_cwd(&cwd, err) && host.starts_with(cwd + "/")) {
    for (size_t at = host.find('/', cwd.size() + 1); at != std::string::npos;
         at = host.find('/', at + 1)) {
      struct stat st;
      if (lstat(host.substr(0, at).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return fail(ENOTDIR, err);
      }
    }
  }
  UniqueFd fd(open(host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(errno == ELOOP ? ENOTDIR : errno, err);
  if (fchdir(fd.get()) != 0) return fail(errno, err);
  return true;
}

bool PosixDosFiles::current_directory(std::string* path, std::string* err) {
  std::string cwd;
  if (!host_cwd(&cwd, err)) return false;
  if (cwd == "/") {
    *path = "C:\\";
    return true;
  }
  // Only the components the view cannot carry need their directory's index.
  std::string out = "C:", dir = "/";
  size_t start = 1;
  while (start < cwd.size()) {
    size_t end = cwd.find('/', start);
    if (end == std::string::npos) end = cwd.size();
    std::string name = cwd.substr(start, end - start);
    // The DOS names of the directories above stay as first read: a name the run has been
    // using keeps its meaning, whatever others later put beside it.
    auto known = indexes_.find(dir);
    std::string dos_name =
        known != indexes_.end() ? known->second.names.dos_name(name) : dos_name_in(dir, name);
    if (dos_name.empty()) return fail(EACCES, err);  // a name that no command could spell
    out += "\\" + dos_name;
    dir = join(dir, name);
    start = end + 1;
  }
  *path = out;
  return true;
}

bool PosixDosFiles::delete_file(std::string_view path, std::string* err) {
  std::string host;
  if (!host_path(path, &host, err)) return false;
  struct stat st;
  if (!exists(host, &st)) return fail(ENOENT, err);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR, err);
  if (is_read_only(host)) return fail(EACCES, err);
  index_of(dir_name(host));
  if (unlink(host.c_str()) != 0) return fail(errno, err);
  removed(host, false);
  return true;
}

bool PosixDosFiles::copy_file(std::string_view from, std::string_view to, std::string* err) {
  return copy_or_share(from, to, false, err);
}

bool PosixDosFiles::share_file(std::string_view from, std::string_view to, std::string* err) {
  return copy_or_share(from, to, true, err);
}

bool PosixDosFiles::copy_or_share(std::string_view from, std::string_view to, bool share,
                                  std::string* err) {
  std::string source, target;
  if (!host_path(from, &source, err) || !host_path(to, &target, err)) return false;
  struct stat st;
  bool target_exists = lstat(target.c_str(), &st) == 0;
  std::string preferred_stem;
  if (target_exists && S_ISDIR(st.st_mode)) {
    // A directory receives the file under its own name; an aliased name keeps its alias there
    // where it is free, so the copy is found by the name it was copied by.
    std::string alias = dos_name_in(dir_name(source), base_name(source));
    if (alias != base_name(source)) preferred_stem = alias.substr(0, alias.find('.'));
    target = join(target, base_name(source));
    target_exists = lstat(target.c_str(), &st) == 0;
  }
  // Never over an existing file: another run's copy, or a member the archive put there.
  if (target_exists) return fail(S_ISDIR(st.st_mode) ? EISDIR : EACCES, err);
  struct stat source_st {};
  UniqueFd in = open_regular(source, O_RDONLY, 0, err, &source_st);
  if (!in) return false;
  // A second name for the same data, where nothing is to write through it. Only for a file its
  // owner may write: a copy is never read-only, and the link would be.
  if (share && (source_st.st_mode & S_IWUSR) != 0) {
    index_of(dir_name(target));
    std::string fd_path = "/proc/self/fd/" + std::to_string(in.get());
    // Through the open file, so the name given is the file opened and checked above; linkat
    // refuses an existing name, and another file system, or a host that forbids it, falls back
    // to a copy.
    if (linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      created(target, DT_REG, false, preferred_stem);
      return true;
    }
    if (errno == EEXIST) return fail(EACCES, err);
  }
  TempFile out;
  if (!out.open(dir_name(target), err)) return false;
  bool ok = true;
  // Where the file systems share data between files (btrfs, XFS), the copy is the same blocks
  // until either is written; else in the kernel where the file systems allow, so a large
  // archive's bytes need not pass through this process. A refusal leaves both offsets where the
  // copy stood, and the loop below goes on.
  bool done = ioctl(out.fd(), FICLONE, in.get()) == 0;
  while (ok && !done) {
    ssize_t n = copy_file_range(in.get(), nullptr, out.fd(), nullptr, size_t{1} << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      break;
    }
    if (n < 0) ok = fail(errno, err);
    done = n == 0;
  }
  std::vector<char> buf(done ? 0 : 1 << 16);
  while (ok && !done) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = fail(errno, err);
    if (n <= 0) break;
    ok = write_all(out.fd(), buf.data(), static_cast<size_t>(n), err);
  }
  in.reset();
  // The copy keeps the file's times and is never read-only, as DOS COPY makes it.
  struct timespec times[2] = {source_st.st_atim, source_st.st_mtim};
  if (ok && fchmod(out.fd(), (source_st.st_mode & 0777) | S_IWUSR) != 0) ok = fail(errno, err);
  if (ok && futimens(out.fd(), times) != 0) ok = fail(errno, err);
  index_of(dir_name(target));
  ok = ok && out.link_as(target, err);
  if (ok) created(target, DT_REG, false, preferred_stem);
  return ok;
}

std::unique_ptr<DosFile> PosixDosFiles::open_file(std::string_view path, DosOpenMode mode,
                                                  std::string* err) {
  std::string host;
  if (!host_path(path, &host, err)) return nullptr;
  if (mode == DosOpenMode::append && is_read_only(host)) {
    fail(EACCES, err);
    return nullptr;
  }
  int flags = mode == DosOpenMode::read ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT;
  struct stat before;
  bool creating = mode == DosOpenMode::append && !exists(host, &before);
  if (creating) index_of(dir_name(host));
  UniqueFd fd = open_regular(host, flags, 0666, err);
  if (!fd) return nullptr;
  if (creating) created(host, DT_REG, true);
  return std::make_unique<PosixFile>(std::move(fd));
}

bool PosixDosFiles::file_identity(std::string_view path, FileIdentity* id, std::string* err) {
  std::string host;
  if (!host_path(path, &host, err)) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return fail(errno, err);
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, err);
  id->device = st.st_dev;
  id->inode = st.st_ino;
  id->size = static_cast<unsigned long long>(st.st_size);
  id->mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

bool PosixDosFiles::directory_identity(std::string_view path, FileIdentity* id) {
  // An absolute path spelled as it exists needs one look; any other is resolved first.
  std::string host, err;
  struct stat st;
  bool direct = !is_relative(path) && dos_to_host_path(path, "/", &host, &err) &&
                stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!direct &&
      (!host_path(path, &host, &err) || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    return false;
  }
  id->device = st.st_dev;
  id->inode = st.st_ino;
  // A directory read and kept up to date here says whether a file came or went; the run's own
  // directories change its time but not what a program search finds in it.
  auto it = indexes_.find(host);
  if (it != indexes_.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
      same_time(it->second.changed, st.st_mtim) && !it->second.racy) {
    id->size = ~0ULL;
    id->mtime_ns = static_cast<long long>(it->second.files_changed);
    return true;
  }
  id->size = static_cast<unsigned long long>(st.st_size);
  id->mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

bool PosixDosFiles::directory_entries(std::string_view path, DirectoryEntries* read,
                                      std::string* err) {
  *read = DirectoryEntries{};
  std::string host;
  if (!host_path(path, &host, err)) return false;
  UniqueFd fd(open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(errno, err);
  DIR* stream = fdopendir(fd.get());
  if (!stream) return fail(errno, err);
  static_cast<void>(fd.release());  // the stream owns it now
  struct stat dir_st;
  // The names come from the directory's index, read from the same stream where it must be read:
  // one reading gives the identities and what a listing of every pattern sees.
  DirectoryIndex* index =
      fstat(dirfd(stream), &dir_st) == 0 ? index_of(host, dir_st, stream) : nullptr;
  if (!index) {
    int errnum = errno;
    closedir(stream);
    return fail(errnum, err);
  }
  int dir_fd = dirfd(stream);
  index->names.for_each([&](std::string_view name, int) {
    std::string text(name);
    struct stat st;
    if (fstatat(dir_fd, text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    read->entries.push_back({static_cast<unsigned long long>(st.st_dev),
                             static_cast<unsigned long long>(st.st_ino), S_ISREG(st.st_mode)});
    bool normal = S_ISREG(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      normal = fstatat(dir_fd, text.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (!normal || name[0] == '.') return;
    read->files.push_back(name);
    read->dos_names.push_back(index->names.dos_name(name));
  });
  closedir(stream);
  std::sort(read->entries.begin(), read->entries.end());
  return true;
}

void PosixDosFiles::remove_empty_directories(std::string_view path) {
  std::string host, err;
  if (!host_path(path, &host, &err)) return;
  // Depth first, each directory by its host path; a link is never entered.
  struct Remover {
    PosixDosFiles& files;
    void below(const std::string& dir) {
      std::vector<std::string> subdirectories;
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
          std::string_view name = entry->d_name;
          struct stat st;
          std::string sub = join(dir, name);
          if (name != "." && name != ".." && lstat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            subdirectories.push_back(sub);
          }
        }
        closedir(d);
      }
      for (const std::string& sub : subdirectories) {
        below(sub);
        files.index_of(dir);
        if (rmdir(sub.c_str()) == 0) files.removed(sub, true);
      }
    }
  } remover{*this};
  struct stat st;
  if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) remover.below(host);
}

bool PosixDosFiles::tree_size(std::string_view path, unsigned long long* bytes, std::string* err) {
  std::string host;
  if (!host_path(path, &host, err)) return false;
  UniqueFd fd(open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(errno, err);
  *bytes = 0;
  return add_tree_size(std::move(fd), bytes, err);
}

bool PosixDosFiles::is_directory(std::string_view path) {
  std::string host, err;
  struct stat st;
  return host_path(path, &host, &err) && lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixDosFiles::is_program(std::string_view path) {
  std::string host, err;
  struct stat st;
  return host_path(path, &host, &err) && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(host.c_str(), X_OK) == 0;
}
