// The installed archivers started by the command interpreter with the exact command lines the
// unpacker builds, DOS paths and all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/dos_path.h"
#include "platform/posix_platform.h"
#include "tests/support.h"

namespace {

class ArchiversThroughInterpreter : public ::testing::Test {
 protected:
  void SetUp() override {
    RunResult install =
        run_program({"cmake", "--install", KELVO_BINARY_DIR, "--prefix", dir_ / "P"});
    ASSERT_EQ(install.status, 0) << install.err;
    ASSERT_EQ(run_python(R"(
import os, zipfile
os.makedirs('DL', exist_ok=True)
with zipfile.ZipFile('DL/A.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('README.DOC', 'read me\r\n')
    z.writestr('NOTES.TXT', 'notes\r\n')
    z.writestr('SUB/PROG.EXE', 'MZ')
)",
                         dir_.path())
                  .status,
              0);
    dl_ = std::filesystem::canonical(dir_ / "DL").string();
    dos_dl_ = host_to_dos_path(dl_);
    write_file(dl_ + "/B.PAK", read_file(dl_ + "/A.ZIP"));
    write_file(dl_ + "/D.ZOO", read_file(dl_ + "/A.ZIP"));
    old_cwd_ = std::filesystem::current_path();
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    setenv("PATH", (dir_ / "P/bin:" + old_path_).c_str(), 1);
    ASSERT_EQ(run("CD " + dos_dl_), 0);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::current_path(old_cwd_);
  }
  int run(const std::string& line) { return posix_.interpreter.run(line); }

  TempDir dir_;
  std::string dl_, dos_dl_, old_path_;
  std::filesystem::path old_cwd_;
  PosixPlatform posix_{"archivers_interpreter_test"};
};

TEST_F(ArchiversThroughInterpreter, UnpackingCommandsOfTheUnpacker) {
  ASSERT_EQ(mkdir((dl_ + "/A").c_str(), 0755), 0);
  EXPECT_EQ(run("PKUNZIP " + dos_dl_ + "\\A.ZIP  " + dos_dl_ + "\\A\\ "), 0);
  EXPECT_EQ(list_tree(dl_ + "/A"),
            (std::vector<std::string>{"NOTES.TXT", "README.DOC", "SUB/", "SUB/PROG.EXE"}));
  EXPECT_EQ(run("PKUNZIP " + dos_dl_ + "\\A.ZIP  " + dos_dl_ + "\\A\\ "), 0);

  ASSERT_EQ(mkdir((dl_ + "/B").c_str(), 0755), 0);
  EXPECT_EQ(run("PAK E " + dos_dl_ + "\\B.PAK  " + dos_dl_ + "\\B\\*.DOC *.TXT"), 0);
  EXPECT_EQ(list_tree(dl_ + "/B"), (std::vector<std::string>{"NOTES.TXT", "README.DOC"}));

  ASSERT_EQ(mkdir((dl_ + "/D").c_str(), 0755), 0);
  EXPECT_EQ(run("COPY " + dos_dl_ + "\\D.ZOO " + dos_dl_ + "\\D > NUL"), 0);
  EXPECT_EQ(run("CD D"), 0);
  EXPECT_EQ(run("ZOO -extract D.ZOO *.DOC"), 0);
  EXPECT_EQ(run("CD.."), 0);
  EXPECT_EQ(list_tree(dl_ + "/D"), (std::vector<std::string>{"D.ZOO", "README.DOC"}));

  write_file(dl_ + "/A/NOTES.TXT", "edited");
  EXPECT_EQ(run("PKUNZIP " + dos_dl_ + "\\A.ZIP  " + dos_dl_ + "\\A\\ "), 1);
  EXPECT_EQ(read_file(dl_ + "/A/NOTES.TXT"), "edited");
}

TEST_F(ArchiversThroughInterpreter, ScanVLine) {
  std::string fake = dir_ / "fake";
  ASSERT_EQ(mkdir(fake.c_str(), 0755), 0);
  write_file(fake + "/clamscan", "#!/bin/sh\necho \"$@\" > " + dir_ / "scan.log" + "\n");
  chmod((fake + "/clamscan").c_str(), 0755);
  setenv("PATH", (dir_ / "P/bin:" + fake).c_str(), 1);
  EXPECT_EQ(run("SCAN.EXE " + dos_dl_ + " /SUB /NOMEM"), 0);
  EXPECT_EQ(read_file(dir_ / "scan.log"), "--recursive -- " + dl_ + "\n");
  setenv("PATH", (dir_ / "P/bin").c_str(), 1);
  EXPECT_EQ(run("SCAN.EXE " + dos_dl_ + " /SUB /NOMEM"), 2);
}

}  // namespace
