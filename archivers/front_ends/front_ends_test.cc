#include "archivers/front_ends/front_ends.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archivers/front_ends/applets.h"
#include "tests/support.h"

namespace {

using Reader = bool (*)(const Args&, ExtractJob*, std::string*);

// The command lines the unpacker issues, as the command interpreter hands them over (drive
// words as host paths), and a few a user would type.
TEST(FrontEnds, ReadTheirCommandLines) {
  struct Case {
    Reader read;
    Args args;
    bool ok;
    std::string archive;
    std::string target;
    std::vector<std::string> filespecs;
    std::string err;
  } cases[] = {
      {read_pkunzip_line, {"/DL/A.ZIP", "/DL/A/"}, true, "/DL/A.ZIP", "/DL/A/", {}, ""},
      {read_pkunzip_line,
       {"/DL/A.ZIP", "/DL/A/", "*.DOC", "*.TXT"},
       true,
       "/DL/A.ZIP",
       "/DL/A/",
       {"*.DOC", "*.TXT"},
       ""},
      {read_pkunzip_line, {"C:\\DL\\A.ZIP", "C:\\DL\\A\\"}, true, "/DL/A.ZIP", "/DL/A", {}, ""},
      {read_pkunzip_line, {"-d", "A.ZIP", "SUB\\*.DOC"}, true, "A.ZIP", ".", {"SUB\\*.DOC"}, ""},
      {read_pkunzip_line, {"/DL/A.ZIP", "/tmp", "*.DOC"}, true, "/DL/A.ZIP", "/tmp", {"*.DOC"}, ""},
      {read_pkunzip_line, {"-x", "A.ZIP"}, false, "", ".", {}, "unknown option -x"},
      {read_pkunzip_line, {}, false, "", ".", {}, "no archive named"},
      {read_lha_line, {"E", "/DL/T.LZH", "/DL/T/"}, true, "/DL/T.LZH", "/DL/T/", {}, ""},
      {read_lha_line,
       {"x", "/DL/T.LZH", "/DL/T/", "*.DOC"},
       true,
       "/DL/T.LZH",
       "/DL/T/",
       {"*.DOC"},
       ""},
      {read_lha_line, {"Q", "/DL/T.LZH"}, false, "", ".", {}, "unknown command Q"},
      {read_arj_line, {"E", "/DL/R.ARJ", "/DL/R/"}, true, "/DL/R.ARJ", "/DL/R/", {}, ""},
      {read_arj_line, {}, false, "", ".", {}, "no command given"},
      {read_pkxarc_line, {"/DL/C.ARC", "/DL/C/"}, true, "/DL/C.ARC", "/DL/C/", {}, ""},
      {read_pak_line, {"E", "/DL/B.PAK", "/DL/B/"}, true, "/DL/B.PAK", "/DL/B/", {}, ""},
      {read_pak_line,
       {"E", "/DL/B.PAK", "/DL/B/*.DOC", "*.TXT"},
       true,
       "/DL/B.PAK",
       "/DL/B/",
       {"*.DOC", "*.TXT"},
       ""},
      {read_pak_line,
       {"E", "C:\\DL\\B.PAK", "C:\\DL\\B\\*.DOC"},
       true,
       "/DL/B.PAK",
       "/DL/B",
       {"*.DOC"},
       ""},
      {read_pak_line, {"E", "/DL/B.PAK", "/tmp"}, true, "/DL/B.PAK", "/tmp", {}, ""},
      {read_pak_line, {"E", "B.PAK", "*.DOC"}, true, "B.PAK", ".", {"*.DOC"}, ""},
      {read_zoo_line, {"-extract", "D.ZOO"}, true, "D.ZOO", ".", {}, ""},
      {read_zoo_line,
       {"-extract", "D.ZOO", "*.DOC", "*.TXT"},
       true,
       "D.ZOO",
       ".",
       {"*.DOC", "*.TXT"},
       ""},
      {read_zoo_line, {"x//", "D.ZOO"}, true, "D.ZOO", ".", {}, ""},
      {read_zoo_line, {"e", "D.ZOO"}, true, "D.ZOO", ".", {}, ""},
      {read_zoo_line, {"-lost", "D.ZOO"}, false, "", ".", {}, "unknown command -lost"},
      {read_zoo_line, {"-extract"}, false, "", ".", {}, "no archive named"},
  };
  for (const Case& c : cases) {
    ExtractJob job;
    std::string err;
    std::string line = c.args.empty() ? "" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(c.read(c.args, &job, &err), c.ok) << line;
    EXPECT_EQ(err, c.err) << line;
    if (!c.ok) continue;
    EXPECT_EQ(job.archive, c.archive) << line;
    EXPECT_EQ(job.target, c.target) << line;
    EXPECT_EQ(job.filespecs, c.filespecs) << line;
  }
}

// The words that list or test in place of extracting, front end by front end.
TEST(FrontEnds, ListAndTestWords) {
  struct Case {
    Reader read;
    Args args;
    JobAction action;
    std::vector<std::string> filespecs;
  } cases[] = {
      {read_pkunzip_line, {"-v", "A.ZIP"}, JobAction::list, {}},
      {read_pkunzip_line, {"-t", "A.ZIP", "*.DOC"}, JobAction::test, {"*.DOC"}},
      {read_pkunzip_line, {"-d", "A.ZIP"}, JobAction::extract, {}},
      {read_lha_line, {"l", "T.LZH"}, JobAction::list, {}},
      {read_lha_line, {"V", "T.LZH"}, JobAction::list, {}},
      {read_lha_line, {"t", "T.LZH"}, JobAction::test, {}},
      {read_arj_line, {"L", "R.ARJ"}, JobAction::list, {}},
      {read_arj_line, {"T", "R.ARJ", "*.TXT"}, JobAction::test, {"*.TXT"}},
      {read_arj_line, {"x", "R.ARJ"}, JobAction::extract, {}},
      {read_pkxarc_line, {"-v", "C.ARC"}, JobAction::list, {}},
      {read_pkxarc_line, {"-t", "C.ARC"}, JobAction::test, {}},
      {read_pak_line, {"v", "B.PAK"}, JobAction::list, {}},
      {read_pak_line, {"t", "B.PAK"}, JobAction::test, {}},
      {read_zoo_line, {"-list", "D.ZOO"}, JobAction::list, {}},
      {read_zoo_line, {"-l", "D.ZOO"}, JobAction::list, {}},
      {read_zoo_line, {"v", "D.ZOO", "*.DOC"}, JobAction::list, {"*.DOC"}},
      {read_zoo_line, {"-test", "D.ZOO"}, JobAction::test, {}},
      {read_zoo_line, {"-extract", "D.ZOO"}, JobAction::extract, {}},
  };
  for (const Case& c : cases) {
    ExtractJob job;
    std::string err;
    EXPECT_TRUE(c.read(c.args, &job, &err)) << c.args[0] << ": " << err;
    EXPECT_EQ(job.action, c.action) << c.args[0];
    EXPECT_EQ(job.archive, c.args[1]) << c.args[0];
    EXPECT_EQ(job.filespecs, c.filespecs) << c.args[0];
  }
}

TEST(FrontEnds, WriteLimitIsADecimalByteCount) {
  struct Case {
    const char* value;  // nullptr: not set
    bool ok;
    std::optional<uint64_t> limit;
  } cases[] = {
      {nullptr, true, std::nullopt},
      {"0", true, 0},
      {"1048576", true, 1048576},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, std::nullopt},
      {"", false, std::nullopt},
      {"-1", false, std::nullopt},
      {"+5", false, std::nullopt},
      {" 5", false, std::nullopt},
      {"5 ", false, std::nullopt},
      {"8M", false, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<uint64_t> limit = 7;
    std::string err;
    EXPECT_EQ(read_write_limit(c.value, &limit, &err), c.ok) << (c.value ? c.value : "unset");
    if (c.ok) {
      EXPECT_EQ(limit, c.limit);
    } else {
      EXPECT_EQ(
          err, std::string("KELVO_WRITE_LIMIT must be a number of bytes, not \"") + c.value + "\"");
    }
  }
}

// KELVO_THREADS sets the threads for every archive; unset, a few, for large archives only.
TEST(FrontEnds, ThreadsFromTheEnvironment) {
  struct Case {
    const char* value;
    bool ok;
    unsigned threads;  // 0: the default, between 1 and kDefaultThreads
    uint64_t threaded_size;
  } cases[] = {
      {nullptr, true, 0, ExtractJob::kThreadedArchiveSize},
      {"1", true, 1, 0},
      {"3", true, 3, 0},
      {"999", true, kMaxThreads, 0},
      {"0", false, 0, 0},
      {"", false, 0, 0},
      {"-2", false, 0, 0},
      {"2x", false, 0, 0},
  };
  for (const Case& c : cases) {
    ExtractJob job;
    std::string err;
    EXPECT_EQ(read_threads(c.value, &job, &err), c.ok) << (c.value ? c.value : "unset");
    if (!c.ok) {
      EXPECT_EQ(err, std::string("KELVO_THREADS must be a number of threads, 1 or more, not \"") +
                         c.value + "\"");
      continue;
    }
    if (c.threads == 0) {
      EXPECT_GE(job.threads, 1u);
      EXPECT_LE(job.threads, kDefaultThreads);
    } else {
      EXPECT_EQ(job.threads, c.threads);
    }
    EXPECT_EQ(job.threaded_size, c.threaded_size);
  }
}

// A word that names an existing directory is a target; PAK's word below the archive's own
// directory stays that directory and a filespec, so the filespec never widens what is written.
TEST(FrontEnds, PakFilespecNamingADirectoryStaysAFilespec) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "B").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "B/DOCS").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "OUT").c_str(), 0755), 0);
  struct Case {
    Reader read;
    Args args;
    std::string target;
    std::vector<std::string> filespecs;
  } cases[] = {
      {read_pak_line, {"E", dir / "B.PAK", dir / "B/DOCS"}, dir / "B/", {"DOCS"}},
      {read_pak_line, {"E", dir / "B.PAK", dir / "B/DOCS", "*.TXT"}, dir / "B/", {"DOCS", "*.TXT"}},
      {read_pak_line, {"E", dir / "B.PAK", dir / "B/DOCS/"}, dir / "B/DOCS/", {}},
      {read_pak_line, {"E", dir / "B.PAK", dir / "OUT"}, dir / "OUT", {}},
      {read_pak_line, {"E", dir / "B.PAK", dir / "B"}, dir / "B", {}},
      {read_pkunzip_line, {dir / "B.ZIP", dir / "B/DOCS"}, dir / "B/DOCS", {}},
  };
  for (const Case& c : cases) {
    ExtractJob job;
    std::string err;
    ASSERT_TRUE(c.read(c.args, &job, &err)) << err;
    EXPECT_EQ(job.target, c.target) << c.args.back();
    EXPECT_EQ(job.filespecs, c.filespecs) << c.args.back();
  }
}

TEST(Applets, ChosenByBaseNameIgnoringCaseAndExtension) {
  struct Case {
    const char* program;
    const char* applet;
  } cases[] = {
      {"PKUNZIP.EXE", "PKUNZIP"},
      {"/opt/kelvo/bin/pkxarc.com", "PKXARC"},
      {"zoo", "ZOO"},
      {"C:\\BIN\\Scan.Exe", "SCAN"},
      {"LHA.EXE", "LHA"},
      {"kelvo-archivers", nullptr},
      {"unzip", nullptr},
      {".EXE", nullptr},
  };
  for (const Case& c : cases) {
    const Applet* applet = find_applet(c.program);
    EXPECT_EQ(applet == nullptr ? "none" : std::string(applet->name),
              c.applet == nullptr ? "none" : std::string(c.applet))
        << c.program;
  }
  EXPECT_EQ(applets().size(), 8u);
}

TEST(Applets, UnknownNameListsTheApplets) {
  TextOut out, err;
  EXPECT_EQ(run_applet("/usr/bin/kelvo-archivers", {"UNACE", "x"}, out, err), 127);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().substr(0, 47), "kelvo-archivers: no archiver is called UNACE\nke");
  EXPECT_NE(
      err.str().find("  PAK E|X archive [target\\][filespec] [filespec...]; V lists, T tests\n"),
      std::string::npos);

  TextOut out2, err2;
  EXPECT_EQ(run_applet("renamed", {}, out2, err2), 127);
  EXPECT_EQ(err2.str().substr(0, 16), "kelvo-archivers:");

  TextOut out3, err3;
  EXPECT_EQ(run_applet("kelvo-archivers", {"--help"}, out3, err3), 0);
  EXPECT_EQ(out3.str().size(), err2.str().size());
}

}  // namespace
