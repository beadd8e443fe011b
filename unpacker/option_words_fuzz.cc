// Fuzz target: any option word applied to the settings, the configuration file present.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/fake_platform.h"
#include "unpacker/option_words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FakePlatform f;
  f.files.add_file("C:\\KELVO\\KELVO.CFG",
                   "ArcProgram: UNBOX.EXE\nUnpacking : x\nSearch Str: *.BOX\nVirusCheck: V.EXE\n");
  Platform host = f.platform();
  RunState s;
  for (const KindRow& row : built_in_kinds) s.tool_presence[row.kind] = true;
  std::string word(reinterpret_cast<const char*>(data), size);
  s.arguments = {word};
  RunExit e = parse_option_word(host, s, word);
  if (e && *e != 255) std::abort();
  if (s.exclusive_list.size() > exclusive_list_capacity) std::abort();
  if (s.remove_mode < 0 || s.remove_mode > 1) std::abort();
  if (s.move_archives && s.nested_enabled) std::abort();
  return 0;
}
