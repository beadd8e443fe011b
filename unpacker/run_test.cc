#include "unpacker/run.h"

#include "unpacker/test_support.h"

namespace {

const std::string syntax_screen =
    C(15) + "Syntax: KELVO <[Filetype]...[Filetype]> [[option]... [option]]\n\n" + C(7) +
    "Filetype:  -X     All packed files\n"
    "           -Z     PKZip (.ZIP) files\n"
    "           -A     PKArc (.ARC) files\n"
    "           -L     LHArc (.LZH) files\n"
    "           -P     PAK   (.PAK) files\n"
    "           -J     ARJ   (.ARJ) files\n"
    "           -O     ZOO   (.ZOO) files\n"
    "Options:   -m     Move packed files to subdir\n"
    "           -r     Remove packed file after unpacking\n"
    "           -f     Read Configuration File\n"
    "           -i     Suppress unpacking of Included packed files.\n"
    "           -s     Scan all unpacked files with McAfee's ScanV.\n"
    "           -v     Suppress virus checking (to suppress use of an installed\n"
    "                  virus checker after the '-f' argument is entered).\n"
    "           -e     Exclusive unpack. Please read 'man kelvo' for details\n"
    "                  before using this option!\n" +
    C(7);

const std::string only_pkunzip_detection =
    C(14) + "Kelvo:" + C(10) + " Ready to process; .ZIP \n" + C(14) + "Kelvo:" + C(12) +
    " Cannot find; LHA.EXE ARJ.EXE PKXARC.??? PAK.EXE ZOO.EXE \n" + C(7);

const std::string none_detection =
    C(14) + "Kelvo:" + C(12) +
    " Cannot find; PKUNZIP.EXE LHA.EXE ARJ.EXE PKXARC.??? PAK.EXE ZOO.EXE \n" + C(7);

using RunTest = KelvoTest;

TEST_F(RunTest, TypicalRunUnpacksAndRemovesEveryZip) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.files.add_file("C:\\DL\\B.ZIP", "B");
  archives["A"] = {{"A.TXT", "a"}};
  archives["B"] = {{"B.TXT", "b"}};

  EXPECT_EQ(run({"-ZR"}), 0);

  auto archive = [](const std::string& name, bool first) {
    return (first ? "" : banner()) + C(14) + "\rKelvo: Unpacking " + name + ".ZIP\n" + C(6) + C(7) +
           C(14) + "\rKelvo: Remove requested, deleting packed file...\n\n" + C(0) + C(7) + C(0);
  };
  EXPECT_EQ(out(), banner() + only_pkunzip_detection + archive("A", true) + archive("B", false) +
                       C(14) + "\nKelvo Report:\n" + C(3) +
                       "A total of 2 archive files where processed.\n"
                       "Filetypes found: *.ZIP \n"
                       "Archive removing requested and done\n" +
                       C(7));
  // The directories hold what was unpacked, so no RD is asked to remove them; nothing is said.
  EXPECT_EQ(fake.output.err, "");
  EXPECT_EQ(commands(), (std::vector<std::string>{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ",
                                                  "PKUNZIP C:\\DL\\B.ZIP  C:\\DL\\B\\ "}));
  // Colour 6 is in force when the archiver runs.
  const auto& at = fake.interpreter.output_offsets;
  EXPECT_TRUE(out().substr(0, at[0]).ends_with(C(6)));
  EXPECT_EQ(fake.files.tree(), (std::vector<std::string>{
                                   "C:\\BIN\\", "C:\\BIN\\PKUNZIP.EXE", "C:\\DL\\", "C:\\DL\\A\\",
                                   "C:\\DL\\A\\A.TXT", "C:\\DL\\B\\", "C:\\DL\\B\\B.TXT"}));
  EXPECT_GE(fake.output.flushes, 3);
}

// Run by its path with its archivers beside it and nothing on PATH, kelvo finds them there, in
// the nested pass too.
TEST_F(RunTest, ArchiversBesideTheProgramAreFoundAfterPath) {
  install("PKUNZIP.EXE");
  fake.environment.variables.erase("PATH");
  fake.environment.program_path = "C:\\BIN\\kelvo";
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  archives["A"] = {{"A.TXT", "a"}, {"B.ZIP", "B"}};
  archives["B"] = {{"B.TXT", "b"}};
  EXPECT_EQ(run({"-Z"}), 0);
  EXPECT_TRUE(out().starts_with(banner() + only_pkunzip_detection)) << out();
  EXPECT_EQ(commands(), (std::vector<std::string>{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ",
                                                  "PKUNZIP C:\\DL\\A\\B.ZIP  C:\\DL\\A\\B\\ "}));
  ASSERT_EQ(fake.runner.runs.size(), 2u);
  for (const ProgramRun& r : fake.runner.runs) EXPECT_EQ(r.program, "C:\\BIN\\PKUNZIP.EXE");
  EXPECT_TRUE(exists("C:\\DL\\A\\B\\B.TXT"));
}

TEST_F(RunTest, SyntaxScreenExits) {
  struct Case {
    std::vector<std::string> args;
    bool kelvo_set;
    std::string detection;  // printed before the syntax screen
  };
  const Case cases[] = {
      {{}, false, ""},                           // empty command line, no KELVO
      {{"-Z?"}, false, only_pkunzip_detection},  // help letter in the word
      {{"-Zh"}, false, only_pkunzip_detection},
      {{"help", "-Z"}, false, only_pkunzip_detection},  // first argument begins with h
  };
  for (const Case& c : cases) {
    FakePlatform f;
    f.install_program("C:\\PKUNZIP.EXE");
    if (c.kelvo_set) f.environment.variables["KELVO"] = "-Z";
    Platform p = f.platform();
    EXPECT_EQ(run_kelvo(p, c.args), 255) << c.args.size();
    EXPECT_EQ(f.output.out, banner() + c.detection + syntax_screen);
    EXPECT_TRUE(f.interpreter.commands.empty());
  }
}

TEST_F(RunTest, NothingSelectedExits251) {
  const std::string refusal =
      C(12) + "Kelvo: No filetype options specified! Enter 'KELVO -?' for Help!\n" + C(7);
  struct Case {
    std::vector<std::string> args;
    const char* kelvo;  // nullptr: not set
  };
  const Case cases[] = {
      {{"Z", "R"}, "-Z"},  // no option word; KELVO ignored with arguments present
      {{"-J"}, nullptr},   // ARJ is absent
      {{}, ""},            // KELVO present but empty
      {{}, "ZR"},          // the first character is passed over: R only
      {{"-E(Z)"}, nullptr},
  };
  for (const Case& c : cases) {
    FakePlatform f;
    f.install_program("C:\\PKUNZIP.EXE");
    f.files.add_file("C:\\A.ZIP", "x");
    if (c.kelvo) f.environment.variables["KELVO"] = c.kelvo;
    Platform p = f.platform();
    EXPECT_EQ(run_kelvo(p, c.args), 251);
    EXPECT_EQ(f.output.out, banner() + only_pkunzip_detection + refusal);
    EXPECT_TRUE(f.interpreter.commands.empty());
  }
}

TEST_F(RunTest, KelvoVariableIsTheOptionWord) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.environment.variables["KELVO"] = "xZ R";  // one word, blanks and all
  EXPECT_EQ(run({}), 0);
  EXPECT_FALSE(exists("C:\\DL\\A.ZIP"));
  EXPECT_NE(out().find("Archive removing requested and done\n"), std::string::npos);
}

TEST_F(RunTest, NoFilesFoundExits251) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ARJ", "x");
  EXPECT_EQ(run({"-XS"}), 251);
  EXPECT_EQ(out(), banner() + only_pkunzip_detection + C(14) + "\nKelvo:" + C(12) +
                       " No files found!\n" + C(7));
  EXPECT_TRUE(commands().empty());
}

TEST_F(RunTest, UnreadableCurrentDirectoryExits250) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.files.set_current_directory_error("Permission denied");
  EXPECT_EQ(run({"-Z"}), 250);
  EXPECT_EQ(fake.output.err, "Kelvo: ERROR : Permission denied\n");
  EXPECT_TRUE(out().ends_with(C(7)));
  EXPECT_EQ(out().find("Report"), std::string::npos);
  EXPECT_TRUE(commands().empty());
}

TEST_F(RunTest, MissingConfigurationFileExits254) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  EXPECT_EQ(run({"-FZ"}), 254);
  EXPECT_EQ(out(), banner() + only_pkunzip_detection + C(12) +
                       "\nKelvo: ERROR  Cannot open config file!\n\n" + C(7));
  EXPECT_TRUE(commands().empty());
}

TEST_F(RunTest, MissingExternalProgramAloneStillReports) {
  fake.files.add_file("C:\\KELVO\\KELVO.CFG", "ArcProgram: UNBOX\nSearch Str: *.BOX\n");
  fake.files.add_file("C:\\DL\\A.BOX", "x");
  EXPECT_EQ(run({"-F"}), 0);
  EXPECT_EQ(out(), banner() + none_detection + C(12) +
                       "\nKelvo: ERROR: UNBOX not found in DOS Path!\n" + C(7) + C(14) +
                       "\nKelvo Report:\n" + C(3) +
                       "A total of 0 archive files where processed.\n"
                       "Filetypes found: \n" +
                       C(7));
}

TEST_F(RunTest, ReportLinesFollowTheOptions) {
  install("PKUNZIP.EXE");
  fake.install_program("C:\\BIN\\SCAN.EXE");
  fake.install_program("C:\\BIN\\VCHECK.EXE");
  fake.files.add_file("C:\\KELVO\\KELVO.CFG", "VirusCheck: VCHECK.EXE\n");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  EXPECT_EQ(run({"-ZMS", "-FR"}), 0);
  EXPECT_TRUE(out().ends_with(C(3) +
                              "A total of 1 archive files where processed.\n"
                              "Filetypes found: *.ZIP \n"
                              "Archive moving requested and done\n"
                              "Virus scanner requested and used\n"
                              "McAfee's ScanV requested and used\n" +
                              C(7)));
}

}  // namespace
