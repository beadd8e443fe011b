// PKXARC and PAK, the built program under those names, extracting archives made by arc.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archivers/test_data.h"
#include "archivers/test_support.h"

namespace {

class ArcFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"PKXARC.COM", "PAK.EXE"})
      ASSERT_EQ(symlink(archivers_program().c_str(), (dir_ / name).c_str()), 0);
    write_file(dir_ / "readme.txt", text_);
    write_file(dir_ / "runs.dat", runs_);
    write_file(dir_ / "hello.txt", "hello\r\n");
    RunResult r =
        run_program({"arc", "a", "T.ARC", "hello.txt", "readme.txt", "runs.dat"}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  TempDir dir_;
  std::string text_ = text_data(9000, 1);
  std::string runs_ = run_data(7000, 2);
};

TEST_F(ArcFrontEndTest, PkxarcAndPakExtractArcAndPak) {
  const std::string pak = read_file(dir_ / "T.ARC");
  write_file(dir_ / "T.PAK", pak);
  struct Case {
    std::vector<std::string> argv;
    std::string archive;
    std::string target;
  };
  const Case cases[] = {
      {{dir_ / "PKXARC.COM", "T.ARC", "A\\"}, "T.ARC", "A"},
      {{dir_ / "PAK.EXE", "E", "T.PAK", "P\\"}, "T.PAK", "P"},
      {{dir_ / "PAK.EXE", "E", "T.ARC", "Q\\"}, "T.ARC", "Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(mkdir((dir_ / c.target).c_str(), 0755), 0);
    RunResult r = run_program(c.argv, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "  extracted  hello.txt\n  extracted  readme.txt\n  extracted  runs.dat\n" +
                         c.archive + ": 3 extracted, 0 skipped, 0 failed\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_tree(dir_ / c.target),
              (std::vector<std::string>{"hello.txt", "readme.txt", "runs.dat"}));
    EXPECT_EQ(read_file(dir_ / (c.target + "/readme.txt")), text_);
    EXPECT_EQ(read_file(dir_ / (c.target + "/runs.dat")), runs_);
    EXPECT_EQ(read_file(dir_ / (c.target + "/hello.txt")), "hello\r\n");
  }
}

// A member whose CRC fails leaves no file; the others are extracted; status 1. A cut archive
// ends with status 2.
TEST_F(ArcFrontEndTest, CorruptMemberAndTruncatedArchive) {
  std::string bytes = read_file(dir_ / "T.ARC");
  // hello.txt is first and stored: change its data.
  ASSERT_EQ(bytes.substr(2 + 13 + 14, 5), "hello");
  std::string corrupt = bytes;
  corrupt[29] = 'j';
  write_file(dir_ / "BAD.ARC", corrupt);
  ASSERT_EQ(mkdir((dir_ / "B").c_str(), 0755), 0);
  RunResult r = run_program({dir_ / "PKXARC.COM", "BAD.ARC", "B\\"}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "  failed     hello.txt\n  extracted  readme.txt\n  extracted  runs.dat\n"
            "BAD.ARC: 2 extracted, 0 skipped, 1 failed\n");
  EXPECT_NE(r.err.find("hello.txt (stored): CRC error"), std::string::npos) << r.err;
  EXPECT_EQ(list_tree(dir_ / "B"), (std::vector<std::string>{"readme.txt", "runs.dat"}));

  write_file(dir_ / "CUT.ARC", bytes.substr(0, 40));
  ASSERT_EQ(mkdir((dir_ / "C").c_str(), 0755), 0);
  r = run_program({dir_ / "PAK.EXE", "E", "CUT.ARC", "C\\"}, dir_.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("damaged ARC archive: the archive is truncated"), std::string::npos)
      << r.err;
  EXPECT_EQ(list_tree(dir_ / "C"), (std::vector<std::string>{"hello.txt"}));
}

}  // namespace
