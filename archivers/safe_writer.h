// Writes archive members below one target directory and nowhere else: no path outside it, no
// write through a symbolic link and no link created, no existing file replaced, no partial
// file left behind, stored times and the harmless part of stored modes restored.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/backend.h"
#include "archivers/name_tree.h"
#include "common/unique_fd.h"

enum class MemberOutcome {
  extracted,  // written and verified
  unchanged,  // an equal file was already there
  skipped,    // refused, or something else is in its place; nothing written
  failed,     // its data did not decode or verify, or could not be written
};

// The directories and the file name that a stored member path names below the target: '/' and
// '\' both separate; a leading root, a drive letter, "." and ".." components and empty ones drop
// out. *renamed (when given) tells whether a root, a drive letter or a ".." was dropped, so the
// member is written under another name than stored. false, with *why, for a NUL byte or a name
// that leaves nothing.
bool member_components(std::string_view stored, std::vector<std::string>* components,
                       std::string* why, bool* renamed = nullptr);

// Whether a member may be written at all, whatever the target holds: its stored path leaves a
// name below the target (its components in *components), and it is a file or a directory, never
// a link, a device, a FIFO or a socket. false, with *why, for a member that is skipped. Every
// action that says what extraction would do asks this.
bool admit_member(const MemberInfo& info, std::vector<std::string>* components, std::string* why);

// The permissions a file or directory made from a member asks for (the umask applies on top):
// the owner may always read and write (and enter a directory); the owner's execute bit and
// group's and others' read and execute come from a stored Unix mode; never setuid, setgid or
// sticky.
mode_t member_permissions(const MemberInfo& info);

// The member's stored modification time, exact where the format keeps one, else its DOS time
// taken as local time. false when it has none.
bool member_time(const MemberInfo& info, time_t* when);

// Removes what an archiver killed while writing left in a directory: named temporary files
// ".kelvo\PID-N.tmp" (a name no member can have) whose process is gone. Another running
// archiver's are kept.
void remove_stale_temporaries(int dir_fd);

class SafeWriter {
 public:
  // The bytes asked of a member's data at a time.
  static constexpr size_t kChunkSize = 64 * 1024;

  // Opens the target directory at a host path, walked one component at a time and never
  // through a symbolic link, each component made when missing.
  static std::unique_ptr<SafeWriter> open(const std::string& host_dir, std::string* err);
  ~SafeWriter();
  SafeWriter(const SafeWriter&) = delete;
  SafeWriter& operator=(const SafeWriter&) = delete;

  // Writes a member, reading its data in bounded chunks. *why says why it
  // was skipped or failed.
  MemberOutcome write_member(const MemberInfo& info, MemberData& data, std::string* why);

  // A file member's verified data written ahead, on any thread, into a file of no name in the
  // target: size bytes, the member's mode and time. Empty where none can be made (no O_TMPFILE,
  // no descriptor, a full disk); the member is then written from its data as usual.
  UniqueFd stage_member(const MemberInfo& info, const uint8_t* data, size_t size) const;
  // As write_member, with the member's data also in a file stage_member made, of staged_size
  // bytes: where the member would be written as a new file in a directory this writer made (or
  // the target as it found it) and within the write limit, that file is linked in and no data
  // is read; everywhere else data is written as by write_member. *staged is closed either way.
  MemberOutcome write_member(const MemberInfo& info, MemberData& data, UniqueFd* staged,
                             uint64_t staged_size, std::string* why);
  // Whether the file system of the target has at least bytes free and room for files more.
  bool has_room(uint64_t bytes, uint64_t files) const;
  // Whether files of no name are made here; false once named temporaries stand in.
  bool makes_unnamed_files() const { return tmpfile_works_; }

  // Gives the directories this writer made their stored times, once the files in them are
  // written (writing a file changes its directory's time).
  void restore_directory_times();

  // Writes through named temporary files, as on a file system without O_TMPFILE.
  void use_named_temporaries() { tmpfile_works_ = false; }

  // Bounds the bytes of file data this writer leaves behind: a member that would pass the bound
  // fails, leaving nothing of it, and write_limit_reached() tells from then on.
  void set_write_limit(uint64_t bytes) { write_limit_ = bytes; }
  bool write_limit_reached() const { return write_limit_reached_; }

 private:
  explicit SafeWriter(UniqueFd dir_fd);
  // What the writer knows of a directory below the target.
  struct DirectoryState {
    bool made = false;   // made by this writer and not yet claimed by a directory member
    bool fresh = false;  // made by this writer: what is in it, its members put there
    bool timed = false;  // gets when once every file is written
    time_t when = 0;
  };
  using Directories = NameTree<DirectoryState>;

  int open_directories(const std::vector<std::string>& components, size_t count, UniqueFd* owned,
                       Directories::Node* node, MemberOutcome* outcome, std::string* why);
  int member_directory(const std::vector<std::string>& components, MemberOutcome* outcome,
                       std::string* why);
  MemberOutcome write_directory(const std::vector<std::string>& components, const MemberInfo& info,
                                std::string* why);
  bool read_few_names(std::vector<std::string>* names);
  MemberOutcome settle_existing(int data, int dir, const std::string& name, std::string* why);
  int link_in(int fd, int dir, const std::string& name);
  MemberOutcome settle_link(UniqueFd file, int link_errno, const MemberInfo& info, int dir,
                            const std::string& name, std::string* why);
  MemberOutcome compare_existing(int dir, const std::string& name, MemberData& data,
                                 std::string* why);
  MemberOutcome write_new(int dir, const std::string& name, const MemberInfo& info,
                          MemberData& data, std::string* why);
  int open_named_temporary(mode_t mode, std::string* temp);
  MemberOutcome place_named_temporary(const std::string& temp, int dir, const std::string& name,
                                      std::string* why);
  void remove_named_temporary(const std::string& temp);
  MemberOutcome place_copy(int from, mode_t mode, const time_t* when, int dir,
                           const std::string& name, std::string* why);

  UniqueFd dir_fd_;
  bool tmpfile_works_ = true;
  bool link_by_descriptor_ = true;
  // The target was made, or found empty or with the few names target_names_.
  bool target_fresh_ = false;
  std::vector<std::string> target_names_;
  std::optional<uint64_t> write_limit_;
  uint64_t written_ = 0;  // bytes of the files written, counted against write_limit_
  bool write_limit_reached_ = false;
  std::string temp_prefix_;  // ".kelvo\PID-", read once
  bool stale_temporaries_removed_ = false;
  unsigned temp_counter_ = 0;
  Directories directories_;  // every directory below the target that a member's path named
  // The directory of the last file written, kept open: members come directory by directory.
  std::vector<std::string> last_directory_;
  int last_directory_fd_ = -1;  // the target's own, or last_directory_owned_'s
  Directories::Node last_directory_node_ = Directories::kRoot;
  UniqueFd last_directory_owned_;
  // Not zero-filled: the archivers start once per archive, and each page touched costs.
  static constexpr size_t kBufferSize = kChunkSize;
  std::unique_ptr<uint8_t[]> buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
  std::unique_ptr<uint8_t[]> compare_;  // made for the first existing file
};
