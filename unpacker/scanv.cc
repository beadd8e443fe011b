#include "unpacker/scanv.h"

#include <string>

#include "common/dos_path.h"
#include "platform/program_search.h"
#include "unpacker/commands.h"
#include "unpacker/console.h"

std::string scan_failure_line(std::string_view scanner, std::string_view directory, int status) {
  std::string meaning = status == 1                      ? "a virus was found"
                        : status == 126 || status == 127 ? "it could not be started"
                                                         : "not everything could be scanned";
  return "Kelvo: ERROR " + std::string(scanner) + " exited with status " + std::to_string(status) +
         " over " + std::string(directory) + ": " + meaning + "\n";
}

RunExit run_scanv(Platform& host, RunState& s) {
  Output& out = host.output;
  show_banner(out);
  if (!find_program(host.files, host.environment, "SCAN.EXE", true)) {
    set_colour(out, 12);
    out.write("Kelvo: SCAN.EXE not found in current directory or in DOS path!\n\n");
    return std::nullopt;
  }
  std::string path;
  std::string err;
  if (!host.files.current_directory(&path, &err)) {
    return end_on_system_error(out, err);
  }
  set_colour(out, 15);
  int status = run_command(host, "SCAN.EXE " + path + " /SUB /NOMEM");
  if (status != 0) {
    std::string host_path;
    if (!host.files.host_path(path, &host_path, &err)) host_path = path;
    s.scan_failures.push_back(scan_failure_line("SCAN.EXE", dos_printable_name(host_path), status));
  }
  return std::nullopt;
}
