#include "unpacker/jobs.h"

#include <algorithm>
#include <charconv>

#include "common/dos_path.h"
#include "platform/platform.h"
#include "unpacker/commands.h"
#include "unpacker/console.h"
#include "unpacker/limits.h"
#include "unpacker/run_state.h"
#include "unpacker/unpack.h"
#include "unpacker/volumes.h"

namespace {

// Archives begun ahead, at most, for each archiver that may run: enough to keep them busy while
// the sweep is in a long nested pass, few enough to hold their screens.
constexpr int ahead_per_job = 4;

// The names in the swept directory that the archive makes, reads or may delete: its packed
// file and the later volumes of its set, its directory, each as the DOS view and as the host
// spell it.
std::vector<std::string> archive_names(Platform& host, const std::string& path,
                                       std::string_view name) {
  std::string directory = archive_directory(name);
  std::vector<std::string> names = {std::string(name), directory};
  for (const std::string& dos_name : {std::string(name), directory}) {
    std::string host_path, err;
    if (host.files.host_path(path + "\\" + dos_name, &host_path, &err)) {
      names.push_back(host_file_name(host_path));
    }
  }
  for (std::string& volume : volume_set(host.files, path, name).later) {
    names.push_back(std::move(volume));
  }
  return names;
}

// Whether a name is one of those of an archive not done yet, case ignored.
bool busy(const SweepJobs& j, std::string_view name) {
  auto in = [&](const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return dos_names_equal(n, name); });
  };
  if (in(j.current_names)) return true;
  return std::any_of(j.ahead.begin(), j.ahead.end(),
                     [&](const std::unique_ptr<Archive>& a) { return in(a->names); });
}

// The next selected built-in kind from that place on; the end of the table when none.
int selected_from(const RunState& s, int place) {
  while (place < static_cast<int>(built_in_kinds.size()) &&
         !kind_selected(s, built_in_kinds[static_cast<size_t>(place)].kind)) {
    ++place;
  }
  return place;
}

// The listing of a later kind, taken ahead only when no archive not done yet may delete a name
// in it; false when it cannot be, and the frontier waits for the sweep to take it.
bool take_listing_ahead(Platform& host, RunState& s, int place) {
  SweepJobs& j = s.jobs;
  if (j.listings[static_cast<size_t>(place)]) return true;
  DosListing listing;
  std::string err;
  if (!take_listing(host, s, built_in_kinds[static_cast<size_t>(place)].pattern, j.path, &listing,
                    &err)) {
    return false;
  }
  for (std::string_view name : listing.names) {
    if (busy(j, name)) return false;
    for (const std::string& volume : volume_set(host.files, j.path, name).later) {
      if (busy(j, volume)) return false;
    }
  }
  j.listings[static_cast<size_t>(place)] = std::move(listing);
  return true;
}

// Moves the frontier to an archive whose listing is there; false when it cannot move now.
bool frontier_ready(Platform& host, RunState& s) {
  SweepJobs& j = s.jobs;
  for (;;) {
    if (j.next_kind >= static_cast<int>(built_in_kinds.size())) return false;
    if (!take_listing_ahead(host, s, j.next_kind)) {
      j.waits_for_listing = true;  // until the sweep takes that listing itself
      return false;
    }
    if (j.next_name < j.listings[static_cast<size_t>(j.next_kind)]->names.size()) return true;
    j.next_kind = selected_from(s, j.next_kind + 1);
    j.next_name = 0;
  }
}

// Begins archives ahead while an archiver may start and their screens may be held.
void fill_ahead(Platform& host, RunState& s) {
  SweepJobs& j = s.jobs;
  while (j.on && !j.held_back && !j.waits_for_listing && !host.interpreter.interrupted() &&
         j.running < j.limit && j.ahead.size() < static_cast<size_t>(ahead_per_job * j.limit) &&
         frontier_ready(host, s)) {
    int place = j.next_kind;
    std::string name(j.listings[static_cast<size_t>(place)]->names[j.next_name]);
    std::vector<std::string> names = archive_names(host, j.path, name);
    // An archive with a name of one not done goes ahead once that one is done.
    if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return busy(j, n); })) {
      return;
    }
    bool alone = false;
    std::unique_ptr<Archive> a = begin_ahead_archive(
        host, s, built_in_kinds[static_cast<size_t>(place)].kind, j.path, name, &alone);
    if (!a) return;
    a->kind_place = place;
    a->name_place = j.next_name++;
    a->names = std::move(names);
    j.ahead.push_back(std::move(a));
    if (alone) j.held_back = true;  // until it has run
  }
}

// A job has ended: the archive it was started for has its status.
void note_ended(RunState& s, int job, int status) {
  --s.jobs.running;
  for (std::unique_ptr<Archive>& a : s.jobs.ahead) {
    if (a->stage == ArchiveStage::running && a->job == job) {
      a->stage = ArchiveStage::ended;
      a->status = status;
    }
  }
}

// Waits until fewer than that many archivers are running.
void wait_below(Platform& host, RunState& s, int running) {
  while (s.jobs.running >= running && s.jobs.running > 0) {
    int status = 0;
    int job = host.interpreter.wait_any(&status);
    if (job < 0) {
      s.jobs.running = 0;
      return;
    }
    note_ended(s, job, status);
  }
}

}  // namespace

bool parse_jobs(const std::optional<std::string>& text, int processors, int* jobs,
                std::string* err) {
  if (!text || text->empty()) {
    *jobs = std::clamp(processors, 1, max_jobs);
    return true;
  }
  unsigned long long n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec == std::errc::result_out_of_range && end == text->data() + text->size()) {
    n = max_jobs;  // a number too large for any machine means as many as may run
  } else if (ec != std::errc() || end != text->data() + text->size() || n == 0) {
    *err = "Kelvo: ERROR Cannot read KELVO_JOBS, write it as a number from 1 to " +
           std::to_string(max_jobs) + "\n";
    return false;
  }
  *jobs = static_cast<int>(std::min<unsigned long long>(n, max_jobs));
  return true;
}

void begin_sweep_ahead(Platform& host, RunState& s) {
  SweepJobs& j = s.jobs;
  std::string err;
  j.on = j.limit > 1 && host.files.current_directory(&j.path, &err) &&
         nested_passes_run_only_ours(host, s, j.path);
  j.next_kind = selected_from(s, 0);
  j.next_name = 0;
  j.held_back = false;
  j.waits_for_listing = false;
}

RunExit end_sweep_ahead(Platform& host, RunState& s, RunExit exit) {
  SweepJobs& j = s.jobs;
  wait_below(host, s, 1);
  for (std::unique_ptr<Archive>& a : j.ahead) abandon_ahead_archive(host, s, *a, exit);
  j.ahead.clear();
  j.current_names.clear();
  for (std::optional<DosListing>& listing : j.listings) listing.reset();
  j.on = false;
  return exit;
}

int ahead_place(const RunState& s, ArchiveKind kind) {
  if (!s.jobs.on || kind == ArchiveKind::external) return -1;
  return static_cast<int>(&kind_row(kind) - built_in_kinds.data());
}

DosListing* sweep_listing(Platform& host, RunState& s, int kind_place) {
  SweepJobs& j = s.jobs;
  std::optional<DosListing>& listing = j.listings[static_cast<size_t>(kind_place)];
  if (!listing) {
    listing.emplace();
    std::string err;
    if (!take_listing(host, s, s.current_pattern, "", &*listing, &err)) {
      report_system_error(host.output, err);
    }
  }
  // The frontier, waiting for this listing, goes on from here.
  if (j.next_kind < kind_place) {
    j.next_kind = kind_place;
    j.next_name = 0;
  }
  if (j.next_kind == kind_place) j.waits_for_listing = false;
  return &*listing;
}

std::unique_ptr<Archive> take_ahead_archive(Platform& host, RunState& s, int kind_place,
                                            size_t name_place) {
  SweepJobs& j = s.jobs;
  if (j.ahead.empty() &&
      (j.next_kind < kind_place || (j.next_kind == kind_place && j.next_name < name_place))) {
    j.next_kind = kind_place;
    j.next_name = name_place;
  }
  fill_ahead(host, s);
  std::unique_ptr<Archive> a;
  if (!j.ahead.empty() && j.ahead.front()->kind_place == kind_place &&
      j.ahead.front()->name_place == name_place) {
    a = std::move(j.ahead.front());
    j.ahead.pop_front();
    j.current_names = std::move(a->names);
    return a;
  }
  // Not begun ahead: the sweep handles it, and the frontier goes on after it.
  const DosListing& listing = *j.listings[static_cast<size_t>(kind_place)];
  j.current_names = archive_names(host, j.path, listing.names[name_place]);
  if (j.next_kind == kind_place && j.next_name <= name_place) j.next_name = name_place + 1;
  return nullptr;
}

void archive_done(RunState& s) {
  SweepJobs& j = s.jobs;
  j.current_names.clear();
  // The archive that ran alone is done: the frontier goes on.
  if (j.ahead.empty()) j.held_back = false;
}

int start_ahead_archiver(Platform& host, RunState& s, Archive& a, const std::string& command,
                         const std::string& directory) {
  int status = 0;
  // The bound on what our archivers write belongs to the nested pass alone.
  int job = host.interpreter.start(command, directory, a.held.get(),
                                   {{write_limit_variable, std::nullopt}}, &status);
  if (job < 0) {
    a.stage = ArchiveStage::ended;
    return status < 0 ? 1 : status;
  }
  ++s.jobs.running;
  a.stage = ArchiveStage::running;
  a.job = job;
  return 0;
}

int run_archiver(Platform& host, RunState& s, const std::string& command,
                 const std::string& directory) {
  if (!s.jobs.on) return run_command(host, command);
  if (host.interpreter.can_start(command, directory)) {
    // No more archivers at once than asked for: the sweep's own waits for a place.
    wait_below(host, s, s.jobs.limit);
    host.output.flush();
    int status = 0;
    int job = host.interpreter.start(command, directory, nullptr, {}, &status);
    if (job >= 0) {
      ++s.jobs.running;
      return wait_for_archiver(host, s, job);
    }
    if (status >= 0) return status;
  }
  wait_below(host, s, 1);
  return run_command(host, command);
}

int wait_for_archiver(Platform& host, RunState& s, int job) {
  for (;;) {
    fill_ahead(host, s);
    int status = 0;
    int ended = host.interpreter.wait_any(&status);
    if (ended < 0) {
      s.jobs.running = 0;
      return 1;
    }
    note_ended(s, ended, status);
    if (ended == job) return status;
  }
}
