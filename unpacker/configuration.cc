#include "unpacker/configuration.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/config_file.h"
#include "common/dos_path.h"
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

// The entry numbered n: in the table, or past it.
ExternalUnpacker& entry(RunState& s, int n) {
  return n <= externals_capacity ? s.externals[n] : s.overflow_entry;
}

// As the values stand now: the last line of a value wins, so a later line that puts a value
// right makes the entry usable again, and one that spoils it again is reported again.
void check_entry(RunState& s, int number) {
  ExternalUnpacker& e = entry(s, number);
  e.not_used = number > externals_capacity || e.program_name.size() > program_name_capacity ||
               e.arguments.size() > arguments_capacity ||
               e.search_pattern.size() > search_pattern_capacity;
  if (!e.not_used) e.reported = false;
}

void open_entry(RunState& s, std::string name) {
  ++s.external_count;
  if (s.external_count <= externals_capacity) {
    s.externals.resize(s.external_count + 1);
  } else {
    s.overflow_entry = ExternalUnpacker{};
    if (s.overflow_names.size() < config_message_limit) {
      s.overflow_names.push_back(name);
    } else {
      ++s.overflow_unnamed;
    }
  }
  entry(s, s.external_count).program_name = std::move(name);
}

void apply_piece(RunState& s, std::string_view piece) {
  if (piece.empty() || piece[0] == ';' || piece[0] == ' ' || piece[0] == '\n') return;
  bool changed = false;
  if (piece.find(key_arc_program) != std::string_view::npos) {
    open_entry(s, value_of(piece, false));
    changed = true;
  }
  ExternalUnpacker& current = entry(s, s.external_count);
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

// Where -F looks, in order: beside the program file; then where Linux users keep a program's
// settings, $XDG_CONFIG_HOME/kelvo (by default ~/.config/kelvo), then /etc/kelvo.
std::vector<std::string> configuration_paths(Environment& env) {
  std::vector<std::string> paths = {config_path_for(env.own_path())};
  auto absolute = [](const std::optional<std::string>& dir) {
    return dir && !dir->empty() && (*dir)[0] == '/';
  };
  std::optional<std::string> config = env.get("XDG_CONFIG_HOME");
  if (!absolute(config)) {
    std::optional<std::string> home = env.get("HOME");
    config = absolute(home) ? std::optional<std::string>(*home + "/.config") : std::nullopt;
  }
  if (config) paths.push_back(host_to_dos_path(*config + "/kelvo/KELVO.CFG"));
  paths.push_back(host_to_dos_path("/etc/kelvo/KELVO.CFG"));
  return paths;
}

}  // namespace

bool apply_configuration_bytes(RunState& s, ConfigurationPiece* piece, std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\x1a') return false;
    if (c == '\r') continue;
    piece->text += c;
    // A piece ends at its line feed or at the limit; one that the end of the file cuts short
    // is never handled.
    if (c == '\n' || piece->text.size() == piece_capacity) {
      apply_piece(s, piece->text);
      piece->text.clear();
    }
  }
  return true;
}

void apply_configuration_text(RunState& s, std::string_view file_bytes) {
  ConfigurationPiece piece;
  apply_configuration_bytes(s, &piece, file_bytes);
}

void report_unused_entries(Output& out, RunState& s) {
  int messages = 0;
  long long more = s.overflow_unnamed;
  auto report = [&](const std::string& name) {
    if (messages == config_message_limit) {
      ++more;
      return;
    }
    ++messages;
    print_error_message(out, "Kelvo: ERROR Config value too long, entry " +
                                 dos_printable_name(name) + " not used\n");
  };
  for (int i = 1; i <= std::min(s.external_count, externals_capacity); ++i) {
    ExternalUnpacker& e = s.externals[i];
    if (!e.not_used || e.reported) continue;
    e.reported = true;
    report(e.program_name);
  }
  for (const std::string& name : s.overflow_names) report(name);
  s.overflow_names.clear();
  s.overflow_unnamed = 0;
  if (more > 0) {
    print_error_message(out,
                        "Kelvo: ERROR " + std::to_string(more) + " more config entries not used\n");
  }
}

RunExit read_configuration(Platform& host, RunState& s) {
  std::vector<std::pair<std::string, std::string>> tried;  // each path with what the host said
  std::string err;
  bool read_ok = false;
  for (const std::string& path : configuration_paths(host.environment)) {
    std::unique_ptr<DosFile> file = host.files.open_file(path, DosOpenMode::read, &err);
    if (!file) {
      tried.emplace_back(path, err);
      // Only where no file lies is the next place looked at: one there that cannot be read is
      // not passed over for another.
      if (err == os_error_text(ENOENT) || err == os_error_text(ENOTDIR)) continue;
      break;
    }
    // Read and handled a block at a time: a huge file costs no more memory than a small one.
    ConfigurationPiece piece;
    char buf[4096];
    size_t got = 0;
    while ((read_ok = file->read(buf, sizeof buf, &got, &err)) && got > 0) {
      if (!apply_configuration_bytes(s, &piece, std::string_view(buf, got))) break;
    }
    std::string close_err;
    file->close(&close_err);
    if (!read_ok) {
      report_system_error(host.output, err);
      tried.emplace_back(path, err);
    }
    break;
  }
  if (!read_ok) {
    print_error_message(host.output, "\nKelvo: ERROR  Cannot open config file!\n\n");
    for (const auto& [path, error] : tried) {
      std::string shown, ignored;
      if (!host.files.host_path(path, &shown, &ignored)) shown = path;
      host.output.write_error("Kelvo: tried " + dos_printable_name(shown) + ": " + error + "\n");
    }
    return 254;
  }
  report_unused_entries(host.output, s);
  return std::nullopt;
}
