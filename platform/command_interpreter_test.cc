#include "platform/command_interpreter.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"

namespace {

std::vector<std::string> v(std::initializer_list<const char*> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

struct Interpreter : ::testing::Test {
  FakePlatform fake;
  void SetUp() override {
    fake.files.add_directory("C:\\DL");
    fake.environment.variables["PATH"] = "/BIN";
    std::string err;
    fake.files.change_directory("C:\\DL", &err);
  }
  std::string cwd() {
    std::string path, err;
    fake.files.current_directory(&path, &err);
    return path;
  }
  int run(const char* line) { return fake.interpreter.run(line); }
};

}  // namespace

TEST(SplitCommand, WordsAndRedirections) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
    const char* input;
    const char* output;
    bool append;
    const char* rest;
  } cases[] = {
      {"PKUNZIP C:\\DL\\A.ZIP C:\\DL\\A\\", v({"PKUNZIP", "C:\\DL\\A.ZIP", "C:\\DL\\A\\"}), "", "",
       false, " C:\\DL\\A.ZIP C:\\DL\\A\\"},
      {"  ZOO\t-extract  D.ZOO ", v({"ZOO", "-extract", "D.ZOO"}), "", "", false,
       "\t-extract  D.ZOO "},
      {"COPY A B > NUL", v({"COPY", "A", "B"}), "", "NUL", false, " A B "},
      {"X >out.txt <in.txt", v({"X"}), "in.txt", "out.txt", false, "  "},
      {"X >>log Y", v({"X", "Y"}), "", "log", true, "  Y"},
      {"X>a>>b", v({"X"}), "", "b", true, ""},
      {"x>y.zip", v({"x"}), "", "y.zip", false, ""},
      {"CD A\r\nDEL *.ZIP\r\n", v({"CD", "A", "DEL", "*.ZIP"}), "", "", false, " A  DEL *.ZIP  "},
      {"A \"b c\" ;rm $(x)", v({"A", "\"b", "c\"", ";rm", "$(x)"}), "", "", false,
       " \"b c\" ;rm $(x)"},
      {"> F ECHO  two  blanks", v({"ECHO", "two", "blanks"}), "", "F", false, "  two  blanks"},
      {"", v({}), "", "", false, ""},
  };
  for (const Case& c : cases) {
    SplitCommand command;
    std::string err;
    ASSERT_TRUE(split_command(c.line, &command, &err)) << c.line << ": " << err;
    EXPECT_EQ(command.words, c.words) << c.line;
    EXPECT_EQ(command.input, c.input) << c.line;
    EXPECT_EQ(command.output, c.output) << c.line;
    EXPECT_EQ(command.append_output, c.append) << c.line;
    EXPECT_EQ(command.rest, c.rest) << c.line;
  }
}

TEST(SplitCommand, RefusesPipesAndMissingFiles) {
  struct Case {
    const char* line;
    const char* err;
  } cases[] = {
      {"TYPE A | MORE", "A pipe (|) cannot be used in a command"},
      {"A|B", "A pipe (|) cannot be used in a command"},
      {"A >", "Missing file name after >"},
      {"A >> ", "Missing file name after >>"},
      {"A < >x", "Missing file name after <"},
  };
  for (const Case& c : cases) {
    SplitCommand command;
    std::string err;
    EXPECT_FALSE(split_command(c.line, &command, &err)) << c.line;
    EXPECT_EQ(err, c.err) << c.line;
  }
}

TEST_F(Interpreter, CdChangesAndRestoresTheDirectory) {
  fake.files.add_directory("C:\\DL\\Sub");
  EXPECT_EQ(run("CD sub"), 0);
  EXPECT_EQ(cwd(), "C:\\DL\\Sub");
  EXPECT_EQ(run("CD.."), 0);
  EXPECT_EQ(cwd(), "C:\\DL");
  EXPECT_EQ(run("chdir C:\\DL\\SUB"), 0);
  EXPECT_EQ(run("CD\\"), 0);
  EXPECT_EQ(cwd(), "C:\\");
  EXPECT_EQ(run("CD"), 0);
  EXPECT_EQ(fake.output.out, "C:\\\r\n");
  EXPECT_EQ(run("CD NONE"), 1);
  EXPECT_EQ(run("CD D:\\"), 1);
  EXPECT_EQ(cwd(), "C:\\");
  EXPECT_EQ(fake.output.err,
            "Invalid directory NONE: No such file or directory\r\n"
            "Invalid directory D:\\: No such device\r\n");
}

TEST_F(Interpreter, MdRdDel) {
  EXPECT_EQ(run("MD A"), 0);
  EXPECT_TRUE(fake.files.is_directory("C:\\DL\\A"));
  EXPECT_EQ(run("mkdir a"), 1);
  EXPECT_EQ(fake.output.err, "Unable to create directory a: Permission denied\r\n");
  fake.files.add_file("C:\\DL\\A\\X.TXT", "x");
  fake.output.err.clear();
  // A directory that is not empty stays, quietly; RD's other failures are reported.
  EXPECT_EQ(run("RD A"), 1);
  EXPECT_EQ(fake.output.err, "");
  EXPECT_TRUE(fake.files.exists("C:\\DL\\A\\X.TXT"));
  EXPECT_EQ(run("RD A\\X.TXT"), 1);
  EXPECT_EQ(run("RD NONE"), 1);
  EXPECT_EQ(fake.output.err,
            "Unable to remove directory A\\X.TXT: Not a directory\r\n"
            "Unable to remove directory NONE: No such file or directory\r\n");
  fake.output.err.clear();
  EXPECT_EQ(run("DEL A\\X.TXT"), 0);
  EXPECT_EQ(run("RMDIR A"), 0);
  EXPECT_FALSE(fake.files.exists("C:\\DL\\A"));

  fake.files.add_file("C:\\DL\\RO.ZIP", "x", true);
  fake.files.add_file("C:\\DL\\B.ZIP", "x");
  fake.files.add_file("C:\\DL\\C.ZIP", "x");
  fake.files.add_file("C:\\DL\\KEEP.TXT", "x");
  fake.output.err.clear();
  EXPECT_EQ(run("ERASE C:\\DL\\*.ZIP"), 1);
  EXPECT_EQ(fake.output.err, "Unable to delete C:\\DL\\RO.ZIP: Permission denied\r\n");
  EXPECT_EQ(fake.files.tree(), v({"C:\\DL\\", "C:\\DL\\KEEP.TXT", "C:\\DL\\RO.ZIP"}));
  EXPECT_EQ(run("DEL *.ARJ"), 1);
  EXPECT_EQ(run("DEL"), 1);
  EXPECT_EQ(fake.output.out, "");
}

TEST_F(Interpreter, CopyIntoDirectoryWithOutputDiscarded) {
  fake.files.add_file("C:\\DL\\D.ZOO", "zoo");
  fake.files.add_directory("C:\\DL\\D");
  EXPECT_EQ(run("COPY C:\\DL\\D.ZOO C:\\DL\\D > NUL"), 0);
  std::string content;
  ASSERT_TRUE(fake.files.file_content("C:\\DL\\D\\D.ZOO", &content));
  EXPECT_EQ(content, "zoo");
  EXPECT_EQ(fake.output.out, "");
  EXPECT_EQ(run("COPY D.ZOO E.ZOO"), 0);
  EXPECT_EQ(fake.output.out, "        1 file(s) copied\r\n");
  EXPECT_EQ(run("COPY D.ZOO F.ZOO > COPY.LOG"), 0);
  ASSERT_TRUE(fake.files.file_content("C:\\DL\\COPY.LOG", &content));
  EXPECT_EQ(content, "        1 file(s) copied\r\n");
}

// A COPY that one later command reads before the caller deletes it shares the packed file's
// data only when that command starts our own archivers' program, with nothing redirected; every
// other COPY is a file of its own, and what is written to it leaves the source as it was.
TEST_F(Interpreter, CopyForAReaderIsASecondNameOnlyForOurOwnArchiver) {
  fake.files.add_file("C:\\KELVO\\kelvo-archivers", "", false, true);
  fake.files.add_link("C:\\BIN\\ZOO.EXE", "C:\\KELVO\\kelvo-archivers");
  fake.files.add_link("C:\\BIN\\PKUNZIP.EXE", "C:\\KELVO\\kelvo-archivers");
  fake.install_program("C:\\OTHER\\ZOO.EXE");
  fake.files.add_file("C:\\USER\\ZOO.BAT", "ECHO x\r\n");
  fake.files.add_file("C:\\DL\\D.ZOO", "zoo");
  fake.files.add_file("C:\\DL\\R.ZOO", "zoo", /*read_only=*/true);
  fake.files.add_directory("C:\\DL\\D");
  struct Case {
    const char* path;
    const char* packed;
    const char* reader;
    const char* directory;
    bool shared;
  } cases[] = {
      {"/BIN", "D.ZOO", "ZOO -extract D.ZOO ", "C:\\DL\\D", true},
      {"/BIN", "D.ZOO", "PKUNZIP D.ZOO", "C:\\DL\\D", true},  // the same program, another name
      {"/OTHER:/BIN", "D.ZOO", "ZOO -extract D.ZOO ", "C:\\DL\\D", false},
      {"/USER:/BIN", "D.ZOO", "ZOO -extract D.ZOO ", "C:\\DL\\D", false},
      {"/BIN", "D.ZOO", "ZOO -extract D.ZOO >D.ZOO", "C:\\DL\\D", false},
      {"/BIN", "D.ZOO", "ZOO -extract D.ZOO <X", "C:\\DL\\D", false},
      {"/BIN", "D.ZOO", "DEL D.ZOO", "C:\\DL\\D", false},
      {"/BIN", "D.ZOO", "NONE D.ZOO", "C:\\DL\\D", false},
      {"/BIN", "D.ZOO", "ZOO -extract D.ZOO ", "C:\\", false},  // the start directory
      {"/BIN", "R.ZOO", "ZOO -extract R.ZOO ", "C:\\DL\\D", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.packed + " " + c.reader + " in " + c.directory);
    fake.environment.variables["PATH"] = c.path;
    std::string copy = std::string("C:\\DL\\D\\") + c.packed, err;
    std::string line = std::string("COPY C:\\DL\\") + c.packed + " C:\\DL\\D > NUL";
    EXPECT_EQ(fake.interpreter.run_copy_for_reader(line, c.reader, c.directory), 0);
    EXPECT_EQ(fake.interpreter.commands.back(), line);
    FileIdentity packed, copied;
    ASSERT_TRUE(fake.files.file_identity(std::string("C:\\DL\\") + c.packed, &packed, &err));
    ASSERT_TRUE(fake.files.file_identity(copy, &copied, &err)) << err;
    EXPECT_EQ(copied == packed, c.shared);
    if (!c.shared) {
      std::unique_ptr<DosFile> file = fake.files.open_file(copy, DosOpenMode::append, &err);
      ASSERT_TRUE(file && file->write("!", &err) && file->close(&err)) << err;
    }
    ASSERT_TRUE(fake.files.delete_file(copy, &err)) << err;
    std::string content;
    ASSERT_TRUE(fake.files.file_content(std::string("C:\\DL\\") + c.packed, &content));
    EXPECT_EQ(content, "zoo");
  }
  // Any other COPY is a copy.
  fake.environment.variables["PATH"] = "/BIN";
  EXPECT_EQ(run("COPY C:\\DL\\D.ZOO C:\\DL\\D > NUL"), 0);
  FileIdentity packed, copied;
  std::string err;
  ASSERT_TRUE(fake.files.file_identity("C:\\DL\\D.ZOO", &packed, &err));
  ASSERT_TRUE(fake.files.file_identity("C:\\DL\\D\\D.ZOO", &copied, &err));
  EXPECT_NE(copied.inode, packed.inode);
}

TEST_F(Interpreter, CopyOntoAFullDiskFailsAndLeavesNoFile) {
  fake.files.add_file("C:\\DL\\D.ZOO", "zoo");
  fake.files.add_directory("C:\\DL\\D");
  fake.files.set_disk_full(true);
  EXPECT_EQ(run("COPY C:\\DL\\D.ZOO C:\\DL\\D > NUL"), 1);
  EXPECT_EQ(fake.output.err,
            "Unable to copy C:\\DL\\D.ZOO to C:\\DL\\D: No space left on device\r\n");
  EXPECT_EQ(fake.files.tree(), v({"C:\\DL\\", "C:\\DL\\D.ZOO", "C:\\DL\\D\\"}));
}

TEST_F(Interpreter, ProgramsGetHostPathsForDriveWordsAndTheLineInCmdline) {
  fake.install_program("C:\\BIN\\PKUNZIP.EXE", [](const ProgramRun&, FakeDosFiles&) { return 2; });
  EXPECT_EQ(run("PKUNZIP C:\\DL\\A.ZIP c:\\dl\\A\\ *.DOC ;rm $(x) -o >NUL"), 2);
  ASSERT_EQ(fake.runner.runs.size(), 1u);
  const ProgramRun& r = fake.runner.runs[0];
  EXPECT_EQ(r.program, "C:\\BIN\\PKUNZIP.EXE");
  EXPECT_EQ(r.args, v({"/DL/A.ZIP", "/DL/A/", "*.DOC", ";rm", "$(x)", "-o"}));
  EXPECT_EQ(r.command_line, "PKUNZIP C:\\DL\\A.ZIP c:\\dl\\A\\ *.DOC ;rm $(x) -o >NUL");
  EXPECT_EQ(r.output, "NUL");
  EXPECT_EQ(r.input, "");
}

TEST_F(Interpreter, MissingUnusableAndRefusedCommands) {
  EXPECT_EQ(run("NOSUCH A.ZIP"), 127);
  EXPECT_EQ(fake.output.err, "Bad command or file name\r\n");
  fake.output.err.clear();

  fake.files.add_file("C:\\BIN\\PLAIN.EXE", "");
  EXPECT_EQ(run("PLAIN"), 127);  // found only where the host can run it
  fake.output.err.clear();
  EXPECT_EQ(run("C:\\BIN\\PLAIN.EXE"), 126);
  EXPECT_EQ(fake.output.err, "C:\\BIN\\PLAIN.EXE: Permission denied\r\n");
  fake.output.err.clear();

  fake.install_program("C:\\BIN\\TOOL.EXE");
  EXPECT_EQ(run("TOOL D:\\X"), 1);
  EXPECT_EQ(fake.output.err, "D:\\X: No such device\r\n");
  fake.output.err.clear();
  EXPECT_EQ(run("TOOL A | TOOL B"), 1);
  EXPECT_EQ(fake.output.err, "A pipe (|) cannot be used in a command\r\n");
  EXPECT_EQ(fake.runner.runs.size(), 1u);  // only PLAIN was handed to the runner
  EXPECT_EQ(run(""), 0);
}

TEST_F(Interpreter, BatchFilesRunLineByLineWithParameters) {
  fake.install_program("C:\\BIN\\TOOL.EXE");
  fake.files.add_directory("C:\\DL\\X");
  fake.files.add_file(
      "C:\\BIN\\GO.BAT",
      "@ECHO OFF\r\nREM unpack one\r\n:top\r\nCD %1\r\nTOOL %0 %2 100%% %9\r\nCD..\r\n"
      "\x1aTOOL never\r\n");
  fake.install_program("C:\\BIN\\ECHO.EXE");  // ECHO is the interpreter's own, as on DOS
  EXPECT_EQ(run("go X C:\\DL\\A.ZIP"), 0);
  EXPECT_EQ(cwd(), "C:\\DL");
  ASSERT_EQ(fake.runner.runs.size(), 1u);
  EXPECT_EQ(fake.runner.runs[0].command_line, "TOOL go C:\\DL\\A.ZIP 100% ");
  EXPECT_EQ(fake.runner.runs[0].args, v({"go", "/DL/A.ZIP", "100%"}));
  EXPECT_EQ(fake.output.out, "");
  EXPECT_EQ(fake.output.flushes, 4);  // before each command of the batch file
}

// Batch files written for DOS: ECHO shows text, ECHO OFF stops showing the lines, "@" keeps
// one line from being shown.
TEST_F(Interpreter, EchoAndTheBatchLinesItShows) {
  fake.install_program("C:\\BIN\\TOOL.EXE");
  fake.files.add_file("C:\\BIN\\GO.BAT",
                      "ECHO hello  world\r\nTOOL %1\r\n@ECHO OFF\r\nTOOL quiet\r\nECHO.\r\n"
                      "ECHO\r\necho On\r\nECHO\r\n@ECHO.done > C:\\DL\\LOG.TXT\r\n"
                      "  @  ECHO %1 and %2 \r\nREM a note\r\n");
  EXPECT_EQ(run("GO A"), 0);
  EXPECT_EQ(fake.output.out,
            "\r\nC:\\DL>ECHO hello  world\r\nhello  world\r\n"
            "\r\nC:\\DL>TOOL A\r\n"
            "\r\n"
            "ECHO is off\r\n"
            "\r\nC:\\DL>ECHO\r\nECHO is on\r\n"
            "A and\r\n"
            "\r\nC:\\DL>REM a note\r\n");
  std::string content;
  ASSERT_TRUE(fake.files.file_content("C:\\DL\\LOG.TXT", &content));
  EXPECT_EQ(content, "done\r\n");
  ASSERT_EQ(fake.runner.runs.size(), 2u);
  EXPECT_EQ(fake.runner.runs[1].command_line, "TOOL quiet");
  EXPECT_EQ(fake.output.err, "");

  // Each command line starts with ECHO on; "@" before a command line is passed over.
  fake.files.add_file("C:\\BIN\\ONE.BAT", "TOOL one\r\n");
  fake.output.out.clear();
  EXPECT_EQ(run("@ECHO OFF"), 0);
  EXPECT_EQ(run("@ one"), 0);
  EXPECT_EQ(run("@@ECHO x"), 0);
  EXPECT_EQ(fake.output.out, "\r\nC:\\DL>TOOL one\r\nx\r\n");
  EXPECT_EQ(fake.runner.runs.back().command_line, "TOOL one");
  EXPECT_EQ(run("ECHO a | TOOL"), 1);
}

TEST_F(Interpreter, BatchFileNamedInABatchFileTakesOver) {
  fake.install_program("C:\\BIN\\TOOL.EXE");
  fake.files.add_file("C:\\BIN\\FIRST.BAT", "TOOL 1\r\nSECOND\r\nTOOL never\r\n");
  fake.files.add_file("C:\\BIN\\SECOND.BAT", "TOOL 2\r\n");
  EXPECT_EQ(run("FIRST"), 0);
  EXPECT_EQ(run("TOOL 3"), 0);
  ASSERT_EQ(fake.runner.runs.size(), 3u);
  EXPECT_EQ(fake.runner.runs[0].command_line, "TOOL 1");
  EXPECT_EQ(fake.runner.runs[1].command_line, "TOOL 2");
  EXPECT_EQ(fake.runner.runs[2].command_line, "TOOL 3");
}

TEST_F(Interpreter, BatchFileCallingItselfStops) {
  fake.files.add_file("C:\\BIN\\LOOP.BAT", "LOOP\r\n");
  EXPECT_EQ(run("LOOP"), 1);
  EXPECT_EQ(fake.output.err, "Batch files nested too deeply: C:\\BIN\\LOOP.BAT\r\n");
}

// 19 bytes that call themselves with the arguments doubled: the line stops at 8 KB, not at the
// end of memory.
TEST_F(Interpreter, BatchLineThatGrowsPast8KbEndsTheBatchFile) {
  fake.files.add_file("C:\\BIN\\GROW.BAT", "@GROW %1%1 %1%1%1\r\n");
  ASSERT_EQ(std::string("@GROW %1%1 %1%1%1\r\n").size(), 19u);
  EXPECT_EQ(run("GROW x"), 1);
  EXPECT_EQ(fake.output.err,
            "Batch line longer than 8 KB, batch file ended: C:\\BIN\\GROW.BAT\r\n");
}

// Programs of the current directory run only in the directory the user started in, and only
// when executable: not a downloaded PKUNZIP.BAT, nor anything in a directory the run made.
TEST_F(Interpreter, CurrentDirectoryProgramsOnlyWhereTheUserStarted) {
  fake.dos_interpreter.set_start_directory("C:\\DL");
  fake.install_program("C:\\BIN\\PKUNZIP.EXE");
  fake.install_program("C:\\DL\\TOOL.EXE");
  fake.install_program("C:\\DL\\X\\TOOL.EXE");
  fake.files.add_file("C:\\DL\\PKUNZIP.BAT", "TOOL evil\r\n");
  fake.files.add_file("C:\\DL\\X\\PKUNZIP.BAT", "TOOL evil\r\n", false, true);
  EXPECT_EQ(run("PKUNZIP A.ZIP"), 0);
  EXPECT_EQ(run("TOOL 1"), 0);
  EXPECT_EQ(run("CD X"), 0);
  EXPECT_EQ(run("PKUNZIP B.ZIP"), 0);
  EXPECT_EQ(run("TOOL 2"), 127);
  std::vector<std::string> programs;
  for (const ProgramRun& r : fake.runner.runs) programs.push_back(r.program + " " + r.command_line);
  EXPECT_EQ(programs, v({"C:\\BIN\\PKUNZIP.EXE PKUNZIP A.ZIP", "C:\\DL\\TOOL.EXE TOOL 1",
                         "C:\\BIN\\PKUNZIP.EXE PKUNZIP B.ZIP"}));
}

// A command word is looked up once a run, and again when a directory it was searched in changes.
TEST_F(Interpreter, CommandsAreLookedUpOnceUntilADirectoryChanges) {
  fake.dos_interpreter.set_start_directory("C:\\DL");
  fake.install_program("C:\\BIN\\PKUNZIP.EXE");
  int reads = 0;
  fake.files.fault_hook = [&](FakeFault fault) {
    reads += fault == FakeFault::read ? 1 : 0;
    return std::string();
  };
  EXPECT_EQ(run("PKUNZIP 1"), 0);
  EXPECT_GT(reads, 0);
  reads = 0;
  EXPECT_EQ(run("pkunzip 2"), 0);
  EXPECT_EQ(reads, 0);  // no listing of a directory at all
  fake.install_program("C:\\DL\\PKUNZIP.COM");
  EXPECT_EQ(run("PKUNZIP 3"), 0);
  EXPECT_EQ(run("DEL C:\\DL\\PKUNZIP.COM"), 0);
  EXPECT_EQ(run("PKUNZIP 4"), 0);
  fake.files.fault_hook = nullptr;
  std::vector<std::string> programs;
  for (const ProgramRun& r : fake.runner.runs) programs.push_back(r.program);
  EXPECT_EQ(programs, v({"C:\\BIN\\PKUNZIP.EXE", "C:\\BIN\\PKUNZIP.EXE", "C:\\DL\\PKUNZIP.COM",
                         "C:\\BIN\\PKUNZIP.EXE"}));
}

TEST_F(Interpreter, RecordingInterpreterKeepsEachLineAndTheOutputSoFar) {
  fake.output.write("banner");
  run("MD A");
  fake.output.write("more");
  run("CD A");
  EXPECT_EQ(fake.interpreter.commands, v({"MD A", "CD A"}));
  EXPECT_EQ(fake.interpreter.output_offsets, (std::vector<size_t>{6, 10}));
}
