// ZOO archives written by our fixture writer, unpacked by the built ZOO.EXE and, where the
// unpacker is built, by `kelvo -OR` through its ZOO sequence (COPY, CD, ZOO, CD..).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archivers/test_data.h"
#include "archivers/test_support.h"
#include "archivers/zoo/zoo_reader.h"

namespace {

using Strings = std::vector<std::string>;

class ZooE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_ / "bin";
    src_ = dir_ / "src";
    dl_ = dir_ / "DL";
    for (const std::string& d : {bin_, src_, dl_, dir_ / "src/sub"}) {
      ASSERT_EQ(run_program({"mkdir", "-p", d}).status, 0);
    }
    ASSERT_EQ(symlink(archivers_program().c_str(), (bin_ + "/ZOO.EXE").c_str()), 0);
    write_file(src_ + "/a.txt", "hello\r\n");
    write_file(src_ + "/notes.txt", text_data(9000, 1));
    write_file(src_ + "/prog.exe", noise_data(3000, 2));
  }

  // zoo_fixture_writer with the arguments after the archive, the files named relative to src.
  void make_zoo(const std::string& archive, const Strings& args) {
    Strings argv = {KELVO_BINARY_DIR "/archivers/zoo/zoo_fixture_writer", archive};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run_program(argv, src_);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  RunResult zoo(const std::string& cwd, const Strings& args) {
    Strings argv = {bin_ + "/ZOO.EXE"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, cwd);
  }

  TempDir dir_;
  std::string bin_, src_, dl_;
};

TEST_F(ZooE2eTest, ExtractsEveryMethodIntoTheCurrentDirectory) {
  make_zoo(dl_ + "/D.ZOO", {"-m1",
                            "a.txt",
                            "-m2",
                            "-d",
                            "DOCS",
                            "notes.txt",
                            "-m0",
                            "-d",
                            "",
                            "prog.exe",
                            "-x",
                            "-n",
                            "GONE.TXT",
                            "a.txt",
                            "-m1",
                            "-d",
                            "DOCS/OLD",
                            "-n",
                            "a long name.text",
                            "a.txt"});
  RunResult r = zoo(dl_, {"-extract", "D.ZOO"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "  extracted  a.txt\n  extracted  DOCS/notes.txt\n  extracted  prog.exe\n"
            "  extracted  DOCS/OLD/a long name.text\nD.ZOO: 4 extracted, 0 skipped, 0 failed\n");
  EXPECT_EQ(list_tree(dl_), (Strings{"D.ZOO", "DOCS/", "DOCS/OLD/", "DOCS/OLD/a long name.text",
                                     "DOCS/notes.txt", "a.txt", "prog.exe"}));
  EXPECT_EQ(read_file(dl_ + "/a.txt"), "hello\r\n");
  EXPECT_EQ(read_file(dl_ + "/DOCS/notes.txt"), read_file(src_ + "/notes.txt"));
  EXPECT_EQ(read_file(dl_ + "/prog.exe"), read_file(src_ + "/prog.exe"));
  EXPECT_EQ(read_file(dl_ + "/DOCS/OLD/a long name.text"), "hello\r\n");
  // Again: everything is there already, and nothing changes.
  RunResult again = zoo(dl_, {"x", "D.ZOO"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(list_tree(dl_).size(), 7u);
}

TEST_F(ZooE2eTest, ABrokenChainEndsTheArchive) {
  make_zoo(dl_ + "/LOOP.ZOO", {"a.txt", "-b", "-n", "B.TXT", "a.txt", "-n", "C.TXT", "a.txt"});
  make_zoo(dl_ + "/PAST.ZOO", {"-p", "a.txt", "-n", "B.TXT", "a.txt"});
  for (const char* archive : {"LOOP.ZOO", "PAST.ZOO"}) {
    SCOPED_TRACE(archive);
    std::string work = dl_ + "/" + std::string(archive).substr(0, 4);
    ASSERT_EQ(run_program({"mkdir", work}).status, 0);
    ASSERT_EQ(run_program({"cp", dl_ + "/" + archive, work}).status, 0);
    RunResult r = zoo(work, {"-extract", archive});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("damaged archive: the directory entry at "), std::string::npos) << r.err;
    EXPECT_TRUE(path_exists(work + "/a.txt"));
    EXPECT_FALSE(path_exists(work + "/C.TXT"));
  }
}

TEST_F(ZooE2eTest, KelvoUnpacksAndRemovesOnlyWhatUnpackedFully) {
  make_zoo(dl_ + "/D.ZOO", {"-m1", "a.txt", "-m2", "-d", "DOCS", "notes.txt"});
  make_zoo(dl_ + "/BAD.ZOO", {"-c", "a.txt", "-m0", "prog.exe"});
  RunResult r = run_program({KELVO_PATH, "-OR"}, dl_, {"PATH=" + bin_ + ":/usr/bin:/bin"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Kelvo: ERROR BAD.ZOO was not fully unpacked, packed file kept"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(list_tree(dl_), (Strings{"BAD.ZOO", "BAD/", "BAD/prog.exe", "D/", "D/DOCS/",
                                     "D/DOCS/notes.txt", "D/a.txt"}));
  EXPECT_EQ(read_file(dl_ + "/D/DOCS/notes.txt"), read_file(src_ + "/notes.txt"));
  EXPECT_EQ(read_file(dl_ + "/BAD/prog.exe"), read_file(src_ + "/prog.exe"));
}

// The fixture writer's options: the method, the directory and the name stored, a deleted entry.
TEST(ZooFixtureWriter, WritesTheArchiveItsArgumentsDescribe) {
  TempDir dir;
  const std::string one = text_data(3000, 14);
  const std::string two = noise_data(500, 15);
  write_file(dir / "one.txt", one);
  write_file(dir / "two.bin", two);
  RunResult r =
      run_program({KELVO_BINARY_DIR "/archivers/zoo/zoo_fixture_writer", dir / "T.ZOO", "-m2",
                   dir / "one.txt", "-m0", "-d", "sub", "-n", "TWO.BIN", dir / "two.bin", "-x",
                   dir / "two.bin", "-m1", "-d", "", dir / "one.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  MemberListing l = list_archive_file(zoo_format, dir / "T.ZOO");
  ASSERT_EQ(l.members.size(), 3u);
  EXPECT_EQ(l.members[0].info.path, "one.txt");
  EXPECT_EQ(l.members[0].info.method, "-lh5-");
  EXPECT_EQ(l.members[1].info.path, "sub/TWO.BIN");
  EXPECT_EQ(l.members[1].info.method, "stored");
  EXPECT_EQ(l.members[2].info.path, "one.txt");
  EXPECT_EQ(l.members[2].info.method, "LZW");
  EXPECT_EQ(l.members[0].data, one);
  EXPECT_EQ(l.members[1].data, two);
  EXPECT_EQ(l.members[2].data, one);
  for (const ListedMember& m : l.members) EXPECT_TRUE(m.ok) << m.error;
}

}  // namespace
