#include "unpacker/unpack.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/dos_path.h"
#include "unpacker/commands.h"
#include "unpacker/console.h"
#include "unpacker/jobs.h"
#include "unpacker/limits.h"
#include "unpacker/scanv.h"
#include "unpacker/sweep.h"
#include "unpacker/volumes.h"

namespace {

// Where an archive's steps write until the sweep is at it.
Output& screen(Platform& host, Archive& a) { return a.held ? *a.held : host.output; }

// A name in the directory being swept: as it stands in the sweep's own turn, by its path ahead
// of it, where the current directory is the sweep's and not the archive's.
std::string here(const Archive& a, const std::string& name) {
  return a.ahead ? a.path + "\\" + name : name;
}

// "NAME", or "NAME (host name)" where the DOS view shows the file by another name.
std::string named(const Archive& a) {
  return a.host_name.empty() ? a.name : a.name + " (" + dos_printable_name(a.host_name) + ")";
}

// The host path of a file below the directory the user started in, for the list after the
// report.
std::string listed_name(Platform& host, const RunState& s, std::string_view dos_path) {
  std::string path, err;
  if (!host.files.host_path(dos_path, &path, &err)) return dos_printable_name(dos_path);
  const std::string& start = s.start_host_path;
  if (start == "/" && path.size() > 1) {
    path.erase(0, 1);
  } else if (path.starts_with(start + "/")) {
    path.erase(0, start.size() + 1);
  }
  return dos_printable_name(path);
}

void add_shortfall(Platform& host, RunState& s, const Archive& a, std::string what) {
  s.shortfalls.push_back({listed_name(host, s, a.packed()), std::move(what)});
}

std::string copy_command(const Archive& a, const std::string& name) {
  return "COPY " + a.path + "\\" + name + " " + a.unpacked_into() + " > NUL";
}

// Copies a file of the set into the archive directory; gives the command's result.
int copy_into_directory(Platform& host, const Archive& a, const std::string& name) {
  return run_command(host, copy_command(a, name));
}

std::string unpack_command(const RunState& s, ArchiveKind kind, int entry, const Archive& a) {
  if (kind == ArchiveKind::external) {
    const ExternalUnpacker& e = s.externals[entry];
    return fill_template(external_command, {e.program_name, e.arguments, a.path, a.name, a.path,
                                            a.directory, s.exclusive_list});
  }
  return fill_template(command_template(s.tool_presence, kind_row(kind)),
                       {a.path, a.name, a.path, a.directory, s.exclusive_list});
}

bool is_zoo_sequence(ArchiveKind kind) {
  return kind != ArchiveKind::external && kind_row(kind).form == CommandForm::in_archive_directory;
}

// The archiver's command in the ZOO sequence: it runs in the archive's directory, on the copy.
std::string zoo_command(const RunState& s, const KindRow& row, const Archive& a) {
  return fill_template(row.command, {a.name, s.exclusive_list});
}

// The archiver's command, and the directory it runs in.
void archiver_command(const RunState& s, ArchiveKind kind, int entry, const Archive& a,
                      std::string* command, std::string* directory) {
  if (is_zoo_sequence(kind)) {
    *command = zoo_command(s, kind_row(kind), a);
    *directory = a.unpacked_into();
  } else {
    *command = unpack_command(s, kind, entry, a);
    *directory = a.path;
  }
}

void start_screen(Output& out, RunState& s, const Archive& a) {
  if (s.first_screen) {
    s.first_screen = false;
  } else {
    show_banner(out);
  }
  set_colour(out, 14);
  out.write("\rKelvo: Unpacking " + a.name + "\n");
}

// The ZOO sequence, for an archiver that works in its current directory on a copy of the packed
// file, up to the end of the archiver. Gives whether the copy, the CD and the archiver all
// worked: 0, else the first status that was not 0. A copy that failed (a file of that name is
// there already, another run's or one the archive put there) is neither unpacked nor deleted:
// it is not ours. When the CD fails the unpacker stays where it is. It comes back by the path it
// left, never by "..", which from a linked directory leads somewhere else; when that fails the
// run ends. The copy is read by the archiver alone and deleted after it, so where that archiver
// is our own the interpreter makes it a second name for the packed file's data. Ahead of the
// sweep, the CD is the job's own and its archiver is started.
int zoo_sequence(Platform& host, RunState& s, const KindRow& row, Archive& a, RunExit* exit) {
  Output& out = screen(host, a);
  std::string archiver = zoo_command(s, row, a);
  host.output.flush();
  int copied = host.interpreter.run_copy_for_reader(copy_command(a, a.name), archiver,
                                                    a.unpacked_into(), a.held.get());
  start_screen(out, s, a);
  set_colour(out, 6);
  if (copied != 0) return copied;
  a.zoo_copy = true;
  std::string place = a.path;
  std::string cd = "CD " + a.directory;
  int status = a.ahead ? host.interpreter.run_in(cd, &place, out) : run_command(host, cd);
  if (status != 0) return status;
  if (a.ahead) return start_ahead_archiver(host, s, a, archiver, place);
  status = run_archiver(host, s, archiver, a.unpacked_into());
  std::string err;
  if (!host.files.change_directory(a.path, &err)) {
    *exit = end_on_system_error(host.output, err);
    return 1;
  }
  return status;
}

// The step that follows the archiver in the sweep's turn: the ZOO copy goes, or colour 7.
[[gnu::noinline]] void after_archiver(Platform& host, ArchiveKind kind, Archive& a) {
  if (!is_zoo_sequence(kind)) {
    set_colour(host.output, 7);
    return;
  }
  std::string err;
  if (a.zoo_copy && !host.files.delete_file(a.target() + a.name, &err)) {
    print_error_message(host.output, "Kelvo: ERROR Cannot Delete while moving ZOO file\n");
  }
}

void report_not_unpacked(Platform& host, RunState& s, const Archive& a) {
  ++s.archives_not_unpacked;
  print_error_message(host.output,
                      "Kelvo: ERROR " + named(a) + " was not fully unpacked, packed file kept\n");
  add_shortfall(host, s, a, "not fully unpacked, packed file kept");
}

// Whether the packed file and every later volume of its set are still the files that were
// unpacked: a download renamed over one in the meantime is not deleted unread.
bool still_unpacked_files(Platform& host, const Archive& a) {
  FileIdentity now;
  std::string err;
  if (!a.identity_known || !host.files.file_identity(a.packed(), &now, &err) || now != a.identity) {
    return false;
  }
  for (size_t i = 0; i < a.volumes.later.size(); ++i) {
    if (!host.files.file_identity(a.path + "\\" + a.volumes.later[i], &now, &err) ||
        now != a.volume_identities[i]) {
      return false;
    }
  }
  return true;
}

// Deletes the packed file, then the later volumes of its set; gives whether all went.
bool delete_packed_files(Platform& host, RunState& s, const Archive& a) {
  std::string err;
  bool deleted = true;
  // A nested pass keeps count of what it takes out of its directory.
  int* removed = s.nested_depth > 0 && !s.nested_directories.empty()
                     ? &s.nested_directories.back().removed
                     : nullptr;
  if (!host.files.delete_file(a.packed(), &err)) {
    print_error_message(host.output, "Kelvo: ERROR Cannot delete file\n");
    deleted = false;
  } else if (removed) {
    ++*removed;
  }
  for (const std::string& volume : a.volumes.later) {
    if (deleted && !host.files.delete_file(a.path + "\\" + volume, &err)) {
      print_error_message(host.output, "Kelvo: ERROR Cannot delete file\n");
      deleted = false;
    } else if (deleted && removed) {
      ++*removed;
    }
  }
  if (!deleted) add_shortfall(host, s, a, "the packed file could not be deleted");
  return deleted;
}

// Moving: every file of the set is copied before the first is deleted.
void move_packed_files(Platform& host, RunState& s, const Archive& a) {
  Output& out = host.output;
  bool copied = copy_into_directory(host, a, a.name) == 0;
  for (const std::string& volume : a.volumes.later) {
    copied = copied && copy_into_directory(host, a, volume) == 0;
  }
  if (!copied) {
    print_error_message(out, "Kelvo: ERROR Cannot copy " + named(a) + ", packed file kept\n");
    add_shortfall(host, s, a, "the packed file could not be moved");
  } else if (!still_unpacked_files(host, a)) {
    report_not_unpacked(host, s, a);
  } else {
    delete_packed_files(host, s, a);
  }
}

// The follow-up steps: move or remove the packed file, run the configured virus scanner.
// A packed file is deleted only when it is safe: only after an unpacking that unpacked all of
// it, moving only after a copy that worked, and only while it is still the file unpacked.
void follow_up(Platform& host, RunState& s, const Archive& a, bool unpacked) {
  Output& out = host.output;
  if (s.move_archives && unpacked) {
    set_colour(out, 14);
    out.write("\rKelvo: Moving requested, moving packed file: " + a.name + "\n\n");
    set_colour(out, 0);
    if (still_unpacked_files(host, a)) {
      move_packed_files(host, s, a);
    } else {
      report_not_unpacked(host, s, a);
    }
  } else if (!s.move_archives && s.remove_mode != 0 && unpacked) {
    set_colour(out, 14);
    if (s.remove_mode == 1) out.write("\rKelvo: Remove requested, deleting packed file...\n\n");
    set_colour(out, 0);
    if (still_unpacked_files(host, a)) {
      delete_packed_files(host, s, a);
    } else {
      report_not_unpacked(host, s, a);
    }
  }
  if (s.scanner_enabled) {
    show_banner(out);
    set_colour(out, 14);
    out.write("\nKelvo: Running virus scanner...\n\n");
    set_colour(out, 15);
    int status = run_command(host, s.scanner_command + " " + a.target() + "*.*");
    if (status != 0) {
      s.scan_failures.push_back(
          scan_failure_line("The virus scanner", listed_name(host, s, a.unpacked_into()), status));
    }
  }
}

// Makes the archive directory and reads the path (ahead of the sweep the path is known); gives
// false (with *exit set when the run ends) when the archive is not to be handled.
[[gnu::noinline]] bool prepare_archive(Platform& host, Archive* a, RunExit* exit) {
  Output& out = screen(host, *a);
  a->directory = archive_directory(a->name);
  std::string err;
  std::string host_path;
  if (host.files.host_path(here(*a, a->name), &host_path, &err)) {
    std::string host_name = host_file_name(host_path);
    if (host_name != a->name) a->host_name = host_name;
  }

  // An existing directory of that name is used; anything else in the way skips the archive.
  bool usable = false;
  if (!a->directory.empty()) {
    usable = a->made_directory = host.files.make_directory(here(*a, a->directory), &err);
    if (!usable) {
      report_system_error(out, err);
      usable = host.files.is_directory(here(*a, a->directory));
    }
  }
  if (!usable) {
    print_error_message(out, "Kelvo: ERROR Cannot use directory for " + named(*a) + ", skipped\n");
    if (!a->ahead && !host.files.current_directory(&a->path, &err)) a->path = ".";
    a->stage = ArchiveStage::skipped;
    return false;
  }
  if (!a->ahead && !host.files.current_directory(&a->path, &err)) {
    *exit = end_on_system_error(out, err);
    return false;
  }
  // What was in a directory that was there already is not the run's.
  if (!a->made_directory) {
    host.files.directory_entries(here(*a, a->directory), &a->before, &err);
  }
  return true;
}

// The archive directory as the unpacking left it, and the entries the unpacking added to it; the
// regular ones are what the nested pass may unpack.
void note_written(Platform& host, Archive& a) {
  std::string err;
  if (!host.files.directory_entries(a.directory, &a.after, &err)) return;
  const std::vector<DirectoryEntry>& before = a.before.entries;
  for (const DirectoryEntry& e : a.after.entries) {
    if (std::binary_search(before.begin(), before.end(), e)) continue;
    a.wrote_anything = true;
    if (e.regular) a.written.emplace_back(e.device, e.inode);
  }
  std::sort(a.written.begin(), a.written.end());
}

// The packed file and the later volumes of its set as they are before the unpacking.
void note_packed_files(Platform& host, Archive& a) {
  std::string err;
  a.identity_known = host.files.file_identity(a.packed(), &a.identity, &err);
  a.volumes = volume_set(host.files, a.path, a.name);
  for (const std::string& volume : a.volumes.later) {
    FileIdentity id;
    if (!host.files.file_identity(a.path + "\\" + volume, &id, &err)) a.identity_known = false;
    a.volume_identities.push_back(id);
  }
}

// Unpacks the archive into its directory, up to the end of its archiver (ahead of the sweep, up
// to its start); gives the status, with *exit set when the run ends.
[[gnu::noinline]] int unpack_into_directory(Platform& host, RunState& s, ArchiveKind kind,
                                            int entry, Archive& a, RunExit* exit) {
  note_packed_files(host, a);
  if (!a.ahead) set_write_limit(host, s);
  if (is_zoo_sequence(kind)) return zoo_sequence(host, s, kind_row(kind), a, exit);
  Output& out = screen(host, a);
  std::string command = unpack_command(s, kind, entry, a);
  start_screen(out, s, a);
  set_colour(out, 6);
  if (a.ahead) return start_ahead_archiver(host, s, a, command, a.path);
  return run_archiver(host, s, command, a.path);
}

// What follows the unpacking: the bound, what was written, the follow-up steps and the count.
[[gnu::noinline]] RunExit handle_archive(Platform& host, RunState& s, ArchiveKind kind, Archive& a,
                                         int status) {
  Output& out = host.output;
  bool worked = a.worked = status == 0;
  // Our archivers say so when the nested pass's write limit stopped them; an external
  // unpacker's statuses mean what its author chose.
  if (s.nested_depth > 0 && kind != ArchiveKind::external && status == write_limit_status) {
    s.write_limit_reached = true;
  }
  count_written(host, s, a.directory);
  note_written(host, a);
  // Interrupted: the packed file stays and the run stops here.
  if (host.interpreter.interrupted()) {
    report_not_unpacked(host, s, a);
    return interrupted_exit_code;
  }
  bool deletes = s.move_archives || s.remove_mode != 0;
  // With an exclusive list only some members were unpacked: a packed file that would be moved
  // or deleted is kept whole instead. So is one whose set lacks a volume. An external unpacker
  // is not ours to trust: its status 0 counts only when it wrote something.
  bool unpacked = worked;
  if (unpacked && deletes &&
      (!s.exclusive_list.empty() || !a.volumes.complete ||
       (kind == ArchiveKind::external && !a.wrote_anything))) {
    unpacked = false;
  }
  if (!unpacked) report_not_unpacked(host, s, a);
  follow_up(host, s, a, unpacked);
  set_colour(out, 7);
  ++s.archives_processed;
  // What a failed unpacking left empty in a directory the run made goes.
  if (!worked && a.made_directory) host.files.remove_empty_directories(a.directory);
  return std::nullopt;
}

// Whether a configured external unpacker is swept: its program search speaks in every pass, and
// it may do anything in a directory.
bool externals_swept(const RunState& s) {
  for (int i = 1; i <= std::min(s.external_count, externals_capacity); ++i) {
    if (!s.externals[i].not_used) return true;
  }
  return false;
}

// Whether the nested pass in a directory read so has anything to do: a file there that one of
// its patterns matches, to unpack or to pass over.
bool nested_pass_has_work(const RunState& s, const DirectoryEntries& read) {
  if (externals_swept(s)) return true;
  for (std::string_view name : read.files) {
    for (const KindRow& row : built_in_kinds) {
      if (kind_selected(s, row.kind) && dos_wildcard_match(row.pattern, name)) return true;
    }
  }
  return false;
}

// Hands the directory as the unpacking left it to the nested pass; false when the pass would
// find nothing to do there.
[[gnu::noinline]] bool enter_nested_directory(RunState& s, Archive& a) {
  s.archive_directory = a.directory;
  if (!nested_pass_has_work(s, a.after)) return false;
  NestedDirectory& there = s.nested_directories.emplace_back();
  there.read = std::move(a.after);
  there.written = std::move(a.written);
  return true;
}

// The nested pass is over: gives what it took out of the directory.
[[gnu::noinline]] size_t leave_nested_directory(RunState& s) {
  size_t removed = static_cast<size_t>(s.nested_directories.back().removed);
  s.nested_directories.pop_back();
  return removed;
}

// RD removes the archive directory only when it is empty: one that is known to hold what the
// unpacking left there is not asked (no program, and no scanner, can have taken it away).
[[gnu::noinline]] void remove_if_empty(Platform& host, const RunState& s, const Archive& a,
                                       size_t left) {
  if (!a.made_directory) return;  // only directories this run made
  set_colour(host.output, 0);
  if (a.worked && !s.scanner_enabled && !externals_swept(s) && left > 0) return;
  run_command(host, "RD " + a.directory);
}

// When the run is interrupted, a directory it made that stayed empty goes; below the archive it
// stopped in, the empty directories go too. After any other end the current directory may not
// be the one swept, so nothing is removed.
RunExit stop_here(Platform& host, const Archive& a, bool stopped_in_it, RunExit exit) {
  if (a.made_directory && exit == interrupted_exit_code) {
    std::string err;
    if (stopped_in_it) host.files.remove_empty_directories(here(a, a.directory));
    host.files.remove_directory(here(a, a.directory), &err);
  }
  return exit;
}

// The nested pass in the archive's directory, as the unpacking left it; *left less what the pass
// took out of it.
[[gnu::noinline]] RunExit nested_pass_in(Platform& host, RunState& s, Archive& a, size_t* left) {
  if (!enter_nested_directory(s, a)) return std::nullopt;
  RunExit x = nested_pass(host, s);
  *left -= std::min(*left, leave_nested_directory(s));
  return x;
}

// Past the nested pass's bound the archive stays packed.
[[gnu::noinline]] bool kept_at_bound(Platform& host, RunState& s, Archive& a) {
  if (s.nested_depth == 0 || nested_archive_allowed(host.output, s)) return false;
  std::string err;
  if (!host.files.current_directory(&a.path, &err)) a.path = ".";
  add_shortfall(host, s, a, "kept packed at the nested pass's bound");
  return true;
}

// An archive begun ahead, in its turn: its archiver has ended, and what it held comes out; it
// goes on from where it was. Gives the archiver's status.
[[gnu::noinline]] int resume_ahead(Platform& host, RunState& s, Archive& a) {
  int status = a.status;
  if (a.stage == ArchiveStage::running) status = wait_for_archiver(host, s, a.job);
  a.held->release();
  a.held.reset();
  return status;
}

// The archive, begun ahead of the sweep or not begun yet, from its start to its end: prepared,
// unpacked, followed up, swept by its own nested pass and removed when it stayed empty.
[[gnu::noinline]] RunExit unpack_archive(Platform& host, RunState& s, ArchiveKind kind, int entry,
                                         std::unique_ptr<Archive> held) {
  Archive& a = *held;
  if (kept_at_bound(host, s, a)) return std::nullopt;
  RunExit exit;
  int status = a.status;
  if (a.ahead) {
    status = resume_ahead(host, s, a);
  } else if (!prepare_archive(host, &a, &exit)) {
    if (exit) return exit;
  }
  if (a.stage == ArchiveStage::skipped) {
    add_shortfall(host, s, a, "skipped, its directory cannot be used");
    return std::nullopt;
  }
  if (a.stage == ArchiveStage::prepared) {
    a.ahead = false;
    status = unpack_into_directory(host, s, kind, entry, a, &exit);
    if (exit) return stop_here(host, a, true, exit);
  }
  after_archiver(host, kind, a);
  if (RunExit x = handle_archive(host, s, kind, a, status)) return stop_here(host, a, true, x);
  // Every archive directory gets its own nested pass and removal command; a pass that would
  // find nothing there is not made. RD is told what the unpacking left in the directory, less
  // what the nested pass took out of it.
  size_t left = a.after.entries.size();
  if (s.nested_enabled) {
    if (RunExit x = nested_pass_in(host, s, a, &left)) return stop_here(host, a, false, x);
  }
  remove_if_empty(host, s, a, left);
  return std::nullopt;
}

// Whether a listed file is the run's to handle here. In a nested pass only a regular file that
// the unpacking of its archive wrote is: never one that was there before, nor a link.
bool written_by_this_run(Platform& host, const RunState& s, bool nested, std::string_view name) {
  if (!nested || s.nested_directories.empty()) return true;
  FileIdentity id;
  std::string err;
  const std::vector<EntryKey>& written = s.nested_directories.back().written;
  return host.files.file_identity(name, &id, &err) &&
         std::binary_search(written.begin(), written.end(), EntryKey(id.device, id.inode));
}

// The listed names this pattern handles: a later volume of a set goes with its first volume,
// which the listing holds too.
void keep_handled(Platform& host, const RunState& s, std::string_view directory, bool nested,
                  DosNames* names) {
  std::vector<std::string> later_volumes;
  std::vector<bool> ours;
  ours.reserve(names->size());
  for (std::string_view name : *names) {
    ours.push_back(written_by_this_run(host, s, nested, name));
    for (std::string& volume : volume_set(host.files, directory, name).later) {
      later_volumes.push_back(std::move(volume));
    }
  }
  auto is_later_volume = [&](std::string_view name) {
    return std::any_of(later_volumes.begin(), later_volumes.end(),
                       [&](const std::string& v) { return dos_names_equal(v, name); });
  };
  bool drop = std::find(ours.begin(), ours.end(), false) != ours.end();
  for (std::string_view name : *names) drop = drop || is_later_volume(name);
  if (!drop) return;
  DosNames kept;
  for (size_t i = 0; i < names->size(); ++i) {
    std::string_view name = (*names)[i];
    if (ours[i] && !is_later_volume(name)) kept.push_back(name);
  }
  *names = std::move(kept);
}

// Says which names are passed over and keeps the counters and the found list; gives whether any
// archive matched.
[[gnu::noinline]] bool note_listing(Platform& host, RunState& s, const DosListing& listing) {
  Output& out = host.output;
  s.names_passed_over += static_cast<int>(listing.passed_over.size());
  for (const std::string& name : listing.passed_over) {
    print_error_message(out, "Kelvo: ERROR Cannot handle file name " + dos_printable_name(name) +
                                 ", passed over\n");
  }
  if (listing.names.empty()) {
    ++s.patterns_without_files;
    return false;
  }
  // A pattern that would not fit is left out of the list.
  if (s.found_list.find(s.current_pattern) == std::string::npos &&
      s.found_list.size() + s.current_pattern.size() + 1 <= found_list_capacity) {
    s.found_list += s.current_pattern + " ";
  }
  return true;
}

// The listing of current_pattern in the current directory, taken in the sweep's turn.
[[gnu::noinline]] void list_here(Platform& host, RunState& s, DosListing* listing) {
  std::string err;
  if (!take_listing(host, s, s.current_pattern, "", listing, &err)) {
    report_system_error(host.output, err);
  }
}

// The nested pass's bound grows with the archives the user asked for, known before the first of
// them is unpacked.
[[gnu::noinline]] void count_swept_bytes(Platform& host, RunState& s, const DosListing& listing) {
  for (std::string_view name : listing.names) {
    FileIdentity id;
    std::string err;
    if (host.files.file_identity(name, &id, &err)) s.swept_archive_bytes += id.size;
  }
}

// Each archive of the listing in its turn.
RunExit unpack_listed(Platform& host, RunState& s, ArchiveKind kind, int entry,
                      const DosListing& listing, int kind_place) {
  for (size_t i = 0; i < listing.names.size(); ++i) {
    if (host.interpreter.interrupted()) return interrupted_exit_code;
    std::unique_ptr<Archive> a;
    if (kind_place >= 0) a = take_ahead_archive(host, s, kind_place, i);
    if (!a) {
      a = std::make_unique<Archive>();  // on the heap: each level of nesting holds little
      a->name = listing.names[i];
    }
    RunExit x = unpack_archive(host, s, kind, entry, std::move(a));
    if (kind_place >= 0) archive_done(s);
    if (x) return x;
  }
  return std::nullopt;
}

}  // namespace

bool take_listing(Platform& host, const RunState& s, std::string_view pattern,
                  std::string_view directory, DosListing* listing, std::string* err) {
  // A nested pass matches every pattern against the one reading of its directory.
  bool nested = directory.empty() && s.nested_depth > 0;
  bool found = true;
  if (nested && !s.nested_directories.empty()) {
    match_files(s.nested_directories.back().read, pattern, listing);
  } else {
    std::string where = directory.empty() ? std::string(pattern)
                                          : std::string(directory) + "\\" + std::string(pattern);
    found = host.files.find_files(where, listing, err);
  }
  keep_handled(host, s, directory, nested, &listing->names);
  return found;
}

std::unique_ptr<Archive> begin_ahead_archive(Platform& host, RunState& s, ArchiveKind kind,
                                             const std::string& path, std::string_view name,
                                             bool* alone) {
  auto a = std::make_unique<Archive>();
  a->name = name;
  a->path = path;
  a->ahead = true;
  *alone = false;
  a->held = host.output.hold();
  if (!a->held) return nullptr;
  RunExit exit;
  if (!prepare_archive(host, a.get(), &exit)) return a;
  // Any program but our own archivers runs in its turn, alone: nothing after it goes ahead.
  std::string command, directory;
  archiver_command(s, kind, 0, *a, &command, &directory);
  if (!host.interpreter.can_start(command, directory)) {
    *alone = true;
    return a;
  }
  // The ZOO sequence goes ahead only into a directory of this run's own: its CD cannot fail.
  if (is_zoo_sequence(kind) && !a->made_directory) return a;
  a->status = unpack_into_directory(host, s, kind, 0, *a, &exit);
  if (a->stage == ArchiveStage::prepared) a->stage = ArchiveStage::ended;
  return a;
}

void abandon_ahead_archive(Platform& host, RunState& s, Archive& a, RunExit exit) {
  if (a.held) a.held->release();
  a.held.reset();
  if (a.stage == ArchiveStage::skipped) return;
  std::string err;
  if (a.zoo_copy) host.files.delete_file(a.target() + a.name, &err);
  if (a.stage != ArchiveStage::prepared) report_not_unpacked(host, s, a);
  stop_here(host, a, true, exit);
}

bool nested_passes_run_only_ours(Platform& host, const RunState& s, const std::string& path) {
  if (!s.nested_enabled) return true;
  if (externals_swept(s) || s.scanner_enabled) return false;
  // An archiver as the nested pass finds it: anywhere but in the directory the user started in.
  Archive probe;
  probe.name = "X.X";
  probe.path = path;
  probe.directory = "X";
  for (const KindRow& row : built_in_kinds) {
    if (!kind_selected(s, row.kind)) continue;
    std::string command, directory;
    archiver_command(s, row.kind, 0, probe, &command, &directory);
    if (!host.interpreter.can_start(command, "")) return false;
  }
  return true;
}

RunExit unpack_pattern(Platform& host, RunState& s, ArchiveKind kind, int entry) {
  int kind_place = s.nested_depth == 0 ? ahead_place(s, kind) : -1;
  DosListing here_listing;
  DosListing* listing = &here_listing;
  if (kind_place >= 0) {
    listing = sweep_listing(host, s, kind_place);
  } else {
    list_here(host, s, listing);
  }
  if (!note_listing(host, s, *listing)) return std::nullopt;
  if (s.nested_depth == 0) count_swept_bytes(host, s, *listing);
  return unpack_listed(host, s, kind, entry, *listing, kind_place);
}
