// Several archives at once. The sweep of the directory the user started in goes on in its own
// order, every step as a sweep of one archive at a time takes it; ahead of it, the archives of
// the built-in kinds that come next are prepared and their archivers started, each with its
// screen held, while the sweep waits for an archiver. The sweep then takes each archive in its
// turn, writes out what it held and does the rest of its steps. So the output, the files and
// the status are those of a sweep of one archive at a time.
//
// What may go ahead, and what keeps the rest in order:
// - Only archives whose command starts one of our own archivers go ahead. Any other program
//   (one found under an archiver's name, an external unpacker, a scanner, a batch file) runs
//   alone, in its turn: nothing after it starts before it has run.
// - The nested pass keeps its own order: it runs in the sweep's turn, one archive at a time,
//   as its bound on what it may write depends on everything written before. Its archivers are
//   started without waiting too, so that the archives ahead go on meanwhile.
// - No two archives that make, read or delete a name in common (A.ZIP and A.ARJ both go to A)
//   run at once: the later one goes ahead only once the earlier is done.
// - A listing of a later pattern is taken ahead only when no archive not done yet may delete
//   a name in it.
// - Nothing goes ahead when a program other than ours could run in a nested pass (a configured
//   external unpacker or virus scanner): it must find the directory as a sweep of one archive
//   at a time leaves it.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "unpacker/archive.h"
#include "unpacker/kinds.h"

inline constexpr int max_jobs = 8;  // archivers at once, at most

struct SweepJobs {
  int limit = 1;     // archivers at once (KELVO_JOBS)
  bool on = false;   // the sweep of the built-in kinds in the directory the user started in
  std::string path;  // that directory, as read when that sweep began
  int running = 0;   // archivers started and not yet waited for
  // The archives begun ahead of the sweep, in its order: those right after the one it is at.
  std::deque<std::unique_ptr<Archive>> ahead;
  // The listings of the built-in kinds' patterns, by their place in the table, taken ahead or
  // in the sweep's turn; a pattern's listing is used by both.
  std::array<std::optional<DosListing>, kBuiltInKinds> listings;
  // The next archive to begin ahead: the kind's place in the table and the name's in its
  // listing. It waits while an archive that runs alone is ahead (held_back), and where a listing
  // cannot be taken ahead, for the sweep to take it.
  int next_kind = 0;
  size_t next_name = 0;
  bool held_back = false;
  bool waits_for_listing = false;
  // The names of the archive the sweep is at, done only after its nested pass and its RD.
  std::vector<std::string> current_names;
};

struct Platform;
struct RunState;
using RunExit = std::optional<int>;

// KELVO_JOBS: the archivers that may run at once, a number from 1 on (more than max_jobs means
// max_jobs); without it, or empty, one for each processor online, at most max_jobs. Fails with
// the message to print for anything else.
bool parse_jobs(const std::optional<std::string>& text, int processors, int* jobs,
                std::string* err);

// The sweep of the built-in kinds in the directory the user started in begins: whether archives
// may go ahead is settled here.
void begin_sweep_ahead(Platform& host, RunState& s);
// That sweep ends, with exit when the run stops in it: the archivers still running are waited
// for (after an interrupt they have had the signal), and each archive begun ahead has what it
// held written out and keeps its packed file.
RunExit end_sweep_ahead(Platform& host, RunState& s, RunExit exit);

// The place of a built-in kind in the table when its archives may go ahead; -1 when not.
int ahead_place(const RunState& s, ArchiveKind kind);
// The listing of the kind at that place, taken ahead or now.
DosListing* sweep_listing(Platform& host, RunState& s, int kind_place);
// The archive at that place of the sweep, begun ahead; nullptr when it was not (the sweep then
// handles it itself). It is the sweep's now: archive_done says when it is, nested pass and all.
std::unique_ptr<Archive> take_ahead_archive(Platform& host, RunState& s, int kind_place,
                                            size_t name_place);
void archive_done(RunState& s);

// The archiver of an archive begun ahead, started with its screen: gives 0 with the archive
// running, or the status of a start that failed.
int start_ahead_archiver(Platform& host, RunState& s, Archive& a, const std::string& command,
                         const std::string& directory);
// A command of the sweep's own, in its turn, where directory is where it runs: one of our own
// archivers is started and waited for while archives go ahead; anything else runs alone, once
// every archiver started has ended. Gives its result.
int run_archiver(Platform& host, RunState& s, const std::string& command,
                 const std::string& directory);
// Waits for that job, starting archives ahead while it runs; gives its status.
int wait_for_archiver(Platform& host, RunState& s, int job);
