// Fuzzes the command-line splitter and runs each line, also as a batch file, through the
// interpreter over the in-memory platform.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/command_interpreter.h"
#include "platform/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  SplitCommand command;
  std::string err;
  bool ok = split_command(line, &command, &err);
  if (ok && line.find('|') != std::string::npos) std::abort();
  if (ok) {
    for (const std::string& word : command.words) {
      if (word.empty() || word.find_first_of(" \t\r\n<>|") != std::string::npos) std::abort();
    }
  }

  FakePlatform fake;
  fake.files.add_file("C:\\DL\\A.ZIP", "zip");
  fake.files.add_file("C:\\DL\\RO.ZIP", "zip", true);
  fake.files.add_directory("C:\\DL\\A");
  fake.files.add_file("C:\\BIN\\GO.BAT", line);
  fake.install_program("C:\\BIN\\PKUNZIP.EXE");
  fake.environment.variables["PATH"] = "/BIN";
  fake.files.change_directory("C:\\DL", &err);
  fake.interpreter.run(line);
  fake.interpreter.run("GO %1 A.ZIP");
  return 0;
}
