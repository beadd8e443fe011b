#include "unpacker/unpack.h"

#include <algorithm>
#include <string>

#include "common/dos_path.h"
#include "unpacker/commands.h"
#include "unpacker/console.h"
#include "unpacker/limits.h"
#include "unpacker/scanv.h"
#include "unpacker/sweep.h"
#include "unpacker/volumes.h"

namespace {

// One archive: its file name, the directory being swept and its archive directory.
struct Archive {
  std::string name;
  std::string path;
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
  // The archive directory's entries before the unpacking, and the regular files it wrote.
  std::vector<DirectoryEntry> entries_before;
  std::vector<EntryKey> written;
  bool wrote_anything = false;
};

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
// file. Gives whether the copy, the CD and the archiver all worked. A copy that failed (a file of
// that name is there already, another run's or one the archive put there) is neither unpacked nor
// deleted: it is not ours. When the CD fails the unpacker stays where it is. It comes back by the
// path it left, never by "..", which from a linked directory leads somewhere else; when that
// fails the run ends. The copy is read by the archiver alone and deleted after it, so where that
// archiver is our own the interpreter makes it a second name for the packed file's data.
// The ZOO sequence's result: 0 when the copy, the CD and ZOO all worked, else the first status
// that was not 0.
int zoo_sequence(Platform& host, RunState& s, const KindRow& row, const Archive& a, RunExit* exit) {
  Output& out = host.output;
  std::string archiver = fill_template(row.command, {a.name, s.exclusive_list});
  host.output.flush();
  int copied =
      host.interpreter.run_copy_for_reader(copy_command(a, a.name), archiver, a.unpacked_into());
  start_screen(out, s, a);
  set_colour(out, 6);
  if (copied != 0) return copied;
  int status = run_command(host, "CD " + a.directory);
  std::string err;
  if (status == 0) {
    status = run_command(host, archiver);
    if (!host.files.change_directory(a.path, &err)) {
      *exit = end_on_system_error(out, err);
      return 1;
    }
  }
  if (!host.files.delete_file(a.target() + a.name, &err)) {
    print_error_message(out, "Kelvo: ERROR Cannot Delete while moving ZOO file\n");
  }
  return status;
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
  if (!host.files.delete_file(a.packed(), &err)) {
    print_error_message(host.output, "Kelvo: ERROR Cannot delete file\n");
    deleted = false;
  }
  for (const std::string& volume : a.volumes.later) {
    if (deleted && !host.files.delete_file(a.path + "\\" + volume, &err)) {
      print_error_message(host.output, "Kelvo: ERROR Cannot delete file\n");
      deleted = false;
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

// Makes the archive directory and reads the path; gives false (with *exit set when the run
// ends) when the archive is not to be handled.
[[gnu::noinline]] bool prepare_archive(Platform& host, RunState& s, Archive* a, RunExit* exit) {
  Output& out = host.output;
  a->directory = a->name.size() > 4 ? a->name.substr(0, a->name.size() - 4) : "";
  std::string err;
  std::string host_path;
  if (host.files.host_path(a->name, &host_path, &err)) {
    std::string host_name = host_path.substr(host_path.rfind('/') + 1);
    if (host_name != a->name) a->host_name = host_name;
  }

  // An existing directory of that name is used; anything else in the way skips the archive.
  bool usable = false;
  if (!a->directory.empty()) {
    usable = a->made_directory = host.files.make_directory(a->directory, &err);
    if (!usable) {
      report_system_error(out, err);
      usable = host.files.is_directory(a->directory);
    }
  }
  if (!usable) {
    print_error_message(out, "Kelvo: ERROR Cannot use directory for " + named(*a) + ", skipped\n");
    if (!host.files.current_directory(&a->path, &err)) a->path = ".";
    add_shortfall(host, s, *a, "skipped, its directory cannot be used");
    return false;
  }
  if (!host.files.current_directory(&a->path, &err)) {
    *exit = end_on_system_error(out, err);
    return false;
  }
  // What was in a directory that was there already is not the run's.
  if (!a->made_directory) host.files.directory_entries(a->directory, &a->entries_before, &err);
  return true;
}

// The entries the unpacking added to the archive directory; the regular ones are what the
// nested pass may unpack.
void note_written(Platform& host, Archive& a) {
  std::vector<DirectoryEntry> after;
  std::string err;
  if (!host.files.directory_entries(a.directory, &after, &err)) return;
  for (const DirectoryEntry& e : after) {
    if (std::binary_search(a.entries_before.begin(), a.entries_before.end(), e)) continue;
    a.wrote_anything = true;
    if (e.regular) a.written.emplace_back(e.device, e.inode);
  }
}

// Unpacks the archive into its directory and carries out the follow-up steps.
[[gnu::noinline]] RunExit handle_archive(Platform& host, RunState& s, ArchiveKind kind, int entry,
                                         Archive& a) {
  Output& out = host.output;
  std::string err;
  a.identity_known = host.files.file_identity(a.packed(), &a.identity, &err);
  a.volumes = volume_set(host.files, a.name);
  for (const std::string& volume : a.volumes.later) {
    FileIdentity id;
    if (!host.files.file_identity(volume, &id, &err)) a.identity_known = false;
    a.volume_identities.push_back(id);
  }
  set_write_limit(host, s);
  int status = 0;
  if (kind != ArchiveKind::external && kind_row(kind).form == CommandForm::in_archive_directory) {
    RunExit exit;
    status = zoo_sequence(host, s, kind_row(kind), a, &exit);
    if (exit) return exit;
  } else {
    std::string command = unpack_command(s, kind, entry, a);
    start_screen(out, s, a);
    set_colour(out, 6);
    status = run_command(host, command);
    set_colour(out, 7);
  }
  bool worked = status == 0;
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

[[gnu::noinline]] void remove_if_empty(Platform& host, const Archive& a) {
  if (!a.made_directory) return;  // only directories this run made
  set_colour(host.output, 0);
  run_command(host, "RD " + a.directory);
}

// When the run is interrupted, a directory it made that stayed empty goes; below the archive it
// stopped in, the empty directories go too. After any other end the current directory may not
// be the one swept, so nothing is removed.
RunExit stop_here(Platform& host, const Archive& a, bool stopped_in_it, RunExit exit) {
  if (a.made_directory && exit == interrupted_exit_code) {
    std::string err;
    if (stopped_in_it) host.files.remove_empty_directories(a.directory);
    host.files.remove_directory(a.directory, &err);
  }
  return exit;
}

// The steps above are kept out of line, so that each level of nested passes holds little more
// than its listing and its archive on the stack: nesting goes as deep as the path allows.
RunExit unpack_archive(Platform& host, RunState& s, ArchiveKind kind, int entry,
                       const std::string& name) {
  if (host.interpreter.interrupted()) return interrupted_exit_code;
  Archive a;
  a.name = name;
  if (s.nested_depth > 0 && !nested_archive_allowed(host.output, s)) {
    std::string err;
    if (!host.files.current_directory(&a.path, &err)) a.path = ".";
    add_shortfall(host, s, a, "kept packed at the nested pass's bound");
    return std::nullopt;
  }
  RunExit exit;
  if (!prepare_archive(host, s, &a, &exit)) return exit;
  if (RunExit x = handle_archive(host, s, kind, entry, a)) return stop_here(host, a, true, x);
  // Every archive directory gets its own nested pass and removal command.
  if (s.nested_enabled) {
    s.archive_directory = a.directory;
    std::sort(a.written.begin(), a.written.end());
    s.written_files.push_back(std::move(a.written));
    RunExit x = nested_pass(host, s);
    s.written_files.pop_back();
    if (x) return stop_here(host, a, false, x);
  }
  remove_if_empty(host, a);
  return std::nullopt;
}

// Whether a listed file is the run's to handle here. In a nested pass only a regular file that
// the unpacking of its archive wrote is: never one that was there before, nor a link.
bool written_by_this_run(Platform& host, const RunState& s, std::string_view name) {
  if (s.nested_depth == 0 || s.written_files.empty()) return true;
  FileIdentity id;
  std::string err;
  const std::vector<EntryKey>& written = s.written_files.back();
  return host.files.file_identity(name, &id, &err) &&
         std::binary_search(written.begin(), written.end(), EntryKey(id.device, id.inode));
}

// The listed names this pattern handles: a later volume of a set goes with its first volume,
// which the listing holds too.
void keep_handled(Platform& host, const RunState& s, DosNames* names) {
  std::vector<std::string> later_volumes;
  bool drop = false;
  for (std::string_view name : *names) {
    if (!written_by_this_run(host, s, name)) drop = true;
    for (std::string& volume : volume_set(host.files, name).later) {
      later_volumes.push_back(std::move(volume));
    }
  }
  auto is_later_volume = [&](std::string_view name) {
    return std::any_of(later_volumes.begin(), later_volumes.end(),
                       [&](const std::string& v) { return dos_names_equal(v, name); });
  };
  for (std::string_view name : *names) drop = drop || is_later_volume(name);
  if (!drop) return;
  DosNames kept;
  for (std::string_view name : *names) {
    if (written_by_this_run(host, s, name) && !is_later_volume(name)) kept.push_back(name);
  }
  *names = std::move(kept);
}

// Lists current_pattern, says which names are passed over and keeps the counters and the found
// list; gives whether any archive matched.
[[gnu::noinline]] bool list_pattern(Platform& host, RunState& s, DosListing* listing) {
  Output& out = host.output;
  std::string err;
  if (!host.files.find_files(s.current_pattern, listing, &err)) {
    report_system_error(out, err);
  }
  s.names_passed_over += static_cast<int>(listing->passed_over.size());
  for (const std::string& name : listing->passed_over) {
    print_error_message(out, "Kelvo: ERROR Cannot handle file name " + dos_printable_name(name) +
                                 ", passed over\n");
  }
  keep_handled(host, s, &listing->names);
  if (listing->names.empty()) {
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

}  // namespace

RunExit unpack_pattern(Platform& host, RunState& s, ArchiveKind kind, int entry) {
  DosListing listing;
  if (!list_pattern(host, s, &listing)) return std::nullopt;
  // The nested pass's bound grows with the archives the user asked for, known before the first
  // of them is unpacked.
  if (s.nested_depth == 0) {
    for (std::string_view name : listing.names) {
      FileIdentity id;
      std::string err;
      if (host.files.file_identity(name, &id, &err)) s.swept_archive_bytes += id.size;
    }
  }
  for (std::string_view name : listing.names) {
    if (RunExit x = unpack_archive(host, s, kind, entry, std::string(name))) return x;
  }
  return std::nullopt;
}
