// Every deletion and every "done" rests on evidence: kelvo touches only what the run made, and
// the exit status and the list after the report say what it could not do.
#include "unpacker/test_support.h"

namespace {

using Commands = std::vector<std::string>;
using EvidenceTest = KelvoTest;

std::string not_unpacked(const std::string& name) {
  return C(12) + "Kelvo: ERROR " + name + " was not fully unpacked, packed file kept\n" + C(7);
}

std::string shortfalls(const std::string& lines) {
  return C(12) + "Kelvo: ERROR Not fully unpacked, skipped or kept:\n" + lines + C(7);
}

// An external unpacker's status 0 alone does not let its packed file go: it must have written
// something into the archive directory.
TEST_F(EvidenceTest, AnExternalUnpackerThatWroteNothingKeepsItsPackedFile) {
  install("UNZ.EXE");
  fake.files.add_file("C:\\KELVO\\KELVO.CFG", "ArcProgram: UNZ.EXE\nSearch Str: *.ZIP\n");
  fake.files.add_file("C:\\DL\\EMPTY.ZIP", "E");  // status 0, nothing written
  fake.files.add_file("C:\\DL\\FULL.ZIP", "F");
  archives["F"] = {{"F.TXT", "f"}};
  for (const char* option : {"-FR", "-FM"}) {
    fake.output.out.clear();
    EXPECT_EQ(run({option}), 1) << option;
    EXPECT_TRUE(exists("C:\\DL\\EMPTY.ZIP")) << option;
    EXPECT_FALSE(exists("C:\\DL\\EMPTY\\EMPTY.ZIP")) << option;
    EXPECT_NE(out().find(not_unpacked("EMPTY.ZIP")), std::string::npos) << option;
    EXPECT_NE(out().find(shortfalls("  EMPTY.ZIP: not fully unpacked, packed file kept\n")),
              std::string::npos)
        << option;
  }
  // FULL.ZIP went with -R; the second run (-M) found its directory with its file in it, and
  // wrote nothing new there, so it is not moved either.
  EXPECT_FALSE(exists("C:\\DL\\FULL.ZIP"));
  EXPECT_TRUE(exists("C:\\DL\\FULL\\F.TXT"));
}

// PROJ was there before, with the user's OLD.ZIP in it: the nested pass after PROJ.ZIP unpacks
// and deletes NEW.ZIP, which PROJ.ZIP held, and leaves OLD.ZIP alone. RD leaves the user's own
// empty A beside a broken A.ZIP.
TEST_F(EvidenceTest, TheNestedPassAndRdTouchOnlyWhatTheRunMade) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\PROJ\\OLD.ZIP", "OLD");
  fake.files.add_file("C:\\DL\\PROJ.ZIP", "P");
  fake.files.add_directory("C:\\DL\\A");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  archives["P"] = {{"NEW.ZIP", "N"}};
  archives["N"] = {{"N.TXT", "n"}};
  archives["OLD"] = {{"O.TXT", "o"}};
  results["A"] = 2;
  EXPECT_EQ(run({"-Z"}), 1);
  EXPECT_EQ(commands(), (Commands{"PKUNZIP C:\\DL\\A.ZIP  C:\\DL\\A\\ ",
                                  "PKUNZIP C:\\DL\\PROJ.ZIP  C:\\DL\\PROJ\\ ",
                                  "PKUNZIP C:\\DL\\PROJ\\NEW.ZIP  C:\\DL\\PROJ\\NEW\\ "}));
  EXPECT_EQ(fake.files.tree(),
            (Commands{"C:\\BIN\\", "C:\\BIN\\PKUNZIP.EXE", "C:\\DL\\", "C:\\DL\\A.ZIP",
                      "C:\\DL\\A\\", "C:\\DL\\PROJ.ZIP", "C:\\DL\\PROJ\\", "C:\\DL\\PROJ\\NEW\\",
                      "C:\\DL\\PROJ\\NEW\\N.TXT", "C:\\DL\\PROJ\\OLD.ZIP"}));
}

// A second run over what the first unpacked changes nothing and succeeds.
TEST_F(EvidenceTest, ASecondRunIsANoOpThatSucceeds) {
  fake.install_program("C:\\BIN\\PKUNZIP.EXE", [this](const ProgramRun& run, FakeDosFiles& files) {
    // As our archivers do: a member whose file is there with the same bytes is not written.
    std::string packed = host_to_dos_path(run.args[0]), target = host_to_dos_path(run.args[1]);
    std::string content, there;
    files.file_content(packed, &content);
    for (const auto& [member, data] : archives[content]) {
      if (!files.file_content(target + "\\" + member, &there))
        files.add_file(target + "\\" + member, data);
    }
    return 0;
  });
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  archives["A"] = {{"A.TXT", "a"}, {"IN.ZIP", "I"}};
  archives["I"] = {{"I.TXT", "i"}};
  EXPECT_EQ(run({"-Z"}), 0);
  std::vector<std::string> first = fake.files.tree();
  EXPECT_EQ(first, (Commands{"C:\\BIN\\", "C:\\BIN\\PKUNZIP.EXE", "C:\\DL\\", "C:\\DL\\A.ZIP",
                             "C:\\DL\\A\\", "C:\\DL\\A\\A.TXT", "C:\\DL\\A\\IN\\",
                             "C:\\DL\\A\\IN\\I.TXT"}));
  fake.output.out.clear();
  EXPECT_EQ(run({"-Z"}), 0) << out();
  EXPECT_EQ(fake.files.tree(), first);
}

// In the root directory the archive still gets a directory of its own, and commands carry the
// root's backslash.
TEST_F(EvidenceTest, TheRootDirectoryIsLikeAnyOther) {
  FakePlatform f;
  f.install_program("C:\\BIN\\PKUNZIP.EXE", [](const ProgramRun& run, FakeDosFiles& files) {
    files.add_file(host_to_dos_path(run.args[1]) + "\\A.TXT", "a");
    return 0;
  });
  f.environment.variables["PATH"] = "/BIN";
  f.files.add_file("C:\\A.ZIP", "A");
  Platform p = f.platform();
  EXPECT_EQ(run_kelvo(p, {"-Z"}), 0);
  EXPECT_EQ(f.interpreter.commands, (Commands{"PKUNZIP C:\\\\A.ZIP  C:\\\\A\\ "}));
  EXPECT_EQ(f.runner.runs[0].args, (Commands{"/A.ZIP", "/A/"}));
  EXPECT_TRUE(f.files.exists("C:\\A.ZIP"));
  EXPECT_TRUE(f.files.exists("C:\\A\\A.TXT"));
}

// An archive skipped at any level, and a -R or -M that could not act, each give exit 1 and a
// line with the host name; the list after the report names them all.
TEST_F(EvidenceTest, EveryShortfallIsNamedAndCounted) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\pkg 0998.zip", "P");
  results["P"] = 1;
  fake.files.add_file("C:\\DL\\R.ZIP", "R", /*read_only=*/true);
  fake.files.add_file("C:\\DL\\X.ZIP", "X");
  archives["X"] = {{"IN.ZIP", "I"}, {"IN", "a file in the way"}};
  EXPECT_EQ(run({"-ZR"}), 1);
  EXPECT_NE(out().find(not_unpacked("PKG099~1.ZIP (pkg 0998.zip)")), std::string::npos) << out();
  EXPECT_NE(out().find(C(12) + "Kelvo: ERROR Cannot use directory for IN.ZIP, skipped\n" + C(7)),
            std::string::npos);
  EXPECT_NE(out().find(C(12) + "Kelvo: ERROR Cannot delete file\n" + C(7)), std::string::npos);
  EXPECT_TRUE(
      out().ends_with("Archive removing requested and done\n"
                      "1 archive files were not fully unpacked; their packed files were "
                      "kept\n" +
                      shortfalls("  pkg 0998.zip: not fully unpacked, packed file kept\n"
                                 "  R.ZIP: the packed file could not be deleted\n"
                                 "  X/IN.ZIP: skipped, its directory cannot be used\n") +
                      C(7)))
      << out();
  EXPECT_TRUE(exists("C:\\DL\\pkg 0998.zip"));
  EXPECT_TRUE(exists("C:\\DL\\R.ZIP"));
  EXPECT_TRUE(exists("C:\\DL\\X\\IN.ZIP"));
}

// A scanner's status other than 0 is said after the report, and the run exits 1; the report
// lines stay as they are.
TEST_F(EvidenceTest, AScannerThatFoundSomethingCounts) {
  install("PKUNZIP.EXE");
  fake.install_program("C:\\BIN\\VCHECK.EXE", [](const ProgramRun&, FakeDosFiles&) { return 1; });
  fake.install_program("C:\\BIN\\SCAN.EXE", [](const ProgramRun&, FakeDosFiles&) { return 2; });
  fake.files.add_file("C:\\KELVO\\KELVO.CFG", "VirusCheck: VCHECK.EXE\n");
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  archives["A"] = {{"A.TXT", "a"}};
  EXPECT_EQ(run({"-ZFS"}), 1);
  EXPECT_TRUE(out().ends_with(
      "Virus scanner requested and used\n"
      "McAfee's ScanV requested and used\n" +
      C(12) + "Kelvo: ERROR The virus scanner exited with status 1 over A: a virus was found\n" +
      C(7) + C(12) +
      "Kelvo: ERROR SCAN.EXE exited with status 2 over /DL: not everything could be scanned\n" +
      C(7) + C(7)))
      << out();
}

// The bound counts what the nested pass writes, and our archivers get what remains of it; the
// top level's programs get no such variable, whatever the user's environment holds.
TEST_F(EvidenceTest, TheNestedBoundCountsOnlyNestedOutputAndIsPassedOn) {
  install("PKUNZIP.EXE");
  fake.environment.variables["KELVO_LIMITS"] = "bytes=40";
  fake.files.add_file("C:\\DL\\BIG.ZIP", "B");
  archives["B"] = {{"HUGE.BIN", std::string(100, 'x')}, {"IN.ZIP", "I"}};
  archives["I"] = {{"I.TXT", "0123456789"}, {"J.ZIP", "J"}};
  archives["J"] = {{"J.TXT", "j"}};
  EXPECT_EQ(run({"-Z"}), 0);
  ASSERT_EQ(fake.runner.runs.size(), 3u);
  EXPECT_EQ(fake.runner.runs[0].variables.at("KELVO_WRITE_LIMIT"), std::nullopt);
  EXPECT_EQ(fake.runner.runs[1].variables.at("KELVO_WRITE_LIMIT"), "40");
  EXPECT_EQ(fake.runner.runs[2].variables.at("KELVO_WRITE_LIMIT"), "29");  // 40 - 11
  EXPECT_TRUE(exists("C:\\DL\\BIG\\IN\\J\\J.TXT"));

  // Nothing nested at all with a bound of 0.
  fake.environment.variables["KELVO_LIMITS"] = "bytes=0";
  fake.files.add_file("C:\\DL\\B2.ZIP", "J");
  fake.runner.runs.clear();
  EXPECT_EQ(run({"-Z"}), 1);
  for (const ProgramRun& r : fake.runner.runs)
    EXPECT_EQ(r.variables.at("KELVO_WRITE_LIMIT"), std::nullopt);
  EXPECT_TRUE(exists("C:\\DL\\BIG\\IN.ZIP"));
  EXPECT_NE(out().find("  BIG/IN.ZIP: kept packed at the nested pass's bound\n"), std::string::npos)
      << out();
}

// An archiver of ours that stopped at the write limit (status 4) has reached the bound for the
// whole nested pass: the nested archives after it stay packed.
TEST_F(EvidenceTest, AnArchiverStoppedAtTheWriteLimitEndsTheNestedPass) {
  fake.install_program("C:\\BIN\\PKUNZIP.EXE", [](const ProgramRun& run, FakeDosFiles& files) {
    std::string packed = host_to_dos_path(run.args[0]), target = host_to_dos_path(run.args[1]);
    std::string content;
    files.file_content(packed, &content);
    if (content != "A") return 4;
    files.add_file(target + "\\IN1.ZIP", "1");
    files.add_file(target + "\\IN2.ZIP", "2");
    return 0;
  });
  fake.files.add_file("C:\\DL\\A.ZIP", "A");
  EXPECT_EQ(run({"-ZR"}), 1);
  ASSERT_EQ(fake.runner.runs.size(), 2u);
  EXPECT_TRUE(exists("C:\\DL\\A\\IN1.ZIP"));
  EXPECT_TRUE(exists("C:\\DL\\A\\IN2.ZIP"));
  EXPECT_FALSE(exists("C:\\DL\\A.ZIP"));
  EXPECT_NE(out().find("Kelvo: ERROR Nested archives past the limit are kept packed; "
                       "KELVO_LIMITS raises it\n"),
            std::string::npos)
      << out();
  EXPECT_NE(out().find("  A/IN1.ZIP: not fully unpacked, packed file kept\n"), std::string::npos)
      << out();
  EXPECT_NE(out().find("  A/IN2.ZIP: kept packed at the nested pass's bound\n"), std::string::npos)
      << out();
}

// An interrupt leaves no empty directory the run made; a failed archive's empty directories go.
TEST_F(EvidenceTest, NoEmptyDirectoryOfTheRunIsLeftBehind) {
  fake.install_program("C:\\BIN\\PKUNZIP.EXE", [this](const ProgramRun& run, FakeDosFiles& files) {
    std::string packed = host_to_dos_path(run.args[0]), target = host_to_dos_path(run.args[1]);
    std::string content;
    files.file_content(packed, &content);
    if (content == "A") files.add_file(target + "\\IN.ZIP", "I");
    if (content == "F") files.add_directory(target + "\\EMPTY\\DEEPER");
    if (content == "I") {
      files.add_directory(target + "\\PART");
      fake.runner.interrupt = true;
      return 130;
    }
    return content == "F" ? 2 : 0;
  });
  fake.files.add_file("C:\\DL\\F.ZIP", "F");
  fake.files.add_file("C:\\DL\\G.ZIP", "A");
  EXPECT_EQ(run({"-Z"}), 130);
  EXPECT_EQ(fake.files.tree(),
            (Commands{"C:\\BIN\\", "C:\\BIN\\PKUNZIP.EXE", "C:\\DL\\", "C:\\DL\\F.ZIP",
                      "C:\\DL\\G.ZIP", "C:\\DL\\G\\", "C:\\DL\\G\\IN.ZIP"}));
}

}  // namespace

namespace {

// The first bytes of volumes as their archivers write them.
std::string arj_volume(bool more, const std::string& tail) {
  return std::string("\x60\xEA\x22\x00\x1E\x0B\x01\x00", 8) + (more ? '\x04' : '\x00') +
         std::string("\x00\x02", 2) + tail;
}
std::string rar4_volume(const std::string& tail) {
  return std::string("Rar!\x1a\x07\x00\x00\x00\x73\x01\x00\x0d\x00", 14) + tail;
}
std::string rar5_volume(int number, const std::string& tail) {
  std::string head("Rar!\x1a\x07\x01\x00\x00\x00\x00\x00\x05\x01\x00", 15);
  head += number == 0 ? std::string("\x01", 1) : std::string("\x03", 1) + static_cast<char>(number);
  return head + tail;
}

// -R removes and -M moves every volume of a set unpacked whole, whatever program unpacks it; a
// later volume in the listing goes with its first, never on its own.
TEST_F(EvidenceTest, VolumeSetsAreRemovedAndMovedWhole) {
  install("ARJ.EXE");
  install("UNRAR.EXE");
  fake.files.add_file("C:\\KELVO\\KELVO.CFG",
                      "ArcProgram: UNRAR.EXE\nUnpacking : x\nSearch Str: *.RAR\n");
  fake.files.add_file("C:\\DL\\SET.ARJ", arj_volume(true, "set"));
  fake.files.add_file("C:\\DL\\SET.A01", arj_volume(true, "1"));
  fake.files.add_file("C:\\DL\\SET.A02", arj_volume(false, "2"));
  fake.files.add_file("C:\\DL\\SET.A04", "not of the set");
  fake.files.add_file("C:\\DL\\HALF.ARJ", arj_volume(true, "half"));  // HALF.A01 is missing
  fake.files.add_file("C:\\DL\\OLD.RAR", rar4_volume("old"));
  fake.files.add_file("C:\\DL\\OLD.R00", rar4_volume("0"));
  fake.files.add_file("C:\\DL\\OLD.R01", rar4_volume("1"));
  fake.files.add_file("C:\\DL\\NEW.part1.rar", rar5_volume(0, "new"));
  fake.files.add_file("C:\\DL\\NEW.part2.rar", rar5_volume(1, "2"));
  fake.files.add_file("C:\\DL\\NEW.part4.rar", rar5_volume(3, "not after part2"));
  archives[arj_volume(true, "set")] = {{"SET.TXT", "s"}};
  archives[arj_volume(true, "half")] = {{"HALF.TXT", "h"}};
  archives[rar4_volume("old")] = {{"OLD.TXT", "o"}};
  archives[rar5_volume(0, "new")] = {{"NEW.TXT", "n"}};
  EXPECT_EQ(run({"-FJR"}), 1);
  EXPECT_EQ(commands(),
            (Commands{"UNRAR.EXE x C:\\DL\\NEW.part1.rar  C:\\DL\\NEW.part1\\ ", "RD NEW.part1",
                      "UNRAR.EXE x C:\\DL\\NEW.part4.rar  C:\\DL\\NEW.part4\\ ", "RD NEW.part4",
                      "UNRAR.EXE x C:\\DL\\OLD.RAR  C:\\DL\\OLD\\ ", "RD OLD",
                      "ARJ E C:\\DL\\HALF.ARJ  C:\\DL\\HALF\\ ", "RD HALF",
                      "ARJ E C:\\DL\\SET.ARJ  C:\\DL\\SET\\ ", "RD SET"}));
  for (const char* gone : {"SET.ARJ", "SET.A01", "SET.A02", "OLD.RAR", "OLD.R00", "OLD.R01",
                           "NEW.part1.rar", "NEW.part2.rar"}) {
    EXPECT_FALSE(exists(std::string("C:\\DL\\") + gone)) << gone;
  }
  EXPECT_TRUE(exists("C:\\DL\\SET.A04"));
  EXPECT_TRUE(exists("C:\\DL\\HALF.ARJ"));
  EXPECT_NE(out().find(not_unpacked("HALF.ARJ")), std::string::npos);

  // Moving takes every volume into the archive directory.
  fake.files.add_file("C:\\DL\\M.ARJ", arj_volume(true, "m"));
  fake.files.add_file("C:\\DL\\M.A01", arj_volume(false, "m1"));
  archives[arj_volume(true, "m")] = {{"M.TXT", "m"}};
  EXPECT_EQ(run({"-JM"}), 1);  // HALF.ARJ is still kept
  EXPECT_FALSE(exists("C:\\DL\\M.ARJ"));
  EXPECT_FALSE(exists("C:\\DL\\M.A01"));
  EXPECT_TRUE(exists("C:\\DL\\M\\M.ARJ"));
  EXPECT_TRUE(exists("C:\\DL\\M\\M.A01"));
  EXPECT_TRUE(exists("C:\\DL\\M\\M.TXT"));
}

}  // namespace

namespace {

// Names equal but for case are three archives: the later ones are seen through short aliases,
// and each has a directory of its own, named after its host name.
TEST_F(EvidenceTest, NamesEqualButForCaseAreDifferentArchives) {
  install("PKUNZIP.EXE");
  fake.files.add_file("C:\\DL\\Game.zip", "1");
  fake.files.add_file("C:\\DL\\GAME.ZIP", "2");
  fake.files.add_file("C:\\DL\\game.Zip", "3");
  archives["1"] = {{"ONE.TXT", "1"}};
  archives["2"] = {{"TWO.TXT", "2"}};
  archives["3"] = {{"THREE.TXT", "3"}};
  EXPECT_EQ(run({"-ZR"}), 0) << out();
  EXPECT_EQ(commands(), (Commands{"PKUNZIP C:\\DL\\GAME.ZIP  C:\\DL\\GAME\\ ",
                                  "PKUNZIP C:\\DL\\GAME~1.ZIP  C:\\DL\\GAME~1\\ ",
                                  "PKUNZIP C:\\DL\\GAME~2.ZIP  C:\\DL\\GAME~2\\ "}));
  EXPECT_EQ(fake.files.tree(),
            (Commands{"C:\\BIN\\", "C:\\BIN\\PKUNZIP.EXE", "C:\\DL\\", "C:\\DL\\GAME\\",
                      "C:\\DL\\GAME\\TWO.TXT", "C:\\DL\\Game\\", "C:\\DL\\Game\\ONE.TXT",
                      "C:\\DL\\game\\", "C:\\DL\\game\\THREE.TXT"}));
  // A second run sees the same names and directories.
  fake.files.add_file("C:\\DL\\game.Zip", "3");
  fake.interpreter.commands.clear();
  EXPECT_EQ(run({"-Z"}), 0) << out();
  EXPECT_EQ(commands(), (Commands{"PKUNZIP C:\\DL\\GAME~2.ZIP  C:\\DL\\GAME~2\\ "}));
}

}  // namespace
