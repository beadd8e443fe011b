#include "unpacker/detection.h"

#include <string>

#include "platform/program_search.h"
#include "unpacker/console.h"

void detect_unpackers(Platform& host, RunState& s) {
  std::string ready = " Ready to process; ";
  std::string missing = " Cannot find; ";
  ToolPresence& t = s.tool_presence;
  bool any = false;
  bool all = true;
  for (const KindRow* row : kinds_by(&KindRow::detection_place)) {
    bool found = false;
    for (const char* program : row->programs) {
      if (program != nullptr && !found) {
        found = find_program(host.files, host.environment, program, true);
      }
    }
    t[row->kind] = found;
    any = any || found;
    all = all && found;
    if (!found) {
      missing += row->missing_token;
      continue;
    }
    // A kind this archiver also unpacks is ready through it when its own archiver is missing.
    for (const KindRow& shared : built_in_kinds) {
      if (shared.shared_command != nullptr && shared.shared_with == row->kind && !t[shared.kind]) {
        ready += shared.ready_token;
      }
    }
    ready += row->ready_token;
  }
  s.first_screen = true;

  Output& out = host.output;
  if (any) {
    set_colour(out, 14);
    out.write("Kelvo:");
    set_colour(out, 10);
    out.write(ready + "\n");
  }
  if (!all) {
    set_colour(out, 14);
    out.write("Kelvo:");
    set_colour(out, 12);
    out.write(missing + "\n");
  }
  set_colour(out, 7);
}
