// The unpacker's one program-wide record and the types it is made of.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_files.h"
#include "unpacker/archive.h"
#include "unpacker/jobs.h"
#include "unpacker/kinds.h"

// One configured archiver.
struct ExternalUnpacker {
  std::string program_name;    // up to 12 characters, with its extension
  std::string arguments;       // up to 19 characters, blanks allowed
  std::string search_pattern;  // up to 5 characters
  // A value longer than its field, or an entry past the 29th: read, reported once, never swept.
  bool not_used = false;
  bool reported = false;
};

inline constexpr size_t program_name_capacity = 12;
inline constexpr size_t arguments_capacity = 19;
inline constexpr size_t search_pattern_capacity = 5;
inline constexpr int externals_capacity = 29;  // entries 1 to 29; entry 0 is the spare
inline constexpr size_t exclusive_list_capacity = 31;
inline constexpr size_t found_list_capacity = 79;
inline constexpr int config_message_limit = 100;  // messages about entries, per reading

// The run was interrupted (SIGINT): what is not done stays as it was.
inline constexpr int interrupted_exit_code = 130;

// The bound on the nested pass (KELVO_LIMITS); without bytes, 100 times the swept directory's
// archives or 4 GiB, whichever is larger.
struct NestingLimits {
  std::optional<unsigned long long> bytes;
  int archives = 10000;
};

// An archive the run could not handle as asked: its host path below the directory the user
// started in, and what became of it.
struct Shortfall {
  std::string name;
  std::string what;
};

// A directory that a nested pass sweeps, read once after its archive was unpacked into it: every
// pattern of the pass is matched against that reading.
struct NestedDirectory {
  DirectoryEntries read;
  // The regular files that the unpacking wrote there, in ascending order: the nested pass
  // unpacks and deletes no other file.
  std::vector<EntryKey> written;
  int removed = 0;  // the files the nested pass deleted there
};

// Set when the run ends at that point with that exit code; unwound to run_kelvo.
using RunExit = std::optional<int>;

struct RunState {
  // The command-line arguments after the program name (the help test reads the first).
  std::vector<std::string> arguments;

  // Settings made by the option words and the configuration file. selected_kinds is indexed
  // by the kind's code (only the six built-in codes are used).
  std::array<bool, archive_kind_codes> selected_kinds{};
  bool move_archives = false;
  int remove_mode = 0;  // 0 keep, 1 delete with an announcement, 2 delete silently
  bool nested_enabled = true;
  bool scanner_enabled = false;
  bool scanv_requested = false;
  std::string exclusive_list;
  std::optional<std::string> environment_options;

  // Tables read from the configuration file. externals[0] is the spare entry.
  std::vector<ExternalUnpacker> externals = std::vector<ExternalUnpacker>(1);
  int external_count = 0;
  std::string scanner_command;
  // Entries past the 29th are never swept and not kept: the one being read, and the names of
  // the first ones for their message.
  ExternalUnpacker overflow_entry;
  std::vector<std::string> overflow_names;
  long long overflow_unnamed = 0;

  // Results of detection.
  ToolPresence tool_presence;
  bool first_screen = false;

  // Counters and working state of the sweep.
  int archives_processed = 0;
  int archives_not_unpacked = 0;  // unpacking did not return 0; their packed files were kept
  NestingLimits limits;
  unsigned long long swept_archive_bytes = 0;  // the archives of the directory the user started in
  unsigned long long bytes_written = 0;        // by the unpackings of the nested passes
  int nested_archives = 0;                     // unpacked in nested passes
  int nested_kept = 0;                         // nested archives left packed at the bound
  bool write_limit_reached = false;            // an archiver of ours stopped at it
  int nested_depth = 0;       // 0 in the directory the user started in: only there do programs run
  int names_passed_over = 0;  // names the DOS view could give no alias
  std::string start_host_path;             // the directory the user started in, as the host has it
  std::vector<Shortfall> shortfalls;       // listed after the report
  std::vector<std::string> scan_failures;  // the scanners' troubles, after the report
  // For each nested pass under way, its directory as the unpacking of its archive left it.
  std::vector<NestedDirectory> nested_directories;
  // The archives unpacked at once (KELVO_JOBS), and those begun ahead of the sweep.
  SweepJobs jobs;
  int patterns_without_files = 0;
  std::string found_list;
  std::string archive_directory;
  std::string current_pattern;
};

inline bool kind_selected(const RunState& s, ArchiveKind kind) {
  return s.selected_kinds[static_cast<int>(kind)];
}
inline void set_kind_selected(RunState& s, ArchiveKind kind, bool on) {
  s.selected_kinds[static_cast<int>(kind)] = on;
}
