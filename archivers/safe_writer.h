// Writes archive members below one target directory and nowhere else: no path outside it, no
// write through a symbolic link and no link created, no existing file replaced, no partial
// file left behind, stored times restored.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/backend.h"

enum class MemberOutcome {
  extracted,  // written and verified
  unchanged,  // an equal file was already there
  skipped,    // refused, or something else is in its place; nothing written
  failed,     // its data did not decode or verify, or could not be written
};

// The directories and the file name that a stored member path names below the target: '/' and
// '\' both separate, "." and empty components drop out. false, with *why, for an absolute path,
// a drive letter, a ".." component or an empty name.
bool member_components(std::string_view stored, std::vector<std::string>* components,
                       std::string* why);

class SafeWriter {
 public:
  // Opens the target directory at a host path, creating it and its parents when missing.
  static std::unique_ptr<SafeWriter> open(const std::string& host_dir, std::string* err);
  ~SafeWriter();
  SafeWriter(const SafeWriter&) = delete;
  SafeWriter& operator=(const SafeWriter&) = delete;

  // Writes the reader's current member, reading its data in bounded chunks. *why says why it
  // was skipped or failed.
  MemberOutcome write_member(const MemberInfo& info, ArchiveReader& reader, std::string* why);

  // Gives the directories made from directory members their stored times, once the files in
  // them are written (writing a file changes its directory's time).
  void restore_directory_times();

 private:
  explicit SafeWriter(int dir_fd) : dir_fd_(dir_fd) {}
  int open_directories(const std::vector<std::string>& components, size_t count, bool* made,
                       MemberOutcome* outcome, std::string* why);
  MemberOutcome compare_existing(int dir, const std::string& name, ArchiveReader& reader,
                                 std::string* why);
  MemberOutcome write_new(int dir, const std::string& name, const MemberInfo& info,
                          ArchiveReader& reader, std::string* why);

  struct DirectoryTime {
    std::vector<std::string> components;
    time_t when;
  };

  int dir_fd_;
  std::vector<DirectoryTime> directory_times_;
  unsigned temp_counter_ = 0;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(64 * 1024);
  std::vector<uint8_t> compare_ = std::vector<uint8_t>(64 * 1024);
};
