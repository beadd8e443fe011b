// The command interpreter over the host: CD moves the process, programs are started with
// posix_spawn and get host paths, redirections open real files, batch files run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "common/dos_path.h"
#include "platform/posix_platform.h"
#include "platform/posix_test_directory.h"
#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

struct PosixInterpreter : ::testing::Test {
  CurrentTempDirectory temp;
  const fs::path dir = temp.path();
  const std::string dos_dir = temp.dos_path();
  PosixPlatform posix{"posix_program_runner_test"};
  std::string old_path;

  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path = path ? path : "";
  }
  void TearDown() override { setenv("PATH", old_path.c_str(), 1); }
  int run(const std::string& line) { return posix.interpreter.run(line); }

  // A program on PATH as TOOL.EXE that records its arguments, one a line, and $CMDLINE.
  void install_tool(int status = 0) {
    fs::create_directory(dir / "bin");
    write_file(dir / "bin" / "TOOL.EXE",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$TOOL_LOG\"\n"
               "printf '%s' \"$CMDLINE\" > \"$TOOL_LOG.cmdline\"\nexit " +
                   std::to_string(status) + "\n",
               fs::perms(0755));
    setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    setenv("TOOL_LOG", (dir / "tool.log").c_str(), 1);
  }
};

}  // namespace

TEST_F(PosixInterpreter, CdChangesAndRestoresTheProcessDirectory) {
  fs::create_directory(dir / "sub");
  EXPECT_EQ(run("CD SUB"), 0);
  EXPECT_EQ(fs::current_path(), dir / "sub");
  EXPECT_EQ(run("CD.."), 0);
  EXPECT_EQ(fs::current_path(), dir);
  EXPECT_EQ(run("CD\\"), 0);
  EXPECT_EQ(fs::current_path(), "/");
  EXPECT_EQ(run("CD " + dos_dir), 0);
  EXPECT_EQ(fs::current_path(), dir);
  fs::create_directory(dir / "ELSEWHERE");
  fs::create_directory_symlink(dir / "ELSEWHERE", dir / "A");
  EXPECT_EQ(run("CD A"), 1);
  EXPECT_EQ(fs::current_path(), dir);
}

TEST_F(PosixInterpreter, ProgramsGetHostPathsUnchangedWordsAndTheDosLine) {
  install_tool(3);
  std::string line = "TOOL " + dos_dir + "\\A.ZIP c:\\ ;rm $(x) `id` *.DOC 'q' \"a";
  EXPECT_EQ(run(line), 3);
  EXPECT_EQ(read_file(dir / "tool.log"),
            dir.string() + "/A.ZIP\n/\n;rm\n$(x)\n`id`\n*.DOC\n'q'\n\"a\n");
  EXPECT_EQ(read_file(dir / "tool.log.cmdline"), line);
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(PosixInterpreter, AliasWordsReachProgramsAsHostPaths) {
  install_tool();
  fs::path downloads = dir / "My Downloads (2)";
  fs::create_directory(downloads);
  for (const char* name : {"Some Game (1).zip", "long name one.zip", "long name two.zip"}) {
    write_file(downloads / name, name);
  }
  ASSERT_EQ(run("CD MYDOWN~1"), 0);
  EXPECT_EQ(fs::current_path(), downloads);
  ASSERT_EQ(run("MD SOMEGA~1"), 0);
  EXPECT_TRUE(fs::is_directory(downloads / "Some Game (1)"));
  // Programs get host paths, blanks and all, one argument each; CMDLINE keeps the DOS form.
  std::string cwd = dos_dir + "\\MYDOWN~1";
  std::string line = "TOOL " + cwd + "\\SOMEGA~1.ZIP  " + cwd + "\\SOMEGA~1\\ LONGNA~2.ZIP X~1 *.~";
  EXPECT_EQ(run(line), 0);
  EXPECT_EQ(read_file(dir / "tool.log"), (downloads / "Some Game (1).zip").string() + "\n" +
                                             (downloads / "Some Game (1)").string() + "/\n" +
                                             (downloads / "long name two.zip").string() +
                                             "\nX~1\n*.~\n");
  EXPECT_EQ(read_file(dir / "tool.log.cmdline"), line);
}

TEST_F(PosixInterpreter, RedirectionsForPrograms) {
  fs::create_directory(dir / "bin");
  write_file(dir / "bin" / "CAT.EXE", "#!/bin/sh\nexec cat\n", fs::perms(0755));
  setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  write_file(dir / "in.txt", "hello\n");
  EXPECT_EQ(run("CAT < in.txt > out.txt"), 0);
  EXPECT_EQ(read_file(dir / "out.txt"), "hello\n");
  EXPECT_EQ(run("CAT <in.txt >>out.txt"), 0);
  EXPECT_EQ(read_file(dir / "out.txt"), "hello\nhello\n");
  EXPECT_EQ(run("CAT < in.txt > nul"), 0);
  EXPECT_EQ(run("CAT < none.txt"), 1);
  // A FIFO would hold the run until someone writes to it: it is refused at once.
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0644), 0);
  EXPECT_EQ(run("CAT < PIPE"), 1);
  EXPECT_EQ(run("CAT < in.txt > PIPE"), 1);
  write_file(dir / "RO.TXT", "keep", fs::perms(0444));
  EXPECT_EQ(run("CAT < in.txt > RO.TXT"), 1);
  EXPECT_EQ(read_file(dir / "RO.TXT"), "keep");
}

TEST_F(PosixInterpreter, NotExecutableMissingAndShellWords) {
  fs::create_directory(dir / "bin");
  write_file(dir / "bin" / "PLAIN.EXE", "#!/bin/sh\nexit 0\n", fs::perms(0644));
  write_file(dir / "bin" / "JUNK.EXE", "not a program\n", fs::perms(0755));
  setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  EXPECT_EQ(run(dos_dir + "\\bin\\PLAIN.EXE"), 126);
  EXPECT_EQ(run("JUNK"), 126);  // never handed to a shell when the kernel refuses it
  EXPECT_EQ(run("NOSUCHPROGRAM"), 127);
  EXPECT_EQ(run("TOOL ;rm"), 127);
  EXPECT_EQ(run("TOOL | rm x"), 1);
}

TEST_F(PosixInterpreter, BatchFileRunsWithParameters) {
  install_tool();
  fs::create_directory(dir / "X");
  write_file(dir / "bin" / "GO.BAT", "@echo off\r\nCD %1\r\nTOOL %0 %2\r\nCD..\r\n");
  EXPECT_EQ(run("GO X " + dos_dir + "\\X"), 0);
  EXPECT_EQ(fs::current_path(), dir);
  EXPECT_EQ(read_file(dir / "tool.log"), "GO\n" + (dir / "X").string() + "\n");
  EXPECT_EQ(read_file(dir / "tool.log.cmdline"), "TOOL GO " + dos_dir + "\\X");
}

TEST_F(PosixInterpreter, TheEnvironmentAndTheProgramsOwnPath) {
  install_tool();
  EXPECT_EQ(posix.environment.get("TOOL_LOG"), (dir / "tool.log").string());
  EXPECT_EQ(posix.environment.get("KELVO_NO_SUCH_VARIABLE"), std::nullopt);
  EXPECT_EQ(posix.environment.own_path(),
            host_to_dos_path(fs::read_symlink("/proc/self/exe").string()));
}
