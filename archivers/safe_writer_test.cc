#include "archivers/safe_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "archivers/dos_time.h"
#include "tests/support.h"

namespace {

// One member's data handed out in small chunks, optionally failing part way or at its check.
class FakeReader : public ArchiveReader {
 public:
  explicit FakeReader(std::string data, bool verifies = true, size_t fail_at = std::string::npos)
      : data_(std::move(data)), verifies_(verifies), fail_at_(fail_at) {}
  bool next_member(MemberInfo*, std::string* err) override {
    err->clear();
    return false;
  }
  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    if (position_ >= fail_at_) {
      *err = "corrupt data";
      return false;
    }
    *got = std::min({size, size_t{7}, data_.size() - position_});
    std::copy_n(data_.data() + position_, *got, buf);
    position_ += *got;
    return true;
  }
  bool verify(std::string* err) override {
    if (!verifies_) *err = "CRC error";
    return verifies_;
  }

 private:
  std::string data_;
  bool verifies_;
  size_t fail_at_;
  size_t position_ = 0;
};

MemberInfo file_member(const std::string& path) {
  MemberInfo info;
  info.path = path;
  return info;
}

TEST(MemberComponents, SplitsAndRefuses) {
  struct Case {
    std::string stored;
    const char* components;  // joined with '|', or the reason
    bool ok;
  } cases[] = {
      {"a.txt", "a.txt", true},
      {"sub/dir/a.txt", "sub|dir|a.txt", true},
      {"SUB\\DIR\\A.TXT", "SUB|DIR|A.TXT", true},
      {"./a//b/./c", "a|b|c", true},
      {"dir/", "dir", true},
      {"..a/b..", "..a|b..", true},
      {"../evil", "\"..\" in the path refused", false},
      {"sub/../../evil", "\"..\" in the path refused", false},
      {"sub\\..\\evil", "\"..\" in the path refused", false},
      {"/etc/passwd", "absolute path refused", false},
      {"\\evil", "absolute path refused", false},
      {"C:\\evil", "drive letter refused", false},
      {"c:evil", "drive letter refused", false},
      {"", "empty name refused", false},
      {"./", "empty name refused", false},
      // The system cuts a name at its first NUL: "..\0" would open the parent.
      {std::string("..\0/evil", 8), "NUL byte in the name refused", false},
      {std::string("a\0b", 3), "NUL byte in the name refused", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> components;
    std::string why;
    bool ok = member_components(c.stored, &components, &why);
    std::string joined;
    for (const std::string& part : components) joined += (joined.empty() ? "" : "|") + part;
    EXPECT_EQ(ok, c.ok) << c.stored;
    EXPECT_EQ(ok ? joined : why, c.components) << c.stored;
  }
}

class SafeWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    writer_ = SafeWriter::open(dir_ / "target", &err);
    ASSERT_NE(writer_, nullptr) << err;
  }
  MemberOutcome write(const MemberInfo& info, FakeReader reader) {
    why_.clear();
    return writer_->write_member(info, reader, &why_);
  }
  std::string target(const std::string& name) { return dir_ / ("target/" + name); }

  TempDir dir_;
  std::unique_ptr<SafeWriter> writer_;
  std::string why_;
};

TEST_F(SafeWriterTest, WritesNewFileWithItsTimeAndDosSeparators) {
  MemberInfo info = file_member("sub\\dir/a.txt");
  info.has_time = true;
  info.dos_date = (14 << 9) | (6 << 5) | 15;   // 1994-06-15
  info.dos_time = (13 << 11) | (30 << 5) | 5;  // 13:30:10
  EXPECT_EQ(write(info, FakeReader("hello, world")), MemberOutcome::extracted) << why_;
  EXPECT_EQ(read_file(target("sub/dir/a.txt")), "hello, world");
  EXPECT_EQ(list_tree(dir_ / "target"),
            (std::vector<std::string>{"sub/", "sub/dir/", "sub/dir/a.txt"}));
  struct stat st;
  ASSERT_EQ(stat(target("sub/dir/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, unix_time_from_dos(info.dos_date, info.dos_time));
}

TEST_F(SafeWriterTest, EqualExistingFileCountsAsExtractedUntouched) {
  write_file(target("a.txt"), "same bytes");
  struct stat before;
  ASSERT_EQ(stat(target("a.txt").c_str(), &before), 0);
  EXPECT_EQ(write(file_member("a.txt"), FakeReader("same bytes")), MemberOutcome::unchanged);
  struct stat after;
  ASSERT_EQ(stat(target("a.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(SafeWriterTest, DifferentExistingFileIsKept) {
  const char* existing[] = {"edited", "same bytes and more", "same", ""};
  for (const char* content : existing) {
    write_file(target("a.txt"), content);
    EXPECT_EQ(write(file_member("a.txt"), FakeReader("same bytes")), MemberOutcome::skipped)
        << content;
    EXPECT_EQ(why_, "a different file is already there; not overwritten");
    EXPECT_EQ(read_file(target("a.txt")), content);
  }
}

TEST_F(SafeWriterTest, EqualBytesThatFailTheirCheckFail) {
  write_file(target("a.txt"), "same bytes");
  EXPECT_EQ(write(file_member("a.txt"), FakeReader("same bytes", false)), MemberOutcome::failed);
  EXPECT_EQ(why_, "CRC error");
}

TEST_F(SafeWriterTest, DamagedDataLeavesNoFile) {
  EXPECT_EQ(write(file_member("d/bad.txt"), FakeReader("0123456789abcdef", false)),
            MemberOutcome::failed);
  EXPECT_EQ(why_, "CRC error");
  EXPECT_EQ(write(file_member("d/cut.txt"), FakeReader("0123456789abcdef", true, 14)),
            MemberOutcome::failed);
  EXPECT_EQ(why_, "corrupt data");
  EXPECT_EQ(list_tree(dir_ / "target"), std::vector<std::string>{"d/"});
}

TEST_F(SafeWriterTest, RefusedPathsWriteNothing) {
  for (const std::string& path : std::vector<std::string>{
           "../evil", "sub/../../evil", "/tmp/evil", "C:\\evil", std::string("..\0/evil", 8)}) {
    EXPECT_EQ(write(file_member(path), FakeReader("x")), MemberOutcome::skipped) << path;
  }
  EXPECT_EQ(list_tree(dir_.path()), std::vector<std::string>{"target/"});
}

TEST_F(SafeWriterTest, MembersNamedLikeTheTemporaryFileAreWritten) {
  // The first temporary names this writer picks, taken by members in turn.
  std::string first = ".kelvo-" + std::to_string(getpid()) + "-0.tmp";
  std::string second = ".kelvo-" + std::to_string(getpid()) + "-2.tmp";
  EXPECT_EQ(write(file_member(first), FakeReader("first")), MemberOutcome::extracted) << why_;
  EXPECT_EQ(write(file_member(second), FakeReader("second")), MemberOutcome::extracted) << why_;
  EXPECT_EQ(write(file_member("plain"), FakeReader("plain")), MemberOutcome::extracted) << why_;
  EXPECT_EQ(read_file(target(first)), "first");
  EXPECT_EQ(read_file(target(second)), "second");
  EXPECT_EQ(read_file(target("plain")), "plain");
  EXPECT_EQ(list_tree(dir_ / "target"), (std::vector<std::string>{first, second, "plain"}));
}

TEST_F(SafeWriterTest, NeverCreatesOrFollowsLinks) {
  MemberInfo link = file_member("link");
  link.is_symlink = true;
  EXPECT_EQ(write(link, FakeReader("/tmp")), MemberOutcome::skipped);
  EXPECT_EQ(why_, "symbolic link member; links are never created");
  EXPECT_FALSE(path_exists(target("link")));

  mkdir((dir_ / "outside").c_str(), 0755);
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), target("dirlink").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside/f").c_str(), target("filelink").c_str()), 0);
  EXPECT_EQ(write(file_member("dirlink/evil"), FakeReader("x")), MemberOutcome::skipped);
  EXPECT_EQ(why_, "dirlink is a symbolic link; nothing is written through it");
  EXPECT_EQ(write(file_member("filelink"), FakeReader("x")), MemberOutcome::skipped);
  EXPECT_EQ(why_, "filelink is a symbolic link; nothing is written through it");
  EXPECT_TRUE(list_tree(dir_ / "outside").empty());
}

TEST_F(SafeWriterTest, DirectoriesGetTheirTimesAfterTheirFiles) {
  MemberInfo dir = file_member("docs/");
  dir.is_directory = true;
  dir.has_time = true;
  dir.dos_date = (10 << 9) | (1 << 5) | 2;  // 1990-01-02
  dir.dos_time = 12 << 11;
  MemberInfo sub = dir;
  sub.path = "docs/sub";
  sub.dos_date = (11 << 9) | (3 << 5) | 4;  // 1991-03-04
  EXPECT_EQ(write(dir, FakeReader("")), MemberOutcome::extracted);
  EXPECT_EQ(write(sub, FakeReader("")), MemberOutcome::extracted);
  EXPECT_EQ(write(file_member("docs/sub/a.txt"), FakeReader("a")), MemberOutcome::extracted);
  writer_->restore_directory_times();
  struct stat st;
  ASSERT_EQ(stat(target("docs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, unix_time_from_dos(dir.dos_date, dir.dos_time));
  ASSERT_EQ(stat(target("docs/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, unix_time_from_dos(sub.dos_date, sub.dos_time));
}

TEST_F(SafeWriterTest, DirectoriesAndWhatIsInTheirWay) {
  MemberInfo dir = file_member("docs/old/");
  dir.is_directory = true;
  EXPECT_EQ(write(dir, FakeReader("")), MemberOutcome::extracted);
  EXPECT_EQ(write(dir, FakeReader("")), MemberOutcome::unchanged);
  write_file(target("file"), "x");
  EXPECT_EQ(write(file_member("file/inner.txt"), FakeReader("y")), MemberOutcome::skipped);
  EXPECT_EQ(why_, "file is a file");
  EXPECT_EQ(write(file_member("docs"), FakeReader("y")), MemberOutcome::skipped);
  EXPECT_EQ(why_, "docs is a directory");
  EXPECT_EQ(list_tree(dir_ / "target"), (std::vector<std::string>{"docs/", "docs/old/", "file"}));
}

}  // namespace
