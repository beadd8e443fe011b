#include "unpacker/commands.h"

int run_command(Platform& host, std::string_view command_line) {
  host.output.flush();
  return host.interpreter.run(command_line);
}
