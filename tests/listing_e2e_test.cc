// The archivers' list and test commands on the sample archives and on damaged copies of them:
// what they show, and that they agree with extraction member by member.
#include <gtest/gtest.h>

#include "archivers/test_support.h"

namespace {

class Listing : public ::testing::Test {
 protected:
  static std::string bin(const std::string& name) { return installed_prefix() + "/bin/" + name; }

  void SetUp() override {
    RunResult made =
        run_program({"bash", KELVO_SOURCE_DIR "/scripts/sample.sh", sample_}, "",
                    {"ZOO_FIXTURE=" KELVO_BINARY_DIR "/archivers/zoo/zoo_fixture_writer"});
    ASSERT_EQ(made.status, 0) << made.err;
    // A stored member whose data no longer matches its CRC, and archives cut short.
    ASSERT_EQ(run_python(R"(
import zipfile
with zipfile.ZipFile('BADCRC.ZIP', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('GOOD.TXT', b'good\r\n' * 20)
    z.writestr('BAD.TXT', b'bad\r\n' * 20)
data = bytearray(open('BADCRC.ZIP', 'rb').read())
at = data.index(b'bad\r\n')
data[at] ^= 0x20
open('BADCRC.ZIP', 'wb').write(bytes(data))
# Paths that would lead outside, written inside; the same path twice with other bytes.
with zipfile.ZipFile('PATHS.ZIP', 'w') as z:
    z.writestr('../UP.TXT', b'up')
    z.writestr('/ROOT/ABS.TXT', b'abs')
    z.writestr('TWICE.TXT', b'first')
    z.writestr('TWICE.TXT', b'second')
for name in ('PROGRAMS.ARC', 'TOOLS.LZH', 'UTILS.ARJ', 'NOTES.ZOO'):
    whole = open(name, 'rb').read()
    open('CUT_' + name, 'wb').write(whole[:len(whole) * 2 // 3])
)",
                         sample_)
                  .status,
              0);
  }

  TempDir dir_;
  std::string sample_ = dir_ / "sample";
};

TEST_F(Listing, EveryListAndTestAgreesWithExtraction) {
  RunResult check = run_program({"python3", KELVO_SOURCE_DIR "/scripts/check_listing.py",
                                 installed_prefix() + "/bin", sample_});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "13/13 archives agree\n");
}

TEST_F(Listing, ListShowsEveryColumnAndATotal) {
  RunResult list = run_program({bin("ZOO.EXE"), "-list", "NOTES.ZOO"}, sample_);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.out,
            "NOTES.ZOO (ZOO)\n"
            "      Size      Packed  Method     Date        Time   CRC       Name\n"
            "        71          74  LZW        1994-06-15  12:00  341C      README.TXT\n"
            "      4904        2108  LZW        1994-06-15  12:00  2AF7      DOCS/CHAP2.DOC\n"
            "      8893        4319  -lh5-      1994-06-15  12:00  BB31      TOOLS/NUMBERS.TXT\n"
            "----------  ----------                                          ----------\n"
            "     13868        6501                                          3 members\n");
}

TEST_F(Listing, TestGivesEachMemberItsVerdictAndWritesNothing) {
  RunResult test = run_program({bin("ZOO.EXE"), "-test", "NOTES.ZOO", "*.TXT"}, sample_);
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_EQ(test.out,
            "NOTES.ZOO (ZOO)\n"
            "      Size      Packed  Method     Date        Time   CRC       Check    Name\n"
            "        71          74  LZW        1994-06-15  12:00  341C      OK       README.TXT\n"
            "      8893        4319  -lh5-      1994-06-15  12:00  BB31      OK       "
            "TOOLS/NUMBERS.TXT\n"
            "----------  ----------                                                   ----------\n"
            "      8964        4393                                                   "
            "2 members: 2 OK, 0 skipped, 0 failed\n");

  RunResult bad = run_program({bin("PKUNZIP.EXE"), "-t", "BADCRC.ZIP"}, sample_);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("  OK       GOOD.TXT\n"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("  failed   BAD.TXT\n"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("2 members: 1 OK, 0 skipped, 1 failed\n"), std::string::npos);
  EXPECT_EQ(bad.err.rfind("PKUNZIP: BAD.TXT (", 0), 0) << bad.err;
  EXPECT_EQ(run_program({bin("PKUNZIP.EXE"), "-v", "BADCRC.ZIP"}, sample_).status, 0);

  RunResult cut = run_program({bin("PKXARC.COM"), "-t", "CUT_PROGRAMS.ARC"}, sample_);
  EXPECT_EQ(cut.status, 2);
  EXPECT_NE(cut.out.find("; the archive is damaged\n"), std::string::npos) << cut.out;
  EXPECT_NE(cut.err.find("PKXARC: CUT_PROGRAMS.ARC: damaged ARC archive: "), std::string::npos)
      << cut.err;
  EXPECT_EQ(run_program({bin("PKXARC.COM"), "-v", "CUT_PROGRAMS.ARC"}, sample_).status, 2);

  RunResult none = run_program({bin("ARJ.EXE"), "l", "UTILS.ARJ", "*.XYZ"}, sample_);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "ARJ: UTILS.ARJ: no member matches *.XYZ\n");

  RunResult paths = run_program({bin("PKUNZIP.EXE"), "-t", "PATHS.ZIP"}, sample_);
  EXPECT_EQ(paths.status, 1);
  EXPECT_NE(paths.out.find("  OK       UP.TXT\n"), std::string::npos) << paths.out;
  EXPECT_NE(paths.out.find("  OK       ROOT/ABS.TXT\n"), std::string::npos) << paths.out;
  EXPECT_NE(paths.out.find("  OK       TWICE.TXT\n"), std::string::npos) << paths.out;
  EXPECT_NE(paths.out.find("  skipped  TWICE.TXT\n"), std::string::npos) << paths.out;

  // Nothing was written beside the archives.
  EXPECT_EQ(list_tree(sample_).size(), 13u);
}

}  // namespace
