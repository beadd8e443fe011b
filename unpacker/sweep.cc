#include "unpacker/sweep.h"

#include <algorithm>
#include <string>

#include "common/dos_path.h"
#include "platform/program_search.h"
#include "unpacker/console.h"
#include "unpacker/jobs.h"
#include "unpacker/unpack.h"

namespace {

// Finds the program of an external entry and lets it take over a built-in kind with the same
// pattern; gives whether its pattern is to be swept.
[[gnu::noinline]] bool external_ready(Platform& host, RunState& s, int number) {
  const ExternalUnpacker& e = s.externals[number];
  if (e.not_used) return false;
  if (!find_program(host.files, host.environment, e.program_name, s.nested_depth == 0)) {
    print_error_message(host.output, "\nKelvo: ERROR: " + dos_printable_name(e.program_name) +
                                         " not found in DOS Path!\n");
    return false;
  }
  for (const KindRow& row : built_in_kinds) {
    if (dos_names_equal(e.search_pattern, row.pattern)) set_kind_selected(s, row.kind, false);
  }
  s.current_pattern = e.search_pattern;
  return true;
}

}  // namespace

RunExit sweep_patterns(Platform& host, RunState& s) {
  // Entries past the table are never swept.
  for (int i = std::min(s.external_count, externals_capacity); i >= 1; --i) {
    if (!external_ready(host, s, i)) continue;
    if (RunExit x = unpack_pattern(host, s, ArchiveKind::external, i)) return x;
  }
  // In the directory the user started in, archives of the built-in kinds may go ahead.
  if (s.nested_depth == 0) begin_sweep_ahead(host, s);
  for (const KindRow& row : built_in_kinds) {
    if (!kind_selected(s, row.kind)) continue;
    s.current_pattern = row.pattern;
    if (RunExit x = unpack_pattern(host, s, row.kind, 0)) {
      return s.nested_depth == 0 ? end_sweep_ahead(host, s, x) : x;
    }
  }
  if (s.nested_depth == 0) return end_sweep_ahead(host, s, std::nullopt);
  return std::nullopt;
}

RunExit nested_pass(Platform& host, RunState& s) {
  std::string here;
  std::string err;
  if (!host.files.current_directory(&here, &err)) {
    return end_on_system_error(host.output, err);
  }
  // A directory that cannot be entered is left alone: sweeping the one we are in would unpack
  // and silently delete its archives.
  if (!host.files.change_directory(s.archive_directory, &err)) {
    report_system_error(host.output, err);
    return std::nullopt;
  }
  int saved_remove_mode = s.remove_mode;
  int saved_patterns_without_files = s.patterns_without_files;
  s.remove_mode = 2;
  ++s.nested_depth;
  RunExit x = sweep_patterns(host, s);
  --s.nested_depth;
  s.remove_mode = saved_remove_mode;
  s.patterns_without_files = saved_patterns_without_files;
  // Back by the path read on entry, also when the run stops: the unpacker must not go on, nor
  // clear up, in another directory.
  if (!host.files.change_directory(here, &err)) {
    return end_on_system_error(host.output, err);
  }
  return x;
}
