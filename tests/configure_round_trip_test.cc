// Records written by kelvocfg are read by kelvo -F: kelvo is copied into a directory with the
// written KELVO.CFG beside it, and fake archivers on PATH log the commands they are started with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

const std::string kelvocfg = KELVOCFG_PATH;
const std::string kelvo = KELVO_PATH;

struct RoundTrip : ::testing::Test {
  TempDir root;
  fs::path program_dir = root / "prog";
  fs::path bin = root / "bin";
  fs::path work = root / "work";
  fs::path log = root / "log";

  void SetUp() override {
    fs::create_directories(program_dir);
    fs::create_directories(bin);
    fs::create_directories(work);
    fs::copy_file(kelvo, program_dir / "kelvo");
  }
  void configure(const std::string& keys) {
    RunResult r = run_program({kelvocfg}, program_dir, {}, keys, std::chrono::seconds(5));
    ASSERT_EQ(r.status, 0);
  }
  // A program on PATH that logs the command line it was started with.
  void fake_program(const std::string& name) {
    write_file(bin / name, "#!/bin/sh\nprintf '%s\\n' \"$CMDLINE\" >> " + log.string() + "\n",
               fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
  RunResult unpack(const std::string& options) {
    return run_program({(program_dir / "kelvo").string(), options}, work, {"PATH=" + bin.string()},
                       "", std::chrono::seconds(10));
  }
  std::string dos(const fs::path& path) {
    std::string text = "C:" + path.string();
    for (char& c : text) {
      if (c == '/') c = '\\';
    }
    return text;
  }
};

}  // namespace

TEST_F(RoundTrip, ExternalUnpackerAndVirusScannerAreUsed) {
  configure("1UNBOX.EXE\nx -y\n*.BOX\nk2VCHECK.EXE /A\nk3unpackers for the mailbox\nyk\x1b");
  fake_program("UNBOX.EXE");
  fake_program("VCHECK.EXE");
  std::ofstream(work / "FOO.BOX") << "packed";
  RunResult r = unpack("-F");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string w = dos(work);
  EXPECT_EQ(read_file(log), "UNBOX.EXE x -y " + w + "\\FOO.BOX  " + w + "\\FOO\\ \n" +
                                "VCHECK.EXE " + w + "\\FOO\\*.*\n");
  EXPECT_NE(r.out.find("Filetypes found: *.BOX "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Virus scanner requested and used"), std::string::npos) << r.out;
}

TEST_F(RoundTrip, TwoRecordsGiveTwoEntriesEachWithItsOwnProgram) {
  configure("1UNBOX.EXE\nx -y\n*.BOX\nk\x1b");
  configure("1UNPAK.EXE\n \n*.PAQ\nk\x1b");
  fake_program("UNBOX.EXE");
  fake_program("UNPAK.EXE");
  std::ofstream(work / "A.BOX") << "packed";
  std::ofstream(work / "B.PAQ") << "packed";
  RunResult r = unpack("-F");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string w = dos(work);
  // The last entry is swept first; its arguments are the one blank it was given.
  EXPECT_EQ(read_file(log), "UNPAK.EXE   " + w + "\\B.PAQ  " + w + "\\B\\ \n" + "UNBOX.EXE x -y " +
                                w + "\\A.BOX  " + w + "\\A\\ \n");
}

TEST_F(RoundTrip, RecordsBehindACtrlZAreNeverRead) {
  std::ofstream(program_dir / "KELVO.CFG", std::ios::binary) << "; edited\r\n\x1a";
  configure("1UNBOX.EXE\nx -y\n*.BOX\nk\x1b");
  EXPECT_EQ(read_file(program_dir / "KELVO.CFG"),
            "; edited\r\n\x1a;\r\n;  Archive program installed by Kelvo Configuration program\r\n"
            ";\r\nArcProgram: UNBOX.EXE\r\nUnpacking : x -y\r\nSearch Str: *.BOX\r\n");
  fake_program("UNBOX.EXE");
  std::ofstream(work / "FOO.BOX") << "packed";
  RunResult r = unpack("-F");
  EXPECT_EQ(r.status, 251) << r.out;
  EXPECT_FALSE(fs::exists(log));
}
