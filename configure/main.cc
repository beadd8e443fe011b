// kelvocfg: appends external unpackers, a virus scanner and comments to KELVO.CFG in the
// current directory. Command-line arguments are ignored; the exit code is always 0.
#include "configure/menu.h"
#include "platform/console_posix.h"
#include "platform/posix_platform.h"

int main() {
  PosixConsole console;
  PosixDosFiles files;
  CfgRun run{console, files};
  return menu_loop(run);
}
