// MS-DOS file services over the host: what the programs see is DOS (paths "C:\...", names
// matched without regard to case), what happens is POSIX. Every path argument is a DOS path,
// absolute or relative to the current directory. Errors are the host's strerror texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Names back to back, each ended by a NUL, which no name holds: the listing of a directory of
// tens of thousands of archives is held while they are unpacked, at a few bytes over its text.
class DosNames {
 public:
  class const_iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const DosNames* names, size_t at) : names_(names), at_(at) {}
    std::string_view operator*() const { return (*names_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(names_, at_++); }
    bool operator==(const const_iterator&) const = default;

   private:
    const DosNames* names_ = nullptr;
    size_t at_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  // Room for this many names of this many bytes in all, taken at once.
  void reserve(size_t names, size_t bytes);
  void push_back(std::string_view name);
  size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::string_view operator[](size_t i) const { return text_.data() + starts_[i]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  // Into ascending byte order.
  void sort();
  bool operator==(const std::vector<std::string>& names) const;

 private:
  std::vector<char> text_;
  std::vector<uint32_t> starts_;
};

// A snapshot of a wildcard listing (find first / find next), taken whole before the caller
// works on the first file.
struct DosListing {
  DosNames names;                        // DOS names (aliases where needed), ascending byte order
  std::vector<std::string> passed_over;  // matching normal files with no alias left
};

// An open file; reads and writes are bytes (the callers do the DOS text rules).
class DosFile {
 public:
  virtual ~DosFile() = default;
  // Reads up to size bytes; *got is 0 at the end of the file.
  virtual bool read(char* buf, size_t size, size_t* got, std::string* err) = 0;
  virtual bool write(std::string_view data, std::string* err) = 0;
  virtual bool close(std::string* err) = 0;
};

// What makes a file the same file: a packed file is deleted only while it still is the one that
// was unpacked.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  unsigned long long size = 0;
  long long mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One entry of a directory as it is, links not followed: what tells the entries a command wrote
// from those that were there before it.
struct DirectoryEntry {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool regular = false;  // a regular file, not a link to one
  auto operator<=>(const DirectoryEntry&) const = default;
};

// A directory taken in one reading: every entry, and the names a listing of it would see, so
// that every pattern of a sweep of it is matched against the same reading.
struct DirectoryEntries {
  std::vector<DirectoryEntry> entries;  // every entry but "." and "..", in ascending order
  DosNames files;      // the host names of its normal files (as find_files takes them)
  DosNames dos_names;  // the DOS name of each of those, empty where it has no alias
};

// What find_files would list for a wildcard (no directory part) in the directory read.
void match_files(const DirectoryEntries& read, std::string_view pattern, DosListing* listing);

enum class DosOpenMode {
  read,    // an existing file
  append,  // created empty when missing; every write goes to its end; read-only refused
};

class DosFiles {
 public:
  virtual ~DosFiles() = default;

  // Normal files (regular files and links to them; not hidden dot names, directories, devices)
  // matching the wildcard in the last component of pattern; a directory part is allowed.
  virtual bool find_files(std::string_view pattern, DosListing* listing, std::string* err) = 0;
  // An existing entry of that name is refused with "Permission denied", as MS-DOS does.
  virtual bool make_directory(std::string_view path, std::string* err) = 0;
  // Removes an empty directory only, and never the current directory ("Device or resource
  // busy").
  virtual bool remove_directory(std::string_view path, std::string* err) = 0;
  // Never into a link ("Not a directory").
  virtual bool change_directory(std::string_view path, std::string* err) = 0;
  // "C:\home\ann\dl"; the root reads "C:\"; a component the view cannot carry reads as its
  // alias ("C:\home\ann\MYDOWN~1"). Never cut.
  virtual bool current_directory(std::string* path, std::string* err) = 0;
  // A read-only file (no owner write permission) is refused with "Permission denied".
  virtual bool delete_file(std::string_view path, std::string* err) = 0;
  // Copies one regular file (opened without blocking); a directory target receives it under its
  // own name. An existing target, a link among them, is never replaced: "Permission denied".
  // Written as a file of no name (or a hidden temporary one) and given its name only when
  // complete, so a failure leaves no partial file. The copy keeps the file's times and is never
  // read-only.
  virtual bool copy_file(std::string_view from, std::string_view to, std::string* err) = 0;
  // As copy_file, for a copy that is only read and then deleted: where the source is on the
  // target's file system and its owner may write it, the target is a second name for the
  // source's data (a hard link), made at once whatever its size; elsewhere a copy. What is
  // written through such a name changes the source: never for a copy that anything may write.
  virtual bool share_file(std::string_view from, std::string_view to, std::string* err) = 0;
  // Regular files only, opened without blocking: a FIFO or a device fails at once.
  virtual std::unique_ptr<DosFile> open_file(std::string_view path, DosOpenMode mode,
                                             std::string* err) = 0;
  // The file's identity (a link is followed); fails for anything but a regular file.
  virtual bool file_identity(std::string_view path, FileIdentity* id, std::string* err) = 0;
  // A directory's identity with a stamp of its changes (a link is followed): when it is the same,
  // no entry but a directory that this program made or removed was added to it or removed from
  // it.
  virtual bool directory_identity(std::string_view path, FileIdentity* id) = 0;
  // The directory as it is now, in one reading (never through a link).
  virtual bool directory_entries(std::string_view path, DirectoryEntries* read,
                                 std::string* err) = 0;
  // Removes every directory below path that is empty or holds only empty directories, links
  // not followed; path itself stays.
  virtual void remove_empty_directories(std::string_view path) = 0;
  // The bytes of every regular file below a directory, links not followed.
  virtual bool tree_size(std::string_view path, unsigned long long* bytes, std::string* err) = 0;
  // A real directory, not a link to one.
  virtual bool is_directory(std::string_view path) = 0;
  // A regular file the host can execute.
  virtual bool is_program(std::string_view path) = 0;
  // The host path of a DOS path, existing components resolved without regard to case or by
  // their short alias (platform/short_alias.h), the rest as spelled.
  virtual bool host_path(std::string_view path, std::string* host, std::string* err) = 0;
  // The host path of a path that reaches its entry only through a short alias (or an alias
  // stem) in some component; false for any other path. The interpreter hands such words to
  // programs as host paths.
  virtual bool alias_host_path(std::string_view path, std::string* host) = 0;
};

// The host's text for an errno value ("Permission denied").
std::string os_error_text(int errnum);
