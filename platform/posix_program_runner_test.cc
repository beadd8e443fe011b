// The command interpreter over the host: CD moves the process, programs are started as
// processes of their own and get host paths, redirections open real files, batch files run, and
// our own archivers start without waiting, their output held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/dos_path.h"
#include "platform/fake_platform.h"
#include "platform/posix_interrupts.h"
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

namespace {

// The host's environment, with the program's own file where a test puts it.
class ProgramBeside : public Environment {
 public:
  explicit ProgramBeside(std::string own) : own_(std::move(own)) {}
  std::optional<std::string> get(std::string_view name) override { return host_.get(name); }
  std::string own_path() override { return own_; }
  int online_processors() override { return 1; }

 private:
  std::string own_;
  PosixEnvironment host_{""};
};

// Standard output and the error stream into one file while it lives, as with 2>&1.
class StreamsToFile {
 public:
  explicit StreamsToFile(const fs::path& file) {
    std::fflush(stdout);
    out_ = dup(STDOUT_FILENO);
    err_ = dup(STDERR_FILENO);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StreamsToFile() {
    dup2(out_, STDOUT_FILENO);
    dup2(err_, STDERR_FILENO);
    close(out_);
    close(err_);
  }

 private:
  int out_, err_;
};

}  // namespace

// Commands of our own archivers start without waiting, each as if in its own directory, each
// writing into a screen of its own; the screens come out in the order they are released,
// whatever order the programs ended in, each stream's bytes in their order.
TEST_F(PosixInterpreter, ArchiversStartedAtOnceWriteIntoHeldScreens) {
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "A");
  fs::create_directories(dir / "B");
  write_file(dir / "bin" / "kelvo-archivers",
             "#!/bin/sh\necho \"out $1 $(pwd) $KELVO_WRITE_LIMIT\"\necho \"err $1\" >&2\n"
             "echo \"more $1\"\nexit $2\n",
             fs::perms(0755));
  fs::create_symlink("kelvo-archivers", dir / "bin" / "PKUNZIP.EXE");
  write_file(dir / "bin" / "LHA.EXE", "#!/bin/sh\nexit 0\n", fs::perms(0755));
  setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  ProgramBeside env(dos_dir + "\\bin\\kelvo");
  {
    StreamsToFile streams(dir / "screen.txt");
    PosixOutput output;
    PosixProgramRunner runner(posix.files);
    DosCommandInterpreter interpreter(posix.files, env, runner, output);
    interpreter.set_variable("KELVO_WRITE_LIMIT", "9");
    EXPECT_TRUE(interpreter.can_start("PKUNZIP one 3", dos_dir + "\\A"));
    for (const char* line : {"LHA E x", "PKUNZIP x > out.txt", "PKUNZIP SOMEGA~1.ZIP", "COPY a b",
                             "bin\\PKUNZIP.EXE x", "NOSUCH"}) {
      EXPECT_FALSE(interpreter.can_start(line, dos_dir)) << line;
    }
    std::unique_ptr<HeldOutput> first = output.hold(), second = output.hold();
    ASSERT_TRUE(first && second);
    first->write("first\n");
    second->write("second\n");
    int status = 0;
    int one = interpreter.start("PKUNZIP one 3", dos_dir + "\\A", first.get(), {}, &status);
    int two = interpreter.start("PKUNZIP two 0", dos_dir + "\\B", second.get(),
                                {{"KELVO_WRITE_LIMIT", std::nullopt}}, &status);
    ASSERT_GE(one, 0);
    ASSERT_GE(two, 0);
    std::map<int, int> ended;
    for (int i = 0; i < 2; ++i) {
      int job = interpreter.wait_any(&status);
      ended[job] = status;
    }
    EXPECT_EQ(interpreter.wait_any(&status), -1);
    EXPECT_EQ(ended, (std::map<int, int>{{one, 3}, {two, 0}}));
    output.write("before\n");
    second->release();
    first->release();
    output.flush();
  }
  EXPECT_EQ(read_file(dir / "screen.txt"), "before\nsecond\nout two " + (dir / "B").string() +
                                               " \nerr two\nmore two\nfirst\nout one " +
                                               (dir / "A").string() + " 9\nerr one\nmore one\n");
}

// Internal commands as if in a directory of their own: CD goes into a directory there by one
// plain name, COPY reads its names there; the process stays where it was.
TEST_F(PosixInterpreter, InternalCommandsInADirectoryOfTheirOwn) {
  fs::create_directories(dir / "A" / "B");
  write_file(dir / "A" / "X.TXT", "x");
  FakeOutput out;
  std::string place = dos_dir + "\\A";
  EXPECT_EQ(posix.interpreter.run_in("COPY X.TXT B > NUL", &place, out), 0);
  EXPECT_EQ(read_file(dir / "A" / "B" / "X.TXT"), "x");
  EXPECT_EQ(posix.interpreter.run_in("CD B", &place, out), 0);
  EXPECT_EQ(place, dos_dir + "\\A\\B");
  EXPECT_EQ(posix.interpreter.run_in("CD NONE", &place, out), 1);
  EXPECT_EQ(out.err, "Invalid directory NONE: No such file or directory\r\n");
  EXPECT_EQ(place, dos_dir + "\\A\\B");
  for (const char* line : {"CD ..", "CD A\\B", "MD X", "COPY X.TXT Y > OUT.TXT", "TOOL"}) {
    EXPECT_EQ(posix.interpreter.run_in(line, &place, out), -1) << line;
  }
  EXPECT_EQ(fs::current_path(), dir);
}

// SIGTERM (or SIGINT) reaches every program started without waiting, not only the last: each
// ends by it. In a child process of its own, as the handlers stay installed.
TEST_F(PosixInterpreter, AnInterruptReachesEveryProgramStarted) {
  write_file(dir / "SLOW.EXE", "#!/bin/sh\nexec sleep 30\n", fs::perms(0755));
  pid_t pid = fork();
  if (pid == 0) {
    install_interrupt_handlers();
    PosixDosFiles files;
    PosixProgramRunner runner(files);
    int started = 0, status = 0;
    for (int i = 0; i < 3; ++i) {
      ProgramRun run;
      run.program = dos_dir + "\\SLOW.EXE";
      std::string err;
      started += runner.start(run, &status, &err) >= 0 ? 1 : 0;
    }
    kill(getpid(), SIGTERM);
    int ended = 0;
    while (runner.wait_any(&status) >= 0) ended += status == 128 + SIGTERM ? 1 : 0;
    _exit(started == 3 && ended == 3 && runner.interrupted() ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
