#include "unpacker/configuration.h"

#include <memory>
#include <string>

#include "common/config_file.h"
#include "platform/dos_path.h"
#include "platform/environment.h"
#include "unpacker/console.h"

namespace {

constexpr size_t piece_capacity = 59;

// The value of a key: from position 12 of the piece, cut at the line feed and, unless blanks
// belong to it, at the first blank.
std::string value_of(std::string_view piece, bool blanks_allowed) {
  if (piece.size() <= config_value_position) return "";
  std::string_view v = piece.substr(config_value_position);
  size_t cut = v.find_first_of(blanks_allowed ? std::string_view("\n") : std::string_view(" \n"));
  return std::string(v.substr(0, cut));
}

void check_entry(RunState& s, int number) {
  ExternalUnpacker& e = s.externals[number];
  if (number > externals_capacity || e.program_name.size() > program_name_capacity ||
      e.arguments.size() > arguments_capacity ||
      e.search_pattern.size() > search_pattern_capacity) {
    e.not_used = true;
  }
}

void apply_piece(RunState& s, std::string_view piece) {
  if (piece.empty() || piece[0] == ';' || piece[0] == ' ' || piece[0] == '\n') return;
  bool changed = false;
  if (piece.find(key_arc_program) != std::string_view::npos) {
    ++s.external_count;
    s.externals.resize(s.external_count + 1);
    s.externals[s.external_count].program_name = value_of(piece, false);
    changed = true;
  }
  ExternalUnpacker& current = s.externals[s.external_count];
  if (piece.find(key_unpacking) != std::string_view::npos) {
    current.arguments = value_of(piece, true);
    changed = true;
  }
  if (piece.find(key_search_str) != std::string_view::npos) {
    current.search_pattern = value_of(piece, false);
    changed = true;
  }
  if (piece.find(key_virus_check) != std::string_view::npos) {
    s.scanner_command = value_of(piece, false);
    s.scanner_enabled = true;
  }
  if (changed) check_entry(s, s.external_count);
}

}  // namespace

void apply_configuration_text(RunState& s, std::string_view file_bytes) {
  std::string text;
  text.reserve(file_bytes.size());
  for (char c : file_bytes) {
    if (c == '\x1a') break;
    if (c != '\r') text += c;
  }
  std::string_view rest = text;
  for (;;) {
    size_t n = 0;
    while (n < rest.size() && n < piece_capacity) {
      if (rest[n++] == '\n') break;
    }
    std::string_view piece = rest.substr(0, n);
    rest.remove_prefix(n);
    // The read met the end of the file unless a line feed or the limit ended it.
    bool met_end = piece.size() < piece_capacity && (piece.empty() || piece.back() != '\n');
    if (met_end) return;
    apply_piece(s, piece);
  }
}

void report_unused_entries(Output& out, RunState& s) {
  for (int i = 1; i <= s.external_count; ++i) {
    ExternalUnpacker& e = s.externals[i];
    if (!e.not_used || e.reported) continue;
    e.reported = true;
    print_error_message(out, "Kelvo: ERROR Config value too long, entry " +
                                 dos_printable_name(e.program_name) + " not used\n");
  }
}

RunExit read_configuration(Platform& host, RunState& s) {
  std::string path = config_path_for(host.environment.own_path());
  std::string err;
  std::unique_ptr<DosFile> file = host.files.open_file(path, DosOpenMode::read, &err);
  std::string bytes;
  bool read_ok = file != nullptr;
  if (file) {
    char buf[4096];
    size_t got = 0;
    while ((read_ok = file->read(buf, sizeof buf, &got, &err)) && got > 0) {
      bytes.append(buf, got);
      if (bytes.find('\x1a', bytes.size() - got) != std::string::npos) break;
    }
    std::string close_err;
    file->close(&close_err);
    if (!read_ok) report_system_error(host.output, err);
  }
  if (!read_ok) {
    print_error_message(host.output, "\nKelvo: ERROR  Cannot open config file!\n\n");
    return 254;
  }
  apply_configuration_text(s, bytes);
  report_unused_entries(host.output, s);
  return std::nullopt;
}
