#include "unpacker/unpack.h"

#include <string>

#include "common/dos_path.h"
#include "unpacker/commands.h"
#include "unpacker/console.h"
#include "unpacker/limits.h"
#include "unpacker/sweep.h"

namespace {

// One archive: its file name, the directory being swept and its archive directory.
struct Archive {
  std::string name;
  std::string path;
  std::string directory;
  std::string packed() const { return path + "\\" + name; }
  std::string unpacked_into() const { return path + "\\" + directory; }
  std::string target() const { return unpacked_into() + "\\"; }
  // The packed file as it was before it was unpacked.
  FileIdentity identity;
  bool identity_known = false;
};

std::string copy_command(const Archive& a) {
  return "COPY " + a.packed() + " " + a.unpacked_into() + " > NUL";
}

// Copies the packed file into its archive directory; gives the command's result.
int copy_into_directory(Platform& host, const Archive& a) {
  return run_command(host, copy_command(a));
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
bool zoo_sequence(Platform& host, RunState& s, const KindRow& row, const Archive& a,
                  RunExit* exit) {
  Output& out = host.output;
  std::string archiver = fill_template(row.command, {a.name, s.exclusive_list});
  host.output.flush();
  bool copied =
      host.interpreter.run_copy_for_reader(copy_command(a), archiver, a.unpacked_into()) == 0;
  start_screen(out, s, a);
  set_colour(out, 6);
  if (!copied) return false;
  bool cd_worked = run_command(host, "CD " + a.directory) == 0;
  bool archiver_worked = false;
  std::string err;
  if (cd_worked) {
    archiver_worked = run_command(host, archiver) == 0;
    if (!host.files.change_directory(a.path, &err)) {
      *exit = end_on_system_error(out, err);
      return false;
    }
  }
  if (!host.files.delete_file(a.target() + a.name, &err)) {
    print_error_message(out, "Kelvo: ERROR Cannot Delete while moving ZOO file\n");
  }
  return cd_worked && archiver_worked;
}

void delete_packed_file(Platform& host, const Archive& a) {
  std::string err;
  if (!host.files.delete_file(a.packed(), &err)) {
    print_error_message(host.output, "Kelvo: ERROR Cannot delete file\n");
  }
}

void report_not_unpacked(Output& out, RunState& s, const Archive& a) {
  ++s.archives_not_unpacked;
  print_error_message(out,
                      "Kelvo: ERROR " + a.name + " was not fully unpacked, packed file kept\n");
}

// Whether the packed file is still the one that was unpacked: a download renamed over it in the
// meantime is not deleted unread.
bool still_unpacked_file(Platform& host, const Archive& a) {
  FileIdentity now;
  std::string err;
  return a.identity_known && host.files.file_identity(a.packed(), &now, &err) && now == a.identity;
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
    if (!still_unpacked_file(host, a)) {
      report_not_unpacked(out, s, a);
    } else if (copy_into_directory(host, a) != 0) {
      print_error_message(out, "Kelvo: ERROR Cannot copy " + a.name + ", packed file kept\n");
    } else if (!still_unpacked_file(host, a)) {
      report_not_unpacked(out, s, a);
    } else {
      delete_packed_file(host, a);
    }
  } else if (!s.move_archives && s.remove_mode != 0 && unpacked) {
    set_colour(out, 14);
    if (s.remove_mode == 1) out.write("\rKelvo: Remove requested, deleting packed file...\n\n");
    set_colour(out, 0);
    if (still_unpacked_file(host, a)) {
      delete_packed_file(host, a);
    } else {
      report_not_unpacked(out, s, a);
    }
  }
  if (s.scanner_enabled) {
    show_banner(out);
    set_colour(out, 14);
    out.write("\nKelvo: Running virus scanner...\n\n");
    set_colour(out, 15);
    run_command(host, s.scanner_command + " " + a.target() + "*.*");
  }
}

// Makes the archive directory and reads the path; gives false (with *exit set when the run
// ends) when the archive is not to be handled.
[[gnu::noinline]] bool prepare_archive(Platform& host, Archive* a, RunExit* exit) {
  Output& out = host.output;
  a->directory = a->name.size() > 4 ? a->name.substr(0, a->name.size() - 4) : "";

  // An existing directory of that name is used; anything else in the way skips the archive.
  std::string err;
  bool usable = false;
  if (!a->directory.empty()) {
    usable = host.files.make_directory(a->directory, &err);
    if (!usable) {
      report_system_error(out, err);
      usable = host.files.is_directory(a->directory);
    }
  }
  if (!usable) {
    print_error_message(out, "Kelvo: ERROR Cannot use directory for " + a->name + ", skipped\n");
    return false;
  }
  if (!host.files.current_directory(&a->path, &err)) {
    *exit = end_on_system_error(out, err);
    return false;
  }
  return true;
}

// Unpacks the archive into its directory and carries out the follow-up steps.
[[gnu::noinline]] RunExit handle_archive(Platform& host, RunState& s, ArchiveKind kind, int entry,
                                         Archive& a) {
  Output& out = host.output;
  std::string err;
  a.identity_known = host.files.file_identity(a.packed(), &a.identity, &err);
  bool unpacked = false;
  if (kind != ArchiveKind::external && kind_row(kind).form == CommandForm::in_archive_directory) {
    RunExit exit;
    unpacked = zoo_sequence(host, s, kind_row(kind), a, &exit);
    if (exit) return exit;
  } else {
    std::string command = unpack_command(s, kind, entry, a);
    start_screen(out, s, a);
    set_colour(out, 6);
    unpacked = run_command(host, command) == 0;
    set_colour(out, 7);
  }
  count_written(host, s, a.directory);
  // Interrupted: the packed file stays and the run stops here.
  if (host.interpreter.interrupted()) {
    report_not_unpacked(out, s, a);
    return interrupted_exit_code;
  }
  // With an exclusive list only some members were unpacked: a packed file that would be moved
  // or deleted is kept whole instead.
  bool deletes = s.move_archives || s.remove_mode != 0;
  if (unpacked && deletes && !s.exclusive_list.empty()) unpacked = false;
  if (!unpacked) report_not_unpacked(out, s, a);
  follow_up(host, s, a, unpacked);
  set_colour(out, 7);
  ++s.archives_processed;
  return std::nullopt;
}

[[gnu::noinline]] void remove_if_empty(Platform& host, const Archive& a) {
  set_colour(host.output, 0);
  run_command(host, "RD " + a.directory);
}

// The steps above are kept out of line, so that each level of nested passes holds little more
// than its listing and its archive on the stack: nesting goes as deep as the path allows.
RunExit unpack_archive(Platform& host, RunState& s, ArchiveKind kind, int entry,
                       const std::string& name) {
  if (host.interpreter.interrupted()) return interrupted_exit_code;
  if (s.nested_depth > 0 && !nested_archive_allowed(host.output, s)) return std::nullopt;
  Archive a;
  a.name = name;
  RunExit exit;
  if (!prepare_archive(host, &a, &exit)) return exit;
  if (RunExit x = handle_archive(host, s, kind, entry, a)) return x;
  // Every archive directory gets its own nested pass and removal command.
  if (s.nested_enabled) {
    s.archive_directory = a.directory;
    if (RunExit x = nested_pass(host, s)) return x;
  }
  remove_if_empty(host, a);
  return std::nullopt;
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
