// Fuzz target: a whole kelvocfg session fed through a pipe, as a redirected run gets it. Every
// input must end the program with 0 and leave KELVO.CFG as whole lines of bounded length.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "configure/menu.h"
#include "platform/console_posix.h"
#include "platform/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;  // what one pipe holds without a reader
  int in[2];
  if (pipe(in) != 0) std::abort();
  int out = open("/dev/null", O_WRONLY);
  if (out < 0) std::abort();
  if (size > 0 && write(in[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  close(in[1]);
  FakeDosFiles files;
  {
    PosixConsole console(in[0], out);
    CfgRun run{console, files};
    if (menu_loop(run) != 0) std::abort();
  }
  close(in[0]);
  close(out);
  std::string content;
  if (!files.file_content("KELVO.CFG", &content)) return 0;
  if (!content.empty() && !content.ends_with("\r\n")) std::abort();
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    // A key word, a blank and an answer of at most 79 characters.
    if (end - start > 12 + 79) std::abort();
    start = end + 2;
  }
  return 0;
}
