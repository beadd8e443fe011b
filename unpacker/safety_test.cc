// What the unpacker does so that no packed file is lost: whole archives only, the same file only,
// honest exit codes and words that are never option letters.
#include "unpacker/limits.h"
#include "unpacker/test_support.h"

namespace {

using Commands = std::vector<std::string>;
using SafetyTest = KelvoTest;

const std::string kept_line =
    "1 archive files were not fully unpacked; their packed files were kept\n";

std::string not_unpacked(const std::string& name) {
  return C(12) + "Kelvo: ERROR " + name + " was not fully unpacked, packed file kept\n" + C(7);
}

TEST_F(SafetyTest, ExclusiveListKeepsThePackedFileWhenRemovingOrMoving) {
  install("PKUNZIP.EXE");
  archives["A"] = {{"README.TXT", "r"}};
  struct Case {
    std::vector<std::string> args;
    int code;
    bool kept_message;
  } cases[] = {
      {{"-ZR", "-E(readme.txt)"}, 1, true},
      {{"-ZM", "-E(readme.txt)"}, 1, true},
      {{"-ZI", "-E(readme.txt)"}, 0, false},  // nothing is deleted: nothing to keep
  };
  for (const Case& c : cases) {
    FakePlatform f;
    f.files.add_directory("C:\\BIN");
    f.files.add_file("C:\\DL\\A.ZIP", "A");
    f.install_program("C:\\BIN\\PKUNZIP.EXE");
    f.environment.variables["PATH"] = "/BIN";
    std::string err;
    ASSERT_TRUE(f.files.change_directory("C:\\DL", &err));
    Platform p = f.platform();
    EXPECT_EQ(run_kelvo(p, c.args), c.code) << c.args[0];
    EXPECT_TRUE(f.files.exists("C:\\DL\\A.ZIP")) << c.args[0];
    EXPECT_FALSE(f.files.exists("C:\\DL\\A\\A.ZIP")) << c.args[0];
    EXPECT_EQ(f.output.out.find(not_unpacked("A.ZIP")) != std::string::npos, c.kept_message);
    EXPECT_EQ(f.output.out.find(kept_line) != std::string::npos, c.kept_message);
  }
}

TEST_F(SafetyTest, MoveLeavesAPackedFileWhoseUnpackingFailedWhereItWas) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  results["A"] = 1;
  EXPECT_EQ(run({"-ZM"}), 1);
  EXPECT_EQ(commands(), (Commands{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ", "RD A"}));
  EXPECT_TRUE(exists("C:\\DL\\A.ZIP"));
  EXPECT_NE(out().find(not_unpacked("A.ZIP")), std::string::npos);
  EXPECT_EQ(out().find("Moving requested"), std::string::npos);
}

// A new download renamed over the packed file while it was unpacked is not deleted unread.
TEST_F(SafetyTest, APackedFileReplacedDuringUnpackingIsKept) {
  for (const char* option : {"-ZR", "-ZM"}) {
    FakePlatform f;
    f.files.add_file("C:\\DL\\A.ZIP", "A");
    f.install_program("C:\\BIN\\PKUNZIP.EXE", [](const ProgramRun&, FakeDosFiles& files) {
      files.add_file("C:\\DL\\A.ZIP", "A");  // the same bytes, another file
      return 0;
    });
    f.environment.variables["PATH"] = "/BIN";
    std::string err;
    ASSERT_TRUE(f.files.change_directory("C:\\DL", &err));
    Platform p = f.platform();
    EXPECT_EQ(run_kelvo(p, {option}), 1) << option;
    EXPECT_TRUE(f.files.exists("C:\\DL\\A.ZIP")) << option;
    EXPECT_NE(f.output.out.find(not_unpacked("A.ZIP")), std::string::npos) << option;
  }
}

// An archive's own PKUNZIP.BAT never runs: the nested pass takes its programs from PATH alone.
TEST_F(SafetyTest, ABatchFileInAnArchiveNeverRuns) {
  install("PKUNZIP.EXE");
  fake.install_program("C:\\BIN\\TOOL.EXE");
  fake.files.add_file("C:\\DL\\X.ZIP", "X");
  archives["X"] = {{"PKUNZIP.BAT", "TOOL evil\r\n"}, {"INNER.ZIP", "I"}};
  archives["I"] = {{"README.TXT", "r"}};
  EXPECT_EQ(run({"-Z"}), 0);
  EXPECT_EQ(commands(), (Commands{"PKUNZIP C:\\DL\\X.ZIP  C:\\DL\\X\\ ",
                                  "PKUNZIP C:\\DL\\X\\INNER.ZIP  C:\\DL\\X\\INNER\\ "}));
  for (const ProgramRun& r : fake.runner.runs) EXPECT_EQ(r.program, "C:\\BIN\\PKUNZIP.EXE");
  EXPECT_TRUE(exists("C:\\DL\\X\\INNER\\README.TXT"));
}

// A sign in the exclusive list would redirect every unpack command: refused before any runs.
TEST_F(SafetyTest, AnExclusiveListThatWouldRedirectIsRefused) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.files.add_file("C:\\DL\\PRECIOUS.TXT", "keep");
  EXPECT_EQ(run({"-ZR", "-E(>PRECIOUS.TXT)"}), 255);
  EXPECT_TRUE(out().ends_with(
      C(12) + "Kelvo: ERROR Exclusive list >PRECIOUS.TXT may hold no <, > or |\n" + C(7)))
      << out();
  EXPECT_TRUE(commands().empty());
  std::string content;
  ASSERT_TRUE(fake.files.file_content("C:\\DL\\PRECIOUS.TXT", &content));
  EXPECT_EQ(content, "keep");
  EXPECT_TRUE(exists("C:\\DL\\A.ZIP"));
}

// On the command line or as the whole KELVO value alike: "--version" read as letters would
// unpack and remove the ZOO files and run ScanV.
TEST_F(SafetyTest, LongOptionsAreNeverOptionLetters) {
  install_all();
  install("SCAN.EXE");
  fake.files.add_file("C:\\DL\\A.ZOO", "A");
  archives["A"] = {{"A.TXT", "a"}};
  const std::string help = banner() + C(15) + "Syntax: KELVO";
  struct Case {
    std::string word;
    int code;
    std::string out;  // the whole output, or for --help how it begins
  } cases[] = {
      {"--version", 0, "Kelvo 2.00\n"},
      {"--help", 0, help},
      {"--frob", 255, banner() + C(12) + "Kelvo: ERROR Unknown option --frob\n" + C(7)},
      {"--version -ZR", 255,
       banner() + C(12) + "Kelvo: ERROR Unknown option --version -ZR\n" + C(7)},
  };
  for (const Case& c : cases) {
    for (bool from_variable : {false, true}) {
      SCOPED_TRACE(c.word + (from_variable ? " in KELVO" : " on the command line"));
      fake.output.out.clear();
      std::vector<std::string> args;
      if (from_variable) {
        fake.environment.variables["KELVO"] = c.word;
      } else {
        fake.environment.variables.erase("KELVO");
        args = {"-Z", c.word};
      }
      EXPECT_EQ(run(args), c.code);
      if (c.word == "--help") {
        EXPECT_TRUE(out().starts_with(c.out)) << out();
        EXPECT_TRUE(out().ends_with("before using this option!\n" + C(7))) << out();
      } else {
        EXPECT_EQ(out(), c.out);
      }
    }
  }
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(exists("C:\\DL\\A.ZOO"));
  // A value that only holds "--" further on is an option word as ever.
  fake.environment.variables["KELVO"] = "-O--";
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(exists("C:\\DL\\A\\A.TXT"));
}

}  // namespace

namespace {

// Ctrl-C during an archiver: that archive and the rest stay packed, the run stops with 130 and a
// terminal gets its colours back.
TEST_F(SafetyTest, AnInterruptStopsTheRunAndKeepsWhatIsNotDone) {
  fake.install_program("C:\\BIN\\PKUNZIP.EXE", [this](const ProgramRun&, FakeDosFiles&) {
    fake.runner.interrupt = true;
    return 130;
  });
  fake.output.terminal_output = true;
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.files.add_file("C:\\DL\\B.ZIP", "B");
  EXPECT_EQ(run({"-ZR"}), 130);
  EXPECT_EQ(commands(), (Commands{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ "}));
  EXPECT_TRUE(exists("C:\\DL\\A.ZIP"));
  EXPECT_TRUE(exists("C:\\DL\\B.ZIP"));
  EXPECT_TRUE(out().ends_with(not_unpacked("A.ZIP") + C(7) + "\x1b[0m")) << out();
  EXPECT_EQ(out().find("Report"), std::string::npos);
}

}  // namespace

namespace {

TEST(ParseLimits, Forms) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<unsigned long long> bytes;
    int archives;
  } cases[] = {
      {"", true, std::nullopt, 10000},
      {"archives=20000", true, std::nullopt, 20000},
      {"bytes=8G,archives=50", true, 8ULL << 30, 50},
      {"bytes=512k", true, 512ULL << 10, 10000},
      {"bytes=12", true, 12, 10000},
      {"bytes=0", true, 0, 10000},
      {"bytes=", false, std::nullopt, 10000},
      {"bytes=1T", false, std::nullopt, 10000},
      {"archives=5K", false, std::nullopt, 10000},
      {"bytes=99999999999999999999", false, std::nullopt, 10000},
      {"files=3", false, std::nullopt, 10000},
  };
  for (const Case& c : cases) {
    NestingLimits limits;
    std::string err;
    EXPECT_EQ(parse_limits(c.text, &limits, &err), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(limits.bytes, c.bytes) << c.text;
      EXPECT_EQ(limits.archives, c.archives) << c.text;
    } else {
      EXPECT_EQ(err, "Kelvo: ERROR Cannot read KELVO_LIMITS, write it as bytes=SIZE,archives=N\n");
    }
  }
}

// An archive that holds two of itself: the nested pass stops at the bound, says so once and in
// the report, and keeps every packed file it did not unpack.
TEST_F(SafetyTest, TheNestedPassStopsAtItsBound) {
  struct Case {
    std::string limits;
    int nested_unpacked;
  } cases[] = {{"KELVO_LIMITS=archives=5", 5},
               // 12 bytes a level; the top level's do not count.
               {"KELVO_LIMITS=bytes=40", 4}};
  for (const Case& c : cases) {
    FakePlatform f;
    f.files.add_file("C:\\DL\\B.ZIP", "bomb");
    f.install_program("C:\\BIN\\PKUNZIP.EXE", [](const ProgramRun& run, FakeDosFiles& files) {
      std::string target = host_to_dos_path(run.args[1]);
      files.add_file(target + "\\L.ZIP", "bomb");  // 4 bytes each, then the text
      files.add_file(target + "\\R.ZIP", "bomb");
      files.add_file(target + "\\T.TXT", "text");
      return 0;
    });
    f.environment.variables["PATH"] = "/BIN";
    size_t eq = c.limits.find('=');
    f.environment.variables["KELVO_LIMITS"] = c.limits.substr(eq + 1);
    std::string err;
    ASSERT_TRUE(f.files.change_directory("C:\\DL", &err));
    Platform p = f.platform();
    EXPECT_EQ(run_kelvo(p, {"-ZR"}), 1) << c.limits;
    EXPECT_EQ(static_cast<int>(f.runner.runs.size()), 1 + c.nested_unpacked) << c.limits;
    const std::string message = C(12) +
                                "Kelvo: ERROR Nested archives past the limit are kept packed; "
                                "KELVO_LIMITS raises it\n" +
                                C(7);
    size_t first = f.output.out.find(message);
    EXPECT_NE(first, std::string::npos) << c.limits;
    EXPECT_EQ(f.output.out.find(message, first + 1), std::string::npos) << c.limits;
    EXPECT_NE(f.output.out.find(" nested archive files past the limit were kept packed\n"),
              std::string::npos);
    // Every archive is still somewhere: unpacked ones gave their directory, the others stayed.
    int packed = 0;
    for (const std::string& entry : f.files.tree()) packed += entry.ends_with(".ZIP") ? 1 : 0;
    EXPECT_EQ(packed, 2 * (1 + c.nested_unpacked) - c.nested_unpacked) << c.limits;
  }
}

}  // namespace

namespace {

// A file the archive (or another run) put where the ZOO copy goes is never replaced, never
// unpacked in its place and never deleted.
TEST_F(SafetyTest, ZooCopyThatFindsItsNameTakenTouchesNothing) {
  install("ZOO.EXE");
  fake.files.add_file("C:\\DL\\D.ZOO", "D");
  fake.files.add_file("C:\\DL\\D\\D.ZOO", "someone else's");
  EXPECT_EQ(run({"-ORI"}), 1);
  // D was there before: no RD for it.
  EXPECT_EQ(commands(), (Commands{"COPY C:\\DL\\D.ZOO C:\\DL\\D > NUL"}));
  std::string content;
  ASSERT_TRUE(fake.files.file_content("C:\\DL\\D\\D.ZOO", &content));
  EXPECT_EQ(content, "someone else's");
  EXPECT_TRUE(exists("C:\\DL\\D.ZOO"));
  EXPECT_NE(out().find(not_unpacked("D.ZOO")), std::string::npos);
}

}  // namespace
