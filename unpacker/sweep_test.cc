#include "unpacker/sweep.h"

#include "unpacker/test_support.h"

namespace {

using Commands = std::vector<std::string>;
using SweepTest = KelvoTest;

std::string report_line(const std::string& out, const std::string& starts) {
  size_t at = out.find(starts);
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

TEST_F(SweepTest, BuiltInKindsInSweepOrderWithTheirTemplates) {
  install_all();
  for (const char* name : {"F.LZH", "E.ZOO", "D.PAK", "C.ARJ", "B.ARC", "A.ZIP"}) {
    fake.files.add_file(std::string("C:\\DL\\") + name, name);
  }
  EXPECT_EQ(run({"-XI"}), 0);
  EXPECT_EQ(
      commands(),
      (Commands{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ", "RD A", "PAK E C:\\DL\\B.ARC  C:\\DL\\B\\ ",
                "RD B", "ARJ E C:\\DL\\C.ARJ  C:\\DL\\C\\ ", "RD C",
                "PAK E C:\\DL\\D.PAK  C:\\DL\\D\\", "RD D", "COPY C:\\DL\\E.ZOO C:\\DL\\E > NUL",
                "CD E", "ZOO -extract E.ZOO ", "RD E", "LHA E C:\\DL\\F.LZH  C:\\DL\\F\\ ",
                "RD F"}));
  EXPECT_EQ(report_line(out(), "Filetypes"),
            "Filetypes found: *.ZIP *.ARC *.ARJ *.PAK *.ZOO *.LZH ");
}

TEST_F(SweepTest, ExclusiveListAndPkxarc) {
  install("PKXARC.COM");
  install("PAK.EXE");
  fake.files.add_file("C:\\DL\\B.ARC", "B");
  fake.files.add_file("C:\\DL\\D.PAK", "D");
  EXPECT_EQ(run({"-AP", "-IE(*.DOC^*.TXT)"}), 0);
  EXPECT_EQ(commands(), (Commands{"PAK E C:\\DL\\B.ARC  C:\\DL\\B\\ *.DOC *.TXT", "RD B",
                                  "PAK E C:\\DL\\D.PAK  C:\\DL\\D\\*.DOC *.TXT", "RD D"}));
  FakePlatform f;
  f.install_program("C:\\PKXARC.COM");
  f.files.add_file("C:\\B.ARC", "B");
  Platform p = f.platform();
  EXPECT_EQ(run_kelvo(p, {"-AI"}), 0);
  EXPECT_EQ(f.interpreter.commands, (Commands{"PKXARC C:\\\\B.ARC  C:\\\\B\\ ", "RD B"}));
}

TEST_F(SweepTest, ExternalEntriesComeFirstAndTakeAKindOver) {
  install("PKUNZIP.EXE");
  install("LHARC.EXE");
  install("UNZ.EXE");
  fake.files.add_file("C:\\KELVO\\KELVO.CFG",
                      "ArcProgram: LHARC.EXE\nUnpacking : E\nSearch Str: *.LZS\n"
                      "ArcProgram: UNZ.EXE\nUnpacking : \nSearch Str: *.zip\n");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.files.add_file("C:\\DL\\C.LZS", "C");
  archives["A"] = {{"X.ZIP", "X"}};  // the nested pass uses UNZ.EXE as well
  archives["X"] = {{"X.TXT", "x"}};
  EXPECT_EQ(run({"-ZF"}), 0);
  EXPECT_EQ(commands(), (Commands{"UNZ.EXE  C:\\DL\\A.ZIP  C:\\DL\\A\\ ",
                                  "UNZ.EXE  C:\\DL\\A\\X.ZIP  C:\\DL\\A\\X\\ ", "RD X", "RD A",
                                  "LHARC.EXE E C:\\DL\\C.LZS  C:\\DL\\C\\ ", "RD C"}));
  EXPECT_EQ(report_line(out(), "Filetypes"), "Filetypes found: *.zip *.LZS ");
  EXPECT_EQ(report_line(out(), "A total"), "A total of 3 archive files where processed.");
}

TEST_F(SweepTest, PatternThatDiffersTakesNothingOver) {
  install("PKUNZIP.EXE");
  install("UNZ.EXE");
  fake.files.add_file("C:\\KELVO\\KELVO.CFG", "ArcProgram: UNZ.EXE\nSearch Str: *.Z?P\n");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  archives["A"] = {{"A.TXT", "a"}};
  EXPECT_EQ(run({"-ZFI"}), 0);
  // The second time into the existing directory, which the second RD leaves alone: it was
  // there before.
  EXPECT_EQ(commands(), (Commands{"UNZ.EXE  C:\\DL\\A.ZIP  C:\\DL\\A\\ ", "RD A",
                                  "PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ "}));
  EXPECT_EQ(fake.output.err, "Kelvo: ERROR : Permission denied\n");
}

TEST_F(SweepTest, EntryWithAValueTooLongIsNeverSwept) {
  install("PKUNZIP.EXE");
  install("LONGPROGRAM.EXE");
  install("UNZ.EXE");
  fake.files.add_file("C:\\KELVO\\KELVO.CFG",
                      "ArcProgram: LONGPROGRAM.EXE\nSearch Str: *.ZIP\n"
                      "ArcProgram: UNZ.EXE\nUnpacking : 12345678901234567890\nSearch Str: *.ZIP\n");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  EXPECT_EQ(run({"-ZFI"}), 0);
  // Neither takes the Zip kind over.
  EXPECT_EQ(commands(), (Commands{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ", "RD A"}));
  const std::string msg = "Kelvo: ERROR Config value too long, entry ";
  EXPECT_NE(out().find(C(12) + msg + "LONGPROGRAM.EXE not used\n" + C(7) + C(12) + msg +
                       "UNZ.EXE not used\n" + C(7)),
            std::string::npos);
}

TEST_F(SweepTest, MissingExternalProgramIsReportedAtEveryLevel) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\KELVO\\KELVO.CFG", "ArcProgram: UNBOX\nSearch Str: *.BOX\n");
  fake.files.add_file("C:\\BIN\\UNBOX.EXE", "", false, true);
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  EXPECT_EQ(run({"-ZF"}), 0);
  const std::string msg = C(12) + "\nKelvo: ERROR: UNBOX not found in DOS Path!\n" + C(7);
  size_t first = out().find(msg);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out().find(msg, first + 1), std::string::npos);  // again in the nested pass
}

TEST_F(SweepTest, NestedArchivesAreUnpackedAndTheirPackedFilesDeleted) {
  install("PKUNZIP.EXE");
  install("ARJ.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  archives["A"] = {{"B.ZIP", "B"}};
  archives["B"] = {{"C.ARJ", "C"}};
  archives["C"] = {{"C.TXT", "c"}};
  EXPECT_EQ(run({"-ZJ"}), 0);
  EXPECT_EQ(
      commands(),
      (Commands{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ", "PKUNZIP C:\\DL\\A\\B.ZIP  C:\\DL\\A\\B\\ ",
                "ARJ E C:\\DL\\A\\B\\C.ARJ  C:\\DL\\A\\B\\C\\ ", "RD B", "RD A"}));
  EXPECT_TRUE(exists("C:\\DL\\A.ZIP"));
  EXPECT_FALSE(exists("C:\\DL\\A\\B.ZIP"));
  EXPECT_FALSE(exists("C:\\DL\\A\\B\\C.ARJ"));
  EXPECT_TRUE(exists("C:\\DL\\A\\B\\C\\C.TXT"));
  EXPECT_EQ(out().find("Remove requested"), std::string::npos);  // silent in a nested pass
  EXPECT_EQ(report_line(out(), "A total"), "A total of 3 archive files where processed.");
  EXPECT_EQ(report_line(out(), "Filetypes"), "Filetypes found: *.ZIP *.ARJ ");
  EXPECT_EQ(out().find("Archive removing"), std::string::npos);
}

TEST_F(SweepTest, EveryArchiveDirectoryGetsItsOwnNestedPass) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.files.add_file("C:\\DL\\B.ZIP", "B");
  archives["A"] = {{"X.ZIP", "X"}};
  archives["B"] = {{"Y.ZIP", "Y"}};
  EXPECT_EQ(run({"-Z"}), 0);
  EXPECT_EQ(commands(), (Commands{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ",
                                  "PKUNZIP C:\\DL\\A\\X.ZIP  C:\\DL\\A\\X\\ ", "RD X", "RD A",
                                  "PKUNZIP C:\\DL\\B.ZIP  C:\\DL\\B\\ ",
                                  "PKUNZIP C:\\DL\\B\\Y.ZIP  C:\\DL\\B\\Y\\ ", "RD Y", "RD B"}));
  EXPECT_FALSE(exists("C:\\DL\\A\\X.ZIP"));
  EXPECT_FALSE(exists("C:\\DL\\B\\Y.ZIP"));
}

// RD is not asked to remove a directory known to hold what was unpacked there, and the nested
// pass does not enter a directory where none of its patterns matches a file; what the user sees
// is the same. A directory the unpacking left empty, or whose only files the nested pass took
// out, still gets its RD.
TEST_F(SweepTest, AnRdThatMustFailIsNotAsked) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.files.add_file("C:\\DL\\E.ZIP", "E");
  fake.files.add_file("C:\\DL\\N.ZIP", "N");
  archives["A"] = {{"A.TXT", "a"}, {"SUB\\S.TXT", "s"}};
  archives["N"] = {{"IN.ZIP", "I"}};
  archives["I"] = {{"I.TXT", "i"}};
  int changes = 0;
  fake.files.fault_hook = [&](FakeFault fault) {
    changes += fault == FakeFault::chdir ? 1 : 0;
    return std::string();
  };
  EXPECT_EQ(run({"-Z"}), 0);
  EXPECT_EQ(commands(),
            (Commands{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ", "PKUNZIP C:\\DL\\E.ZIP  C:\\DL\\E\\ ",
                      "RD E", "PKUNZIP C:\\DL\\N.ZIP  C:\\DL\\N\\ ",
                      "PKUNZIP C:\\DL\\N\\IN.ZIP  C:\\DL\\N\\IN\\ ", "RD N"}));
  EXPECT_EQ(changes, 2);  // into N and back: A, E and N\IN hold nothing to unpack
  EXPECT_FALSE(exists("C:\\DL\\E"));
  EXPECT_TRUE(exists("C:\\DL\\N\\IN\\I.TXT"));
  // An archive whose RD is not asked ends in colour 0 all the same.
  EXPECT_NE(out().find("Unpacking A.ZIP\n" + C(6) + C(7) + C(7) + C(0) + banner()),
            std::string::npos);
}

TEST_F(SweepTest, ZooSequenceWorksOnACopy) {
  install("ZOO.EXE");
  fake.files.add_file("C:\\DL\\D.ZOO", "D");
  archives["D"] = {{"D.TXT", "d"}};
  EXPECT_EQ(run({"-OR"}), 0);
  EXPECT_EQ(commands(),
            (Commands{"COPY C:\\DL\\D.ZOO C:\\DL\\D > NUL", "CD D", "ZOO -extract D.ZOO "}));
  EXPECT_FALSE(exists("C:\\DL\\D\\D.ZOO"));
  EXPECT_FALSE(exists("C:\\DL\\D.ZOO"));
  EXPECT_TRUE(exists("C:\\DL\\D\\D.TXT"));
  size_t start = out().find(C(14) + "\rKelvo: Unpacking");
  ASSERT_NE(start, std::string::npos);
  // The copy is made before the message; colour 6 stays after a delete that worked.
  EXPECT_EQ(fake.interpreter.output_offsets[0], start);
  EXPECT_EQ(out().substr(start, out().find("\nKelvo Report") - start),
            C(14) + "\rKelvo: Unpacking D.ZOO\n" + C(6) + C(14) +
                "\rKelvo: Remove requested, deleting packed file...\n\n" + C(0) + C(7) + C(0) +
                C(14));
}

// Our own ZOO.EXE reads the copy as a second name of the packed file, and the copy's DEL, -R and
// -M still act on the right file; the commands are those of a copy. Any other ZOO gets a copy of
// its own, so what it writes to it leaves the packed file as it was, and so does a read-only
// packed file, whose copy must be deletable.
TEST(ZooSequence, SharesThePackedFileOnlyWithOurOwnZoo) {
  struct Case {
    const char* options;
    bool ours;
    bool read_only;
  } cases[] = {
      {"-O", false, false}, {"-OR", false, false}, {"-OM", false, false}, {"-O", true, false},
      {"-OR", true, false}, {"-OM", true, false},  {"-O", true, true},
  };
  std::map<std::string, Commands> commands_of_a_copy;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.ours ? " ours" : " another") +
                 (c.read_only ? " read-only" : ""));
    FakePlatform f;
    f.files.add_directory("C:\\DL");
    std::string err;
    ASSERT_TRUE(f.files.change_directory("C:\\DL", &err)) << err;
    f.dos_interpreter.set_start_directory("C:\\DL");
    f.environment.variables["PATH"] = "/BIN";
    f.files.add_file("C:\\DL\\D.ZOO", "D", c.read_only);
    bool shared = false;
    f.install_program("C:\\BIN\\ZOO.EXE", [&shared, &c](const ProgramRun&, FakeDosFiles& files) {
      FileIdentity packed, copy;
      std::string err;
      shared = files.file_identity("C:\\DL\\D.ZOO", &packed, &err) &&
               files.file_identity("D.ZOO", &copy, &err) && packed == copy;
      if (!c.ours) {
        std::unique_ptr<DosFile> archive = files.open_file("D.ZOO", DosOpenMode::append, &err);
        if (!archive || !archive->write("!", &err)) return 2;
      }
      files.add_file("D.TXT", "d");
      return 0;
    });
    if (c.ours) {
      f.files.add_file("C:\\KELVO\\kelvo-archivers", "", false, true);
      f.files.add_link("C:\\BIN\\ZOO.EXE", "C:\\KELVO\\kelvo-archivers");
    }
    Platform p = f.platform();
    EXPECT_EQ(run_kelvo(p, {c.options}), 0);
    EXPECT_EQ(shared, c.ours && !c.read_only);
    if (!c.ours) commands_of_a_copy[c.options] = f.interpreter.commands;
    EXPECT_EQ(f.interpreter.commands, commands_of_a_copy[c.options]);
    std::string content;
    bool moved = std::string(c.options) == "-OM";
    bool removed = std::string(c.options) == "-OR" || moved;
    EXPECT_EQ(f.files.file_content("C:\\DL\\D.ZOO", &content), !removed);
    if (!removed) {
      EXPECT_EQ(content, "D");
    }
    EXPECT_EQ(f.files.file_content("C:\\DL\\D\\D.ZOO", &content), moved);
    if (moved) {
      EXPECT_EQ(content, "D");
    }
    EXPECT_TRUE(f.files.exists("C:\\DL\\D\\D.TXT"));
  }
}

TEST_F(SweepTest, FailedUnpackingKeepsThePackedFile) {
  install("PKUNZIP.EXE");
  install("ZOO.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.files.add_file("C:\\DL\\B.ZIP", "B");
  fake.files.add_file("C:\\DL\\D.ZOO", "D");
  archives["B"] = {{"X.ZIP", "X"}};
  results["A"] = 1;
  results["D"] = 1;
  results["X"] = 2;
  EXPECT_EQ(run({"-ZOR"}), 1);
  EXPECT_TRUE(exists("C:\\DL\\A.ZIP"));
  EXPECT_FALSE(exists("C:\\DL\\B.ZIP"));
  EXPECT_TRUE(exists("C:\\DL\\B\\X.ZIP"));  // the nested pass keeps it as well
  EXPECT_TRUE(exists("C:\\DL\\D.ZOO"));
  EXPECT_FALSE(exists("C:\\DL\\D\\D.ZOO"));  // the copy goes all the same
  for (const char* name : {"A.ZIP", "X.ZIP", "D.ZOO"}) {
    EXPECT_NE(out().find(C(12) + "Kelvo: ERROR " + name +
                         " was not fully unpacked, packed file kept\n" + C(7)),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(report_line(out(), "A total"), "A total of 4 archive files where processed.");
  EXPECT_TRUE(
      out().ends_with("Archive removing requested and done\n"
                      "3 archive files were not fully unpacked; their packed files were "
                      "kept\n" +
                      C(12) +
                      "Kelvo: ERROR Not fully unpacked, skipped or kept:\n"
                      "  A.ZIP: not fully unpacked, packed file kept\n"
                      "  B/X.ZIP: not fully unpacked, packed file kept\n"
                      "  D.ZOO: not fully unpacked, packed file kept\n" +
                      C(7) + C(7)))
      << out();
}

TEST_F(SweepTest, MoveDeletesOnlyAfterACopyThatWorked) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.files.add_file("C:\\DL\\R.ZIP", "R", /*read_only=*/true);
  EXPECT_EQ(run({"-ZMR"}), 1);
  EXPECT_EQ(commands(),
            (Commands{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ", "COPY C:\\DL\\A.ZIP C:\\DL\\A > NUL",
                      "RD A", "PKUNZIP C:\\DL\\R.ZIP  C:\\DL\\R\\ ",
                      "COPY C:\\DL\\R.ZIP C:\\DL\\R > NUL", "RD R"}));
  EXPECT_FALSE(exists("C:\\DL\\A.ZIP"));
  EXPECT_TRUE(exists("C:\\DL\\A\\A.ZIP"));
  EXPECT_TRUE(exists("C:\\DL\\R.ZIP"));  // read-only: left in both places
  EXPECT_TRUE(exists("C:\\DL\\R\\R.ZIP"));
  EXPECT_NE(out().find(C(14) + "\rKelvo: Moving requested, moving packed file: R.ZIP\n\n" + C(0) +
                       C(12) + "Kelvo: ERROR Cannot delete file\n" + C(7)),
            std::string::npos);
  EXPECT_EQ(out().find("Remove requested"), std::string::npos);

  // A copy that fails leaves the packed file where it is.
  FakePlatform f;
  f.install_program("C:\\PKUNZIP.EXE");
  f.files.add_directory("C:\\A");
  f.files.add_file("C:\\A.ZIP", "A");
  f.files.set_disk_full(true);
  Platform p = f.platform();
  EXPECT_EQ(run_kelvo(p, {"-ZM"}), 1);
  EXPECT_TRUE(f.files.exists("C:\\A.ZIP"));
  EXPECT_NE(f.output.out.find(C(12) + "Kelvo: ERROR Cannot copy A.ZIP, packed file kept\n" + C(7)),
            std::string::npos);
}

TEST_F(SweepTest, ArchiveWhoseDirectoryCannotBeUsedIsSkipped) {
  install("PKUNZIP.EXE");
  install("UNZ.EXE");
  fake.files.add_file("C:\\KELVO\\KELVO.CFG", "ArcProgram: UNZ.EXE\nSearch Str: *.Z\n");
  fake.files.add_file("C:\\DL\\A", "a file in the way");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  fake.files.add_file("C:\\DL\\AB.Z", "AB");  // leaves no directory name
  EXPECT_EQ(run({"-ZRF"}), 1);
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(exists("C:\\DL\\A.ZIP"));
  EXPECT_TRUE(exists("C:\\DL\\AB.Z"));
  EXPECT_EQ(fake.output.err, "Kelvo: ERROR : Permission denied\n");
  EXPECT_NE(out().find(C(12) + "Kelvo: ERROR Cannot use directory for A.ZIP, skipped\n" + C(7)),
            std::string::npos);
  EXPECT_NE(out().find(C(12) + "Kelvo: ERROR Cannot use directory for AB.Z, skipped\n" + C(7)),
            std::string::npos);
  EXPECT_EQ(report_line(out(), "A total"), "A total of 0 archive files where processed.");

  FakePlatform f;
  f.install_program("C:\\PKUNZIP.EXE");
  f.files.add_file("C:\\A.ZIP", "A");
  f.files.set_disk_full(true);
  Platform p = f.platform();
  EXPECT_EQ(run_kelvo(p, {"-ZR"}), 1);
  EXPECT_EQ(f.output.err, "Kelvo: ERROR : No space left on device\n");
  EXPECT_TRUE(f.interpreter.commands.empty());
  EXPECT_TRUE(f.files.exists("C:\\A.ZIP"));
}

TEST_F(SweepTest, NestedPassThatCannotEnterDoesNothing) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  RunState s;
  s.selected_kinds[static_cast<int>(ArchiveKind::zip)] = true;
  s.remove_mode = 1;
  s.archive_directory = "GONE";
  EXPECT_FALSE(nested_pass(host, s));
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(exists("C:\\DL\\A.ZIP"));
  EXPECT_EQ(s.remove_mode, 1);
  std::string cwd, err;
  ASSERT_TRUE(fake.files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, "C:\\DL");
  EXPECT_EQ(fake.output.err, "Kelvo: ERROR : No such file or directory\n");
}

TEST_F(SweepTest, NamesTheViewCannotCarryAreSeenThroughTheirAliases) {
  install("PKUNZIP.EXE");
  install("ZOO.EXE");
  fake.files.add_file("C:\\DL\\Some Game (1).zip", "G");
  fake.files.add_file("C:\\DL\\x\x1by.zip", "X");
  fake.files.add_file("C:\\DL\\My Game.zoo", "Z");
  archives["G"] = {{"in side.zip", "N"}};
  archives["N"] = {{"n.txt", "n"}};
  archives["X"] = {{"x.txt", "x"}};
  archives["Z"] = {{"z.txt", "z"}};
  EXPECT_EQ(run({"-XR"}), 0);
  EXPECT_EQ(commands(),
            (Commands{"PKUNZIP C:\\DL\\SOMEGA~1.ZIP  C:\\DL\\SOMEGA~1\\ ",
                      "PKUNZIP C:\\DL\\SOMEGA~1\\INSIDE~1.ZIP  C:\\DL\\SOMEGA~1\\INSIDE~1\\ ",
                      "RD SOMEGA~1", "PKUNZIP C:\\DL\\XY~1.ZIP  C:\\DL\\XY~1\\ ",
                      "COPY C:\\DL\\MYGAME~1.ZOO C:\\DL\\MYGAME~1 > NUL", "CD MYGAME~1",
                      "ZOO -extract MYGAME~1.ZOO "}));
  // Each directory is named after its archive's host name; the packed files are gone.
  EXPECT_EQ(fake.files.tree(),
            (Commands{"C:\\BIN\\", "C:\\BIN\\PKUNZIP.EXE", "C:\\BIN\\ZOO.EXE", "C:\\DL\\",
                      "C:\\DL\\My Game\\", "C:\\DL\\My Game\\z.txt", "C:\\DL\\Some Game (1)\\",
                      "C:\\DL\\Some Game (1)\\in side\\", "C:\\DL\\Some Game (1)\\in side\\n.txt",
                      "C:\\DL\\x\x1by\\", "C:\\DL\\x\x1by\\x.txt"}));
  EXPECT_NE(out().find("Kelvo: Unpacking SOMEGA~1.ZIP\n"), std::string::npos);
  EXPECT_NE(out().find("Kelvo: Unpacking XY~1.ZIP\n"), std::string::npos);
  EXPECT_EQ(out().find('\x1b' + std::string("y")), std::string::npos);
  EXPECT_EQ(report_line(out(), "A total"), "A total of 4 archive files where processed.");
}

TEST_F(SweepTest, FoundListTakesOnlyWhatFits) {
  install("EXT.EXE");
  std::string config;
  for (int i = 1; i <= 12; ++i) {
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    config += "ArcProgram: EXT.EXE\nSearch Str: *.Q" + n + "\n";
    fake.files.add_file("C:\\DL\\X" + n + ".Q" + n, "x");
  }
  fake.files.add_file("C:\\KELVO\\KELVO.CFG", config);
  EXPECT_EQ(run({"-FI"}), 0);
  std::string line = report_line(out(), "Filetypes");
  EXPECT_EQ(line, "Filetypes found: *.Q12 *.Q11 *.Q10 *.Q09 *.Q08 *.Q07 *.Q06 *.Q05 *.Q04 *.Q03 ");
  EXPECT_EQ(report_line(out(), "A total"), "A total of 12 archive files where processed.");
}

TEST_F(SweepTest, VirusScannerRunsOverEachNewDirectory) {
  install("PKUNZIP.EXE");
  fake.install_program("C:\\BIN\\VCHECK.EXE");
  fake.files.add_file("C:\\KELVO\\KELVO.CFG", "VirusCheck: VCHECK.EXE /A\n");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  EXPECT_EQ(run({"-ZFI"}), 0);
  EXPECT_EQ(commands(),
            (Commands{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ", "VCHECK.EXE C:\\DL\\A\\*.*", "RD A"}));
  EXPECT_NE(out().find(C(7) + banner() + C(14) + "\nKelvo: Running virus scanner...\n\n" + C(15)),
            std::string::npos);
}

TEST_F(SweepTest, ScanVCommandInTheSweptDirectoryAndInTheRoot) {
  install("PKUNZIP.EXE");
  fake.install_program("C:\\BIN\\SCAN.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  EXPECT_EQ(run({"-ZIS"}), 0);
  EXPECT_EQ(commands().back(), "SCAN.EXE C:\\DL /SUB /NOMEM");
  EXPECT_NE(out().find(C(0) + banner() + C(15)), std::string::npos);

  FakePlatform f;
  f.install_program("C:\\PKUNZIP.EXE");
  f.install_program("C:\\SCAN.EXE");
  f.files.add_file("C:\\A.ZIP", "A");
  Platform p = f.platform();
  EXPECT_EQ(run_kelvo(p, {"-ZIS"}), 0);
  EXPECT_EQ(f.interpreter.commands,
            (Commands{"PKUNZIP C:\\\\A.ZIP  C:\\\\A\\ ", "RD A", "SCAN.EXE C:\\ /SUB /NOMEM"}));
}

TEST_F(SweepTest, ScanVMissingIsReportedAndTheReportFollows) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  EXPECT_EQ(run({"-ZIS"}), 0);
  EXPECT_EQ(commands().back(), "RD A");
  EXPECT_NE(out().find(banner() + C(12) +
                       "Kelvo: SCAN.EXE not found in current directory or in DOS path!\n\n" +
                       C(14) + "\nKelvo Report:\n"),
            std::string::npos);
  EXPECT_NE(out().find("McAfee's ScanV requested and used\n"), std::string::npos);
}

}  // namespace

namespace {

// An archive that holds itself: the nesting goes on until the archiver cannot write at the
// host's path limit, as deep as a path allows; every level fits on the stack.
TEST_F(SweepTest, NestingAsDeepAsThePathAllows) {
  fake.install_program("C:\\BIN\\PKUNZIP.EXE", [](const ProgramRun& run, FakeDosFiles& files) {
    std::string target = host_to_dos_path(run.args[1]) + "\\R.ZIP";
    if (target.size() > 4095) return 1;
    files.add_file(target, "R");
    return 0;
  });
  fake.files.add_file("C:\\DL\\R.ZIP", "R");
  EXPECT_EQ(run({"-Z"}), 1);
  const int levels = (4095 - static_cast<int>(std::string("C:\\DL\\R\\R.ZIP").size())) / 2 + 2;
  EXPECT_EQ(report_line(out(), "A total"),
            "A total of " + std::to_string(levels) + " archive files where processed.");
  EXPECT_EQ(report_line(out(), "1 archive"),
            "1 archive files were not fully unpacked; their packed files were kept");
  std::string cwd, err;
  ASSERT_TRUE(fake.files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, "C:\\DL");
}

}  // namespace
