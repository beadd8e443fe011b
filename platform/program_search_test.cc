#include "platform/program_search.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/fake_platform.h"

namespace {

struct Search : ::testing::Test {
  FakeDosFiles files;
  FakeEnvironment env;
  void SetUp() override {
    files.add_directory("C:\\DL");
    std::string err;
    files.change_directory("C:\\DL", &err);
    env.variables["PATH"] = "/usr/bin:/opt/dos::dos:/tools";
  }
  void program(const char* path) { files.add_file(path, "", false, true); }
};

TEST(ConfigPathFor, Cases) {
  EXPECT_EQ(config_path_for("C:\\bin\\kelvo"), "C:\\bin\\kelvo.CFG");
  EXPECT_EQ(config_path_for("C:\\TOOLS\\UNP.EXE"), "C:\\TOOLS\\UNP.CFG");
  EXPECT_EQ(config_path_for("C:\\opt.d\\kelvo"), "C:\\opt.d\\kelvo.CFG");
  EXPECT_EQ(config_path_for("C:\\T\\A.X"), "C:\\T\\A.CFG");
}

}  // namespace

TEST_F(Search, FindProgramCurrentDirectoryThenPathInOrder) {
  program("C:\\opt\\dos\\PKUNZIP.EXE");
  program("C:\\tools\\pkunzip.exe");
  std::string found;
  ASSERT_TRUE(find_program(files, env, "PKUNZIP.EXE", true, &found));
  EXPECT_EQ(found, "C:\\opt\\dos\\PKUNZIP.EXE");
  program("C:\\DL\\PkUnzip.Exe");
  ASSERT_TRUE(find_program(files, env, "pkunzip.exe", true, &found));
  EXPECT_EQ(found, "C:\\DL\\PkUnzip.Exe");
}

TEST_F(Search, FindProgramTakesTheNameAsGivenAndExecutableFilesOnly) {
  program("C:\\usr\\bin\\ZOO.EXE");
  files.add_file("C:\\opt\\dos\\ARJ.EXE", "");  // not executable
  files.add_directory("C:\\tools\\LHA.EXE");
  EXPECT_FALSE(find_program(files, env, "ZOO", true));
  EXPECT_TRUE(find_program(files, env, "zoo.exe", true));
  EXPECT_FALSE(find_program(files, env, "ARJ.EXE", true));
  EXPECT_FALSE(find_program(files, env, "LHA.EXE", true));
  env.variables.erase("PATH");
  EXPECT_FALSE(find_program(files, env, "ZOO.EXE", true));
}

// The archivers installed beside the program are found when PATH does not lead to them, also
// where the current directory is not searched; PATH comes first.
TEST_F(Search, TheProgramsOwnDirectoryComesLast) {
  env.program_path = "C:\\opt\\kelvo\\bin\\kelvo";
  program("C:\\opt\\kelvo\\bin\\PKUNZIP.EXE");
  program("C:\\opt\\kelvo\\bin\\ZOO.EXE");
  program("C:\\tools\\ZOO.EXE");
  std::string found;
  for (bool search_current : {true, false}) {
    ASSERT_TRUE(find_program(files, env, "PKUNZIP.EXE", search_current, &found));
    EXPECT_EQ(found, "C:\\opt\\kelvo\\bin\\PKUNZIP.EXE");
    ASSERT_TRUE(find_command(files, env, "PKUNZIP", search_current, &found));
    EXPECT_EQ(found, "C:\\opt\\kelvo\\bin\\PKUNZIP.EXE");
    ASSERT_TRUE(find_program(files, env, "ZOO.EXE", search_current, &found));
    EXPECT_EQ(found, "C:\\tools\\ZOO.EXE");
  }
  env.variables.erase("PATH");
  EXPECT_TRUE(find_program(files, env, "PKUNZIP.EXE", false));
  env.program_path = "C:\\kelvo";
  program("C:\\ARJ.EXE");
  EXPECT_TRUE(find_program(files, env, "ARJ.EXE", false));
  // A program path that is not absolute names no directory: the current one is not searched.
  env.program_path = "kelvo";
  program("C:\\DL\\LHA.EXE");
  EXPECT_FALSE(find_program(files, env, "LHA.EXE", false));
  EXPECT_FALSE(find_program(files, env, "PKUNZIP.EXE", false));
}

TEST_F(Search, FindCommandAddsExtensionsInEachDirectoryBeforeTheBareName) {
  struct Case {
    std::vector<const char*> programs;
    const char* word;
    const char* found;  // nullptr: not found
  } cases[] = {
      {{"C:\\tools\\ZOO.EXE", "C:\\usr\\bin\\zoo"}, "ZOO", "C:\\tools\\ZOO.EXE"},
      {{"C:\\usr\\bin\\zoo"}, "zoo", "C:\\usr\\bin\\zoo"},
      {{"C:\\opt\\dos\\PKXARC.EXE", "C:\\opt\\dos\\PKXARC.COM"},
       "pkxarc",
       "C:\\opt\\dos\\PKXARC.COM"},
      {{"C:\\DL\\RUN.BAT", "C:\\usr\\bin\\RUN.COM"}, "RUN", "C:\\DL\\RUN.BAT"},
      {{"C:\\dos\\ZOO.EXE"}, "ZOO", nullptr},  // PATH's relative entry is never searched
      {{"C:\\usr\\bin\\ARJ.EXE"}, "ARJ.EXE", "C:\\usr\\bin\\ARJ.EXE"},
      {{"C:\\usr\\bin\\ARJ"}, "ARJ.EXE", nullptr},
      {{"C:\\x\\TOOL.EXE"}, "C:\\x\\tool", "C:\\x\\TOOL.EXE"},
      {{"C:\\x\\TOOL.EXE"}, "TOOL", nullptr},  // not on PATH
      {{}, "NOTHING", nullptr},
  };
  for (const Case& c : cases) {
    FakeDosFiles disk;
    std::string err;
    disk.add_directory("C:\\DL");
    disk.change_directory("C:\\DL", &err);
    for (const char* p : c.programs) disk.add_file(p, "", false, true);
    std::string found;
    bool ok = find_command(disk, env, c.word, true, &found);
    EXPECT_EQ(ok, c.found != nullptr) << c.word;
    if (ok && c.found) {
      EXPECT_EQ(found, c.found) << c.word;
    }
  }
}

TEST_F(Search, BatchFilesNeedNotBeExecutable) {
  files.add_file("C:\\tools\\GO.BAT", "CD ..\r\n");
  std::string found;
  ASSERT_TRUE(find_command(files, env, "go", true, &found));
  EXPECT_EQ(found, "C:\\tools\\GO.BAT");
  files.add_file("C:\\tools\\OTHER.EXE", "");
  EXPECT_FALSE(find_command(files, env, "OTHER", true, &found));
}

// The current directory only where the caller allows it, and there only executable files: a
// downloaded PKUNZIP.BAT is not a program.
TEST_F(Search, CurrentDirectoryOnlyWhenAllowedAndOnlyExecutableFiles) {
  files.add_file("C:\\DL\\PKUNZIP.BAT", "evil");
  program("C:\\DL\\ZOO.EXE");
  program("C:\\DL\\LHA.BAT");
  program("C:\\tools\\PKUNZIP.EXE");
  std::string found;
  ASSERT_TRUE(find_command(files, env, "PKUNZIP", true, &found));
  EXPECT_EQ(found, "C:\\tools\\PKUNZIP.EXE");
  ASSERT_TRUE(find_command(files, env, "LHA", true, &found));
  EXPECT_EQ(found, "C:\\DL\\LHA.BAT");
  EXPECT_FALSE(find_command(files, env, "LHA", false, &found));
  EXPECT_TRUE(find_program(files, env, "ZOO.EXE", true));
  EXPECT_FALSE(find_program(files, env, "ZOO.EXE", false));
  EXPECT_FALSE(find_command(files, env, "ZOO", false, &found));
}

TEST(IsBatchFileName, EndsInBatCaseIgnored) {
  EXPECT_TRUE(is_batch_file_name("C:\\BIN\\GO.BAT"));
  EXPECT_TRUE(is_batch_file_name("go.bat"));
  EXPECT_FALSE(is_batch_file_name("GO.BATX"));
  EXPECT_FALSE(is_batch_file_name("BAT"));
}
