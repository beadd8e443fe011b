// One archive as the sweep handles it: its names, what it was before it was unpacked, what the
// unpacking left, and, when it is unpacked ahead of the sweep, its job and its held screen.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "platform/output.h"
#include "unpacker/kinds.h"
#include "unpacker/volumes.h"

// The directory an archive unpacks into: its DOS name without the extension; empty for a name
// too short to have one.
inline std::string archive_directory(std::string_view name) {
  return name.size() > 4 ? std::string(name.substr(0, name.size() - 4)) : std::string();
}

// The last name of a host path.
inline std::string host_file_name(std::string_view host_path) {
  return std::string(host_path.substr(host_path.rfind('/') + 1));
}

// A file or directory by its device and inode.
using EntryKey = std::pair<unsigned long long, unsigned long long>;

// How far an archive unpacked ahead of the sweep has come.
enum class ArchiveStage {
  prepared,  // its directory is ready; its command is run in the sweep's turn
  skipped,   // its directory cannot be used
  running,   // its archiver was started
  ended,     // its archiver (or the step before it) ended with status
};

struct Archive {
  std::string name;
  std::string path;  // the directory being swept
  std::string directory;
  std::string packed() const { return path + "\\" + name; }
  std::string unpacked_into() const { return path + "\\" + directory; }
  std::string target() const { return unpacked_into() + "\\"; }
  std::string host_name;  // the packed file's name on the host, when the DOS view shows another
  // The packed file as it was before it was unpacked, and the later volumes of its set.
  FileIdentity identity;
  bool identity_known = false;
  VolumeSet volumes;
  std::vector<FileIdentity> volume_identities;
  bool made_directory = false;  // this run made the archive directory
  bool worked = false;          // its unpacking returned 0
  // The archive directory before the unpacking (when it was there already) and after it, and
  // the regular files the unpacking wrote, in ascending order.
  DirectoryEntries before;
  DirectoryEntries after;
  std::vector<EntryKey> written;
  bool wrote_anything = false;

  // Unpacked ahead of the sweep: every path is taken in the swept directory, what it prints is
  // held until the sweep is at it, and its archiver runs while the sweep goes on.
  bool ahead = false;
  std::unique_ptr<HeldOutput> held;
  ArchiveStage stage = ArchiveStage::prepared;
  int job = -1;
  int status = 0;
  bool zoo_copy = false;  // the ZOO sequence's copy is there to delete
  // Its place in the sweep (the kind's place in the table, the name's in the listing), and
  // the names in the swept directory that it makes, reads or may delete: no other archive with
  // one of them, case ignored, runs at the same time.
  int kind_place = 0;
  size_t name_place = 0;
  std::vector<std::string> names;
};
