#include "unpacker/run.h"

#include "common/dos_path.h"
#include "unpacker/console.h"
#include "unpacker/detection.h"
#include "unpacker/limits.h"
#include "unpacker/option_words.h"
#include "unpacker/scanv.h"
#include "unpacker/sweep.h"

namespace {

constexpr const char* kelvo_version_line = "Kelvo 2.00\n";

// Below the kinds' lines of the syntax screen.
constexpr const char* run_option_lines =
    "Options:   -m     Move packed files to subdir\n"
    "           -r     Remove packed file after unpacking\n"
    "           -f     Read Configuration File\n"
    "           -i     Suppress unpacking of Included packed files.\n"
    "           -s     Scan all unpacked files with McAfee's ScanV.\n"
    "           -v     Suppress virus checking (to suppress use of an installed\n"
    "                  virus checker after the '-f' argument is entered).\n"
    "           -e     Exclusive unpack. Please read 'man kelvo' for details\n"
    "                  before using this option!\n";

int selected_count(const RunState& s) {
  int n = 0;
  for (const KindRow& row : built_in_kinds) n += kind_selected(s, row.kind) ? 1 : 0;
  return n;
}

void print_report(Output& out, const RunState& s) {
  set_colour(out, 14);
  out.write("\nKelvo Report:\n");
  set_colour(out, 3);
  out.write("A total of " + std::to_string(s.archives_processed) +
            " archive files where processed.\n");
  out.write(s.found_list + "\n");
  if (s.move_archives) out.write("Archive moving requested and done\n");
  if (s.remove_mode != 0) out.write("Archive removing requested and done\n");
  if (s.scanner_enabled) out.write("Virus scanner requested and used\n");
  if (s.scanv_requested) out.write("McAfee's ScanV requested and used\n");
  if (s.nested_kept > 0) {
    out.write(std::to_string(s.nested_kept) +
              " nested archive files past the limit were kept packed\n");
  }
  if (s.archives_not_unpacked > 0) {
    out.write(std::to_string(s.archives_not_unpacked) +
              " archive files were not fully unpacked; their packed files were kept\n");
  }
}

// After the report, where a long run's log ends: every archive that was not handled as asked,
// by its host name, and what the scanners found.
void print_shortfalls(Output& out, const RunState& s) {
  if (!s.shortfalls.empty()) {
    std::string list = "Kelvo: ERROR Not fully unpacked, skipped or kept:\n";
    for (const Shortfall& f : s.shortfalls) list += "  " + f.name + ": " + f.what + "\n";
    print_error_message(out, list);
  }
  for (const std::string& line : s.scan_failures) print_error_message(out, line);
}

// Words beginning with "--" are never option letters, whether on the command line or the whole
// KELVO value: "--version" read as letters would select every kind and remove the packed files.
RunExit long_options(Platform& host, const RunState& s) {
  Output& out = host.output;
  std::vector<std::string> words = s.arguments;
  if (words.empty()) {
    if (std::optional<std::string> value = host.environment.get("KELVO")) words.push_back(*value);
  }
  for (const std::string& arg : words) {
    if (!arg.starts_with("--")) continue;
    if (arg == "--version") {
      out.write(kelvo_version_line);
      return 0;
    }
    show_banner(out);
    // Asked for by name, as GNU programs are: the screen is the answer, not an error.
    if (arg == "--help") {
      static_cast<void>(show_syntax(out));
      return 0;
    }
    print_error_message(out, "Kelvo: ERROR Unknown option " + dos_printable_name(arg) + "\n");
    return 255;
  }
  return std::nullopt;
}

// The course of the run up to its exit code.
int run_course(Platform& host, RunState& s) {
  Output& out = host.output;
  if (RunExit e = long_options(host, s)) return *e;
  show_banner(out);
  if (std::optional<std::string> limits = host.environment.get("KELVO_LIMITS")) {
    std::string message;
    if (!parse_limits(*limits, &s.limits, &message)) {
      print_error_message(out, message);
      return 255;
    }
  }
  std::string message;
  if (!parse_jobs(host.environment.get("KELVO_JOBS"), host.environment.online_processors(),
                  &s.jobs.limit, &message)) {
    print_error_message(out, message);
    return 255;
  }
  s.exclusive_list.clear();
  if (s.arguments.empty()) {
    s.environment_options = host.environment.get("KELVO");
    if (!s.environment_options) return *show_syntax(out);
  }
  detect_unpackers(host, s);
  if (s.environment_options) {
    if (RunExit e = parse_option_word(host, s, *s.environment_options)) return *e;
  } else {
    for (const std::string& arg : s.arguments) {
      if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) continue;
      if (RunExit e = parse_option_word(host, s, arg)) return *e;
    }
  }
  if (selected_count(s) + s.external_count == 0) {
    print_error_message(out, "Kelvo: No filetype options specified! Enter 'KELVO -?' for Help!\n");
    return 251;
  }
  s.found_list = "Filetypes found: ";
  std::string err;
  if (!host.files.host_path(".", &s.start_host_path, &err)) s.start_host_path = "/";
  // The bound on what our archivers write is the nested pass's alone, never inherited.
  host.interpreter.set_variable(write_limit_variable, std::nullopt);
  if (RunExit e = sweep_patterns(host, s)) return *e;
  if (selected_count(s) + s.external_count <= s.patterns_without_files) {
    set_colour(out, 14);
    out.write("\nKelvo:");
    print_error_message(out, " No files found!\n");
    return 251;
  }
  if (s.scanv_requested) {
    if (RunExit e = run_scanv(host, s)) return *e;
  }
  print_report(out, s);
  print_shortfalls(out, s);
  set_colour(out, 7);
  // A script must be able to tell that something was left packed, skipped, passed over or found
  // by a scanner.
  bool shortfall = s.archives_not_unpacked > 0 || s.names_passed_over > 0 || s.nested_kept > 0 ||
                   !s.shortfalls.empty() || !s.scan_failures.empty();
  return shortfall ? 1 : 0;
}

}  // namespace

RunExit show_syntax(Output& out) {
  set_colour(out, 15);
  out.write("Syntax: KELVO <[Filetype]...[Filetype]> [[option]... [option]]\n\n");
  set_colour(out, 7);
  out.write("Filetype:  -X     All packed files\n" + kind_syntax_lines() + run_option_lines);
  set_colour(out, 7);
  return 255;
}

int run_kelvo(Platform& host, const std::vector<std::string>& args) {
  RunState s;
  s.arguments = args;
  int code = run_course(host, s);
  if (code == interrupted_exit_code) set_colour(host.output, 7);
  restore_terminal_colours(host.output);
  return code;
}
