// The unpacker's tests against the in-memory DOS machine: C:\DL with the archivers in C:\BIN,
// fake archivers that unpack what the fixture says an archive holds.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/colour.h"
#include "common/dos_path.h"
#include "platform/fake_platform.h"
#include "unpacker/run.h"

inline std::string C(int n) { return colour_sequence(n); }

inline std::string banner() {
  return "\x1b[2J" + C(14) + "\nKelvo" + C(11) + " - Directory Unpacker Version 2.00    \n" + C(3) +
         "Copyright (C) the Kelvo authors. Free software.\n\n" + C(7);
}

// Detection's results with the archivers of these kinds found.
inline ToolPresence presence_of(std::initializer_list<ArchiveKind> kinds) {
  ToolPresence t;
  for (ArchiveKind k : kinds) t[k] = true;
  return t;
}
inline ToolPresence every_archiver() {
  ToolPresence t;
  for (const KindRow& row : built_in_kinds) t[row.kind] = true;
  return t;
}

using Members = std::vector<std::pair<std::string, std::string>>;

// What a fake archiver takes from its words: the packed file, the first word naming a file, and
// the target, the first naming a directory (host form; empty for its current directory).
inline void archiver_arguments(const ProgramRun& run, FakeDosFiles& files, std::string* packed,
                               std::string* target) {
  for (const std::string& a : run.args) {
    std::string dos = a.starts_with("/") ? host_to_dos_path(a) : a;
    if (packed->empty() && files.exists(dos) && !files.is_directory(dos)) {
      *packed = dos;
    } else if (target->empty() && a.starts_with("/") && files.is_directory(dos)) {
      *target = dos + "\\";
    }
  }
}

class KelvoTest : public ::testing::Test {
 protected:
  FakePlatform fake;
  Platform host = fake.platform();
  // What an archive holds, by the archive file's content.
  std::map<std::string, Members> archives;
  std::map<std::string, int> results;  // exit status of an archiver, by the archive's content

  KelvoTest() {
    fake.files.add_directory("C:\\BIN");
    fake.files.add_directory("C:\\DL");
    std::string err;
    EXPECT_TRUE(fake.files.change_directory("C:\\DL", &err)) << err;
    fake.dos_interpreter.set_start_directory("C:\\DL");
    fake.environment.variables["PATH"] = "/BIN";
  }

  // An archiver in C:\BIN that unpacks into the first word naming a directory (host form), else
  // into its current directory; the packed file is the first word naming an existing file.
  void install(const std::string& name) {
    fake.install_program("C:\\BIN\\" + name, [this](const ProgramRun& run, FakeDosFiles& files) {
      std::string packed, target;
      archiver_arguments(run, files, &packed, &target);
      std::string content;
      if (packed.empty() || !files.file_content(packed, &content)) return 2;
      for (const auto& [member, data] : archives[content]) files.add_file(target + member, data);
      auto r = results.find(content);
      return r == results.end() ? 0 : r->second;
    });
  }
  void install_all() {
    for (const char* n : {"PKUNZIP.EXE", "LHA.EXE", "ARJ.EXE", "PKXARC.EXE", "PAK.EXE", "ZOO.EXE"})
      install(n);
  }

  int run(std::vector<std::string> args) { return run_kelvo(host, args); }
  const std::string& out() { return fake.output.out; }
  const std::vector<std::string>& commands() { return fake.interpreter.commands; }
  bool exists(const std::string& path) { return fake.files.exists(path); }
};
