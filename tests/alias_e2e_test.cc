// kelvo and the real archivers in a directory whose name, and whose archives' names, the DOS
// view can only show by their short aliases: each archive unpacks into a directory named after
// its host name, nested archives too, and a second run finds the same directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archivers/test_support.h"

namespace {

using Strings = std::vector<std::string>;

class AliasE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::canonical(dir_.path()).string();
    dl_ = root_ + "/My Downloads (2)";
    src_ = root_ + "/src";
    std::filesystem::create_directories(dl_);
    std::filesystem::create_directories(src_);
  }

  // An archive made by tool (zip, jlha, arj) in the source directory from the files given
  // (name, content); the archive is then moved to target.
  void make(const std::string& tool, const std::string& target,
            const std::map<std::string, std::string>& files) {
    std::string work = src_ + "/work";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    Strings argv;
    if (tool == "zip") argv = {"zip", "-q", "out.zip"};
    if (tool == "jlha") argv = {"jlha", "a", "out.lzh"};
    if (tool == "arj") argv = {"arj", "a", "out.arj"};
    for (const auto& [name, content] : files) {
      write_file(work + "/" + name, content);
      argv.push_back(name);
    }
    RunResult made = run_program(argv, work);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::string out = work + "/" + argv[2];
    std::filesystem::rename(out, target);
  }
  std::string packed(const std::string& tool, const std::map<std::string, std::string>& files) {
    std::string at = src_ + "/packed";
    make(tool, at, files);
    std::string bytes = read_file(at);
    std::filesystem::remove(at);
    return bytes;
  }

  RunResult kelvo(const std::string& option) {
    return run_program({installed_prefix() + "/bin/kelvo", option}, dl_,
                       {"PATH=" + installed_prefix() + "/bin:/usr/bin:/bin"});
  }

  Strings tree() { return list_tree(dl_); }

  TempDir dir_;
  std::string root_, dl_, src_;
};

TEST_F(AliasE2e, ArchivesWithBlanksBracketsAndPlusSignsUnpackIntoTheirHostNames) {
  make("zip", dl_ + "/Some Game (1).zip",
       {{"game.txt", "the game\r\n"},
        {"Level Pack (2).zip", packed("zip", {{"level.txt", "level one\r\n"}})}});
  make("jlha", dl_ + "/c++ notes.LZH", {{"notes.txt", "notes on c++\r\n"}});
  make("arj", dl_ + "/[disk 2].arj", {{"disk.txt", "the second disk\r\n"}});
  make("zip", dl_ + "/My Archive.zip",
       {{"mine.txt", "mine\r\n"}, {"old stuff.zip", packed("zip", {{"old.txt", "old\r\n"}})}});
  make("zip", dl_ + "/plain.zip", {{"plain.txt", "plain\r\n"}});

  RunResult run = kelvo("-XR");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(tree(),
            (Strings{"My Archive/", "My Archive/mine.txt", "My Archive/old stuff/",
                     "My Archive/old stuff/old.txt", "Some Game (1)/",
                     "Some Game (1)/Level Pack (2)/", "Some Game (1)/Level Pack (2)/level.txt",
                     "Some Game (1)/game.txt", "[disk 2]/", "[disk 2]/disk.txt", "c++ notes/",
                     "c++ notes/notes.txt", "plain/", "plain/plain.txt"}));
  EXPECT_EQ(read_file(dl_ + "/Some Game (1)/Level Pack (2)/level.txt"), "level one\r\n");
  EXPECT_EQ(read_file(dl_ + "/c++ notes/notes.txt"), "notes on c++\r\n");
  EXPECT_EQ(read_file(dl_ + "/[disk 2]/disk.txt"), "the second disk\r\n");
  // The messages show the aliases; the 5 archives and the 2 packed inside them are counted.
  for (const char* shown :
       {"Kelvo: Unpacking SOMEGA~1.ZIP\n", "Kelvo: Unpacking LEVELP~1.ZIP\n",
        "Kelvo: Unpacking C__NOT~1.LZH\n", "Kelvo: Unpacking _DISK2~1.ARJ\n",
        "Kelvo: Unpacking MYARCH~1.ZIP\n", "Kelvo: Unpacking OLDSTU~1.ZIP\n",
        "Kelvo: Unpacking plain.zip\n", "A total of 7 archive files where processed."}) {
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
  }
  EXPECT_EQ((run.out + run.err).find("ERROR"), std::string::npos) << run.out << run.err;
}

TEST_F(AliasE2e, ASecondRunFindsTheSameDirectories) {
  make("zip", dl_ + "/Some Game (1).zip",
       {{"game.txt", "the game\r\n"},
        {"Level Pack (2).zip", packed("zip", {{"level.txt", "level one\r\n"}})}});
  make("jlha", dl_ + "/c++ notes.LZH", {{"notes.txt", "notes on c++\r\n"}});
  make("arj", dl_ + "/[disk 2].arj", {{"disk.txt", "the second disk\r\n"}});
  make("zip", dl_ + "/plain.zip", {{"plain.txt", "plain\r\n"}});
  RunResult first = kelvo("-X");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  Strings after_first = tree();
  EXPECT_EQ(
      after_first,
      (Strings{"Some Game (1).zip", "Some Game (1)/", "Some Game (1)/Level Pack (2)/",
               "Some Game (1)/Level Pack (2)/level.txt", "Some Game (1)/game.txt", "[disk 2].arj",
               "[disk 2]/", "[disk 2]/disk.txt", "c++ notes.LZH", "c++ notes/",
               "c++ notes/notes.txt", "plain.zip", "plain/", "plain/plain.txt"}));

  RunResult second = kelvo("-X");
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(tree(), after_first);
  // Every directory is there already: each is refused as new, then used.
  size_t refused = 0;
  for (size_t at = 0;
       (at = second.err.find("Kelvo: ERROR : Permission denied\n", at)) != std::string::npos;
       ++at) {
    ++refused;
  }
  EXPECT_EQ(refused, 5u) << second.err;
  EXPECT_EQ(second.out.find("not fully unpacked"), std::string::npos) << second.out;
}

TEST_F(AliasE2e, TheZooSequenceAndMovingFindTheArchivesDirectory) {
  write_file(src_ + "/zoo.txt", "in the zoo\r\n");
  RunResult made = run_program({KELVO_BINARY_DIR "/archivers/zoo/zoo_fixture_writer",
                                dl_ + "/My Zoo (3).zoo", "-m1", "zoo.txt"},
                               src_);
  ASSERT_EQ(made.status, 0) << made.err;
  make("zip", dl_ + "/Some Game (1).zip", {{"game.txt", "the game\r\n"}});
  std::string zoo = read_file(dl_ + "/My Zoo (3).zoo");
  RunResult run = kelvo("-ZOM");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Kelvo: Moving requested, moving packed file: MYZOO(~1.ZOO\n"),
            std::string::npos)
      << run.out;
  // ZOO unpacked the copy inside its directory, which the unpacker then deleted; the moved
  // packed files keep their host names.
  EXPECT_EQ(tree(), (Strings{"My Zoo (3)/", "My Zoo (3)/My Zoo (3).zoo", "My Zoo (3)/zoo.txt",
                             "Some Game (1)/", "Some Game (1)/Some Game (1).zip",
                             "Some Game (1)/game.txt"}));
  EXPECT_EQ(read_file(dl_ + "/My Zoo (3)/My Zoo (3).zoo"), zoo);
  EXPECT_EQ((run.out + run.err).find("ERROR"), std::string::npos) << run.out << run.err;
}

TEST_F(AliasE2e, NamesThatShareAnAliasStemKeepTheirOwnDirectories) {
  make("zip", dl_ + "/long name one.zip", {{"one.txt", "one\r\n"}});
  make("zip", dl_ + "/long name two.zip", {{"two.txt", "two\r\n"}});
  RunResult run = kelvo("-ZR");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Kelvo: Unpacking LONGNA~1.ZIP\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Kelvo: Unpacking LONGNA~2.ZIP\n"), std::string::npos) << run.out;
  EXPECT_EQ(tree(), (Strings{"long name one/", "long name one/one.txt", "long name two/",
                             "long name two/two.txt"}));
}

TEST_F(AliasE2e, StrangeNamesReachTheTerminalOnlyAsAliases) {
  for (const char* name : {"a\nb.zip", "x>y|z.zip", "p;q`id`.zip", "esc\x1b[2J.zip",
                           "c1\xc2\x9b"
                           "31m.zip",
                           "bad\xff.zip"}) {
    make("zip", dl_ + "/" + name, {{"f.txt", "f\r\n"}});
  }
  RunResult run = kelvo("-ZR");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* shown : {"Kelvo: Unpacking AB~1.ZIP\n", "Kelvo: Unpacking XYZ~1.ZIP\n",
                            "Kelvo: Unpacking P_Q`ID~1.ZIP\n", "Kelvo: Unpacking ESC_2J~1.ZIP\n",
                            "Kelvo: Unpacking C131M~1.ZIP\n", "Kelvo: Unpacking BAD_~1.ZIP\n"}) {
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
  }
  // No control byte of a name reaches the terminal, nor from the archivers' lines.
  std::string out = run.out + run.err;
  for (const char* raw : {"\xc2\x9b", "\xff", "\x1b[2J.", "a\nb"}) {
    EXPECT_EQ(out.find(raw), std::string::npos) << raw;
  }
  EXPECT_TRUE(path_exists(dl_ + "/a\nb/f.txt"));
  EXPECT_TRUE(path_exists(dl_ + "/bad\xff/f.txt"));
  EXPECT_FALSE(path_exists(dl_ + "/bad\xff.zip"));
}

}  // namespace
