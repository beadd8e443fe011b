// What only the in-memory machine has: its fault hooks and its scripted programs. The contract
// it shares with the host's services is in dos_files_test.cc.
#include <gtest/gtest.h>

#include "platform/fake_platform.h"

namespace {

std::vector<std::string> v(std::initializer_list<const char*> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

}  // namespace

TEST(FakeDosFiles, AFullDiskFailsEveryWriteAndLeavesNoFile) {
  FakeDosFiles files;
  files.add_file("C:\\DL\\N.ZIP", "new");
  std::string err;
  auto out = files.open_file("C:\\DL\\LOG.TXT", DosOpenMode::append, &err);
  ASSERT_TRUE(out) << err;
  files.set_disk_full(true);
  EXPECT_FALSE(files.make_directory("C:\\DL\\NEW", &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_FALSE(files.copy_file("C:\\DL\\N.ZIP", "C:\\DL\\F.ZIP", &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_FALSE(files.open_file("C:\\DL\\OTHER.TXT", DosOpenMode::append, &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_FALSE(out->write("three", &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_EQ(files.tree(), v({"C:\\DL\\", "C:\\DL\\LOG.TXT", "C:\\DL\\N.ZIP"}));
  files.set_disk_full(false);
  EXPECT_TRUE(files.copy_file("C:\\DL\\N.ZIP", "C:\\DL\\F.ZIP", &err)) << err;
}

TEST(FakeDosFiles, FaultHookFailsTheOperationItNames) {
  FakeDosFiles files;
  files.add_directory("C:\\DL\\A");
  std::string err, cwd;
  files.set_current_directory_error("Input/output error");
  EXPECT_FALSE(files.current_directory(&cwd, &err));
  EXPECT_EQ(err, "Input/output error");
  EXPECT_TRUE(files.change_directory("C:\\DL", &err)) << err;
  files.set_current_directory_error("");
  ASSERT_TRUE(files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, "C:\\DL");

  files.fault_hook = [](FakeFault fault) {
    return fault == FakeFault::remove ? std::string("Read-only file system") : std::string();
  };
  EXPECT_FALSE(files.remove_directory("A", &err));
  EXPECT_EQ(err, "Read-only file system");
  EXPECT_TRUE(files.is_directory("A"));
  EXPECT_TRUE(files.change_directory("A", &err)) << err;
}

TEST(FakeProgramRunner, RunsScriptedProgramsAndRefusesOthers) {
  FakePlatform fake;
  fake.install_program("C:\\BIN\\PKUNZIP.EXE", [](const ProgramRun& run, FakeDosFiles& files) {
    files.add_file(run.args.at(1) + "README", "hi");
    return 3;
  });
  fake.files.add_file("C:\\BIN\\PLAIN.EXE", "");
  fake.files.add_directory("C:\\OUT");
  ProgramRun run;
  run.program = "c:\\bin\\pkunzip.exe";
  run.args = {"/DL/A.ZIP", "C:\\OUT\\"};
  std::string err;
  EXPECT_EQ(fake.runner.run(run, &err), 3);
  EXPECT_TRUE(fake.files.exists("C:\\OUT\\README"));
  run.program = "C:\\BIN\\PLAIN.EXE";
  EXPECT_EQ(fake.runner.run(run, &err), 126);
  EXPECT_EQ(err, "C:\\BIN\\PLAIN.EXE: Permission denied");
  fake.runner.fault_hook = [] { return std::string("Resource temporarily unavailable"); };
  run.program = "C:\\BIN\\PKUNZIP.EXE";
  EXPECT_EQ(fake.runner.run(run, &err), 126);
  EXPECT_EQ(err, "C:\\BIN\\PKUNZIP.EXE: Resource temporarily unavailable");
  ASSERT_EQ(fake.runner.runs.size(), 3u);
}
