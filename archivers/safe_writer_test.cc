#include "archivers/safe_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>

#include "archivers/dos_time.h"
#include "common/unique_fd.h"
#include "tests/support.h"

namespace {

// One member's data handed out in small chunks, optionally failing part way or at its check;
// on_read runs before each chunk.
class FakeReader : public ArchiveReader {
 public:
  explicit FakeReader(std::string data, bool verifies = true, size_t fail_at = std::string::npos)
      : data_(std::move(data)), verifies_(verifies), fail_at_(fail_at) {}
  std::function<void()> on_read;
  bool next_member(MemberInfo*, std::string* err) override {
    err->clear();
    return false;
  }
  bool read_data(uint8_t* buf, size_t size, size_t* got, std::string* err) override {
    if (on_read) on_read();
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

// A writer on target, through named temporaries when named; nullptr, with the test failed,
// when it cannot open.
std::unique_ptr<SafeWriter> open_writer(const std::string& target, bool named = false) {
  std::string err;
  std::unique_ptr<SafeWriter> writer = SafeWriter::open(target, &err);
  EXPECT_NE(writer, nullptr) << target << ": " << err;
  if (writer != nullptr && named) writer->use_named_temporaries();
  return writer;
}

// Runs body in a child process in which every call of the system call nr fails with error.
// true when body returned 0; else the test has failed (2 stands for no seccomp filter there).
bool run_with_failing_system_call(long nr, int error, const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(2);
    }
    _exit(body());
  }
  int status = -1;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the child process did not exit";
    return false;
  }
  if (WEXITSTATUS(status) == 2) {
    ADD_FAILURE() << "no seccomp filter here";
    return false;
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
  return WEXITSTATUS(status) == 0;
}

// Runs check with a writer on the fresh target of a temporary directory, once through
// O_TMPFILE and once through named temporaries.
void with_each_kind_of_temporary(
    const std::function<void(const std::string& target, SafeWriter& writer, bool named)>& check) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "O_TMPFILE");
    TempDir dir;
    std::unique_ptr<SafeWriter> writer = open_writer(dir / "t", named);
    if (writer != nullptr) check(dir / "t", *writer, named);
  }
}

TEST(MemberComponents, SplitsDropsWhatLeadsOutsideAndRefuses) {
  struct Case {
    std::string stored;
    const char* components;  // joined with '|', or the reason
    bool ok;
    bool renamed;
  } cases[] = {
      {"a.txt", "a.txt", true, false},
      {"sub/dir/a.txt", "sub|dir|a.txt", true, false},
      {"SUB\\DIR\\A.TXT", "SUB|DIR|A.TXT", true, false},
      {"./a//b/./c", "a|b|c", true, false},
      {"dir/", "dir", true, false},
      {"..a/b..", "..a|b..", true, false},
      {"../evil", "evil", true, true},
      {"sub/../../evil", "sub|evil", true, true},
      {"sub\\..\\evil", "sub|evil", true, true},
      {"/etc/passwd", "etc|passwd", true, true},
      {"\\evil", "evil", true, true},
      {"//server/share/x", "server|share|x", true, true},
      {"C:\\evil", "evil", true, true},
      {"c:evil", "evil", true, true},
      {"C:", "empty name refused", false, false},
      {"a/C:/b", "a|C:|b", true, false},
      {"", "empty name refused", false, false},
      {"./", "empty name refused", false, false},
      {"../..", "empty name refused", false, false},
      {"/", "empty name refused", false, false},
      // The system cuts a name at its first NUL: "..\0" would open the parent.
      {std::string("..\0/evil", 8), "NUL byte in the name refused", false, false},
      {std::string("a\0b", 3), "NUL byte in the name refused", false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> components;
    std::string why;
    bool renamed = true;
    bool ok = member_components(c.stored, &components, &why, &renamed);
    std::string joined;
    for (const std::string& part : components) joined += (joined.empty() ? "" : "|") + part;
    EXPECT_EQ(ok, c.ok) << c.stored;
    EXPECT_EQ(ok ? joined : why, c.components) << c.stored;
    EXPECT_EQ(renamed, c.renamed) << c.stored;
  }
}

class SafeWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    writer_ = SafeWriter::open(dir_ / "target", &err);
    ASSERT_NE(writer_, nullptr) << err;
  }
  MemberOutcome write(const MemberInfo& info, FakeReader& reader) {
    why_.clear();
    return writer_->write_member(info, reader, &why_);
  }
  MemberOutcome write(const MemberInfo& info, FakeReader&& reader) {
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

TEST_F(SafeWriterTest, PathsLeadingOutsideAreWrittenInside) {
  struct Case {
    std::string stored;
    MemberOutcome outcome;
  } cases[] = {
      {"../evil", MemberOutcome::extracted},
      {"sub/../../evil2", MemberOutcome::extracted},
      {"/tmp/evil3", MemberOutcome::extracted},
      {"C:\\evil4", MemberOutcome::extracted},
      // The same name again, with other bytes: the first one stays.
      {"../../evil", MemberOutcome::skipped},
      {std::string("..\0/evil", 8), MemberOutcome::skipped},
      {"../", MemberOutcome::skipped},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write(file_member(c.stored), FakeReader(c.stored)), c.outcome) << c.stored << why_;
  }
  EXPECT_EQ(list_tree(dir_.path()),
            (std::vector<std::string>{"target/", "target/evil", "target/evil4", "target/sub/",
                                      "target/sub/evil2", "target/tmp/", "target/tmp/evil3"}));
  EXPECT_EQ(read_file(target("evil")), "../evil");
  EXPECT_EQ(read_file(target("sub/evil2")), "sub/../../evil2");
}

// No member's name is ever taken for a temporary file: not those of this writer, not a dead
// process's, not when the next writer clears stale temporaries away.
TEST_F(SafeWriterTest, MembersNamedLikeTemporaryFilesAreWrittenAndKept) {
  writer_->use_named_temporaries();
  std::string pid = std::to_string(getpid());
  const std::pair<std::string, std::string> members[] = {
      {".kelvo-" + pid + "-0.tmp", ".kelvo-" + pid + "-0.tmp"},
      {".kelvo-99999999-0.tmp", ".kelvo-99999999-0.tmp"},
      // A temporary's own name: the backslash parts it, as every member's.
      {".kelvo\\" + pid + "-1.tmp", ".kelvo/" + pid + "-1.tmp"},
      {".kelvo\\99999999-0.tmp", ".kelvo/99999999-0.tmp"},
  };
  for (const auto& [stored, written] : members) {
    EXPECT_EQ(write(file_member(stored), FakeReader(stored)), MemberOutcome::extracted) << why_;
  }
  std::unique_ptr<SafeWriter> next = open_writer(dir_ / "target");
  ASSERT_NE(next, nullptr);
  next->use_named_temporaries();
  FakeReader reader("later");
  EXPECT_EQ(next->write_member(file_member("later"), reader, &why_), MemberOutcome::extracted);
  for (const auto& [stored, written] : members) EXPECT_EQ(read_file(target(written)), stored);
  EXPECT_EQ(
      list_tree(dir_ / "target"),
      (std::vector<std::string>{".kelvo-" + pid + "-0.tmp", ".kelvo-99999999-0.tmp", ".kelvo/",
                                ".kelvo/" + pid + "-1.tmp", ".kelvo/99999999-0.tmp", "later"}));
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
  // The one for "late" comes after its file, which made it.
  MemberInfo late = dir;
  late.path = "late/";
  late.has_time = false;
  late.has_unix_time = true;
  late.unix_time = -86400 * 365;  // 1969-01-01, before any DOS date
  EXPECT_EQ(write(dir, FakeReader("")), MemberOutcome::extracted);
  EXPECT_EQ(write(sub, FakeReader("")), MemberOutcome::extracted);
  EXPECT_EQ(write(file_member("docs/sub/a.txt"), FakeReader("a")), MemberOutcome::extracted);
  EXPECT_EQ(write(file_member("late/b.txt"), FakeReader("b")), MemberOutcome::extracted);
  EXPECT_EQ(write(late, FakeReader("")), MemberOutcome::extracted);
  // A directory that was there before is not this archive's to change.
  mkdir(target("old").c_str(), 0755);
  struct stat old_before;
  ASSERT_EQ(stat(target("old").c_str(), &old_before), 0);
  MemberInfo old = dir;
  old.path = "old";
  old.has_unix_mode = true;
  old.unix_mode = 0700;
  EXPECT_EQ(write(old, FakeReader("")), MemberOutcome::unchanged);
  writer_->restore_directory_times();
  struct stat st;
  ASSERT_EQ(stat(target("docs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, unix_time_from_dos(dir.dos_date, dir.dos_time));
  ASSERT_EQ(stat(target("docs/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, unix_time_from_dos(sub.dos_date, sub.dos_time));
  ASSERT_EQ(stat(target("late").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, -86400 * 365);
  ASSERT_EQ(stat(target("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, old_before.st_mtim.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, old_before.st_mtim.tv_nsec);
  EXPECT_EQ(st.st_mode & 07777, old_before.st_mode & 07777);
}

// Exact times win over the DOS time, to the second; times before 1980 are kept.
TEST_F(SafeWriterTest, FilesGetTheirStoredTimes) {
  struct Case {
    const char* name;
    bool has_unix_time;
    int64_t unix_time;
    time_t expected;
  } cases[] = {
      {"odd", true, 1700000001, 1700000001},
      {"even", true, 1700000000, 1700000000},
      {"old", true, -315619200, -315619200},  // 1960-01-01
      {"epoch", true, 0, 0},
      {"dos", false, 0, 0},
  };
  for (const Case& c : cases) {
    MemberInfo info = file_member(c.name);
    info.has_time = true;
    info.dos_date = (14 << 9) | (6 << 5) | 15;   // 1994-06-15
    info.dos_time = (13 << 11) | (30 << 5) | 5;  // 13:30:10
    info.has_unix_time = c.has_unix_time;
    info.unix_time = c.unix_time;
    EXPECT_EQ(write(info, FakeReader(c.name)), MemberOutcome::extracted) << why_;
    struct stat st;
    ASSERT_EQ(stat(target(c.name).c_str(), &st), 0);
    time_t expected =
        c.has_unix_time ? c.expected : unix_time_from_dos(info.dos_date, info.dos_time);
    EXPECT_EQ(st.st_mtim.tv_sec, expected) << c.name;
    EXPECT_EQ(st.st_mtim.tv_nsec, 0) << c.name;
  }
}

TEST_F(SafeWriterTest, StoredModesGiveExecuteAndReadBitsOnly) {
  mode_t mask = umask(0);
  umask(mask);
  struct Case {
    const char* path;
    bool directory;
    bool has_mode;
    uint32_t stored;
    mode_t expected;  // before the umask
  } cases[] = {
      {"plain", false, false, 0, 0666},        {"script", false, true, 0100755, 0755},
      {"suid", false, true, 0106755, 0755},    {"sticky", false, true, 0101777, 0755},
      {"private", false, true, 0100600, 0600}, {"readonly", false, true, 0100444, 0644},
      {"none", false, true, 0100000, 0600},    {"owner-x", false, true, 0100700, 0700},
      {"dir", true, false, 0, 0777},           {"sdir", true, true, 040555, 0755},
      {"pdir", true, true, 042700, 0700},
  };
  for (const Case& c : cases) {
    MemberInfo info = file_member(c.path);
    info.is_directory = c.directory;
    info.has_unix_mode = c.has_mode;
    info.unix_mode = c.stored;
    EXPECT_EQ(member_permissions(info), c.expected) << c.path;
    EXPECT_EQ(write(info, FakeReader("x")), MemberOutcome::extracted) << why_;
    struct stat st;
    ASSERT_EQ(lstat(target(c.path).c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode, (c.directory ? S_IFDIR : S_IFREG) | (c.expected & ~mask)) << c.path;
  }
  // A directory made for a file's path takes its mode from the directory member that follows.
  EXPECT_EQ(write(file_member("later/f"), FakeReader("f")), MemberOutcome::extracted);
  MemberInfo later = file_member("later");
  later.is_directory = true;
  later.has_unix_mode = true;
  later.unix_mode = 040750;
  EXPECT_EQ(write(later, FakeReader("")), MemberOutcome::extracted);
  struct stat st;
  ASSERT_EQ(stat(target("later").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, S_IFDIR | (0750 & ~mask));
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

// The target is walked one component at a time: missing ones are made, and a link anywhere on
// the way, or anything else that is no directory, is refused before anything is written.
TEST(SafeWriterTarget, IsWalkedWithoutFollowingALink) {
  TempDir dir;
  mkdir((dir / "real").c_str(), 0755);
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  write_file(dir / "file", "x");
  struct Case {
    std::string target;
    std::string error;  // empty when it opens
  } cases[] = {
      {dir / "new/deeper/", ""},
      {dir / "./real//sub/../sub2", ""},
      {dir / "link", dir / "link: link is a symbolic link; nothing is written through it"},
      {dir / "link/sub/",
       dir / "link/sub/: link is a symbolic link; nothing is written through it"},
      {dir / "file/sub", dir / "file/sub: file is a file"},
  };
  for (const Case& c : cases) {
    std::string err;
    std::unique_ptr<SafeWriter> writer = SafeWriter::open(c.target, &err);
    EXPECT_EQ(writer == nullptr ? err : "", c.error) << c.target;
    if (writer == nullptr) continue;
    FakeReader reader("data");
    std::string why;
    EXPECT_EQ(writer->write_member(file_member("a.txt"), reader, &why), MemberOutcome::extracted)
        << why;
  }
  EXPECT_EQ(list_tree(dir / "new"), (std::vector<std::string>{"deeper/", "deeper/a.txt"}));
  EXPECT_EQ(list_tree(dir / "real"), (std::vector<std::string>{"sub/", "sub2/", "sub2/a.txt"}));
  EXPECT_EQ(read_file(dir / "file"), "x");
}

// The member that would pass the write limit fails and leaves nothing; what fits, up to the
// last byte, is written; a member that failed for another reason takes nothing of the limit.
TEST(SafeWriterLimit, TheMemberThatWouldPassItFailsAndLeavesNothing) {
  with_each_kind_of_temporary([](const std::string& target, SafeWriter& writer, bool) {
    writer.set_write_limit(20);
    struct Step {
      const char* path;
      std::string data;
      bool verifies;
      MemberOutcome outcome;
      bool reached;
    } steps[] = {
        {"bad", std::string(20, 'x'), false, MemberOutcome::failed, false},
        {"a", std::string(12, 'a'), true, MemberOutcome::extracted, false},
        {"b", std::string(9, 'b'), true, MemberOutcome::failed, true},
        {"c", std::string(8, 'c'), true, MemberOutcome::extracted, true},
    };
    for (const Step& step : steps) {
      FakeReader reader(step.data, step.verifies);
      std::string why;
      EXPECT_EQ(writer.write_member(file_member(step.path), reader, &why), step.outcome)
          << step.path << ": " << why;
      EXPECT_EQ(writer.write_limit_reached(), step.reached) << step.path;
      if (std::string(step.path) == "b") {
        EXPECT_EQ(why,
                  "not written: it passes the write limit of the nested unpacking (KELVO_LIMITS "
                  "raises it); nothing more is extracted");
      }
    }
    EXPECT_EQ(list_tree(target), (std::vector<std::string>{"a", "c"}));
  });
}

// A file already in the target is compared before anything is written, so a second run
// writes nothing: not even a write limit of nothing stops it.
TEST(SafeWriterLimit, AnEqualFileThereTakesNothingOfIt) {
  for (int names : {1, 40}) {
    SCOPED_TRACE(std::to_string(names) + " names in the target");
    TempDir dir;
    mkdir((dir / "t").c_str(), 0755);
    for (int i = 0; i < names; ++i) write_file(dir / ("t/n" + std::to_string(i)), "same");
    std::unique_ptr<SafeWriter> writer = open_writer(dir / "t");
    ASSERT_NE(writer, nullptr);
    writer->set_write_limit(0);
    FakeReader same("same"), added("added");
    std::string why;
    EXPECT_EQ(writer->write_member(file_member("n0"), same, &why), MemberOutcome::unchanged) << why;
    EXPECT_FALSE(writer->write_limit_reached());
    EXPECT_EQ(writer->write_member(file_member("added"), added, &why), MemberOutcome::failed);
    EXPECT_TRUE(writer->write_limit_reached());
  }
}

// Where the writer made the directory, or found the target empty, nothing is looked up before a
// member is written: the link that refuses an existing name is the look-up. With every look-up
// failing, such members are still written.
TEST(SafeWriterTarget, MembersOfADirectoryItMadeNeedNoLookUp) {
  TempDir dir;
  mkdir((dir / "empty").c_str(), 0755);
  ASSERT_TRUE(run_with_failing_system_call(SYS_newfstatat, EACCES, [&] {
    int status = 0;
    for (const char* target : {"new", "empty"}) {
      std::string err;
      std::unique_ptr<SafeWriter> writer = SafeWriter::open(dir / target, &err);
      if (writer == nullptr) return 3;
      for (const char* path : {"a.txt", "sub/b.txt", "sub/deeper/c.txt"}) {
        FakeReader reader(path);
        std::string why;
        if (writer->write_member(file_member(path), reader, &why) != MemberOutcome::extracted) {
          status = 4;
        }
      }
    }
    return status;
  }));
  for (const char* target : {"new", "empty"}) {
    EXPECT_EQ(list_tree(dir / target),
              (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt", "sub/deeper/",
                                        "sub/deeper/c.txt"}));
  }
}

// Members of one name in a directory the writer made: the link that refuses the name settles
// each as a look-up first would have.
TEST(SafeWriterClash, MembersOfOneNameSettleAtTheLink) {
  with_each_kind_of_temporary([](const std::string& target, SafeWriter& writer, bool) {
    MemberInfo docs = file_member("docs/");
    docs.is_directory = true;
    struct Step {
      MemberInfo info;
      std::string data;
      bool verifies;
      MemberOutcome outcome;
      std::string why;
    } steps[] = {
        {file_member("a.txt"), "first", true, MemberOutcome::extracted, ""},
        {file_member("a.txt"), "first", true, MemberOutcome::unchanged, ""},
        {file_member("a.txt"), "firsT", true, MemberOutcome::skipped,
         "a different file is already there; not overwritten"},
        {file_member("a.txt"), "first and more", true, MemberOutcome::skipped,
         "a different file is already there; not overwritten"},
        {file_member("a.txt"), "first", false, MemberOutcome::failed, "CRC error"},
        {docs, "", true, MemberOutcome::extracted, ""},
        {file_member("docs"), "data", true, MemberOutcome::skipped, "docs is a directory"},
        {file_member("docs"), "data", false, MemberOutcome::skipped, "docs is a directory"},
    };
    for (const Step& step : steps) {
      FakeReader reader(step.data, step.verifies);
      std::string why;
      EXPECT_EQ(writer.write_member(step.info, reader, &why), step.outcome) << step.info.path;
      EXPECT_EQ(why, step.why) << step.info.path;
    }
    EXPECT_EQ(list_tree(target), (std::vector<std::string>{"a.txt", "docs/"}));
    EXPECT_EQ(read_file(target + "/a.txt"), "first");
  });
}

// While a member is written, the target shows nothing of it; afterwards only the member.
TEST_F(SafeWriterTest, AMemberBeingWrittenHasNoNameUntilItVerified) {
  with_each_kind_of_temporary([](const std::string& target, SafeWriter& writer, bool named) {
    std::string temp = ".kelvo\\" + std::to_string(getpid()) + "-0.tmp";
    std::vector<std::vector<std::string>> seen;
    for (bool verifies : {false, true}) {
      FakeReader reader(std::string(100, 'x'), verifies);
      reader.on_read = [&] { seen.push_back(list_tree(target)); };
      std::string why;
      EXPECT_EQ(writer.write_member(file_member("sub/a.txt"), reader, &why),
                verifies ? MemberOutcome::extracted : MemberOutcome::failed);
      EXPECT_EQ(list_tree(target), (verifies ? std::vector<std::string>{"sub/", "sub/a.txt"}
                                             : std::vector<std::string>{"sub/"}));
    }
    std::vector<std::string> expected = {"sub/"};
    if (named) expected = {temp, "sub/"};
    EXPECT_EQ(seen.front(), expected);
    if (named) {
      std::vector<std::string> second = {".kelvo\\" + std::to_string(getpid()) + "-1.tmp", "sub/"};
      EXPECT_EQ(seen.back(), second);
    } else {
      EXPECT_EQ(seen.back(), expected);
    }
  });
}

// A writer in a child process, stopped by a signal in the middle of a member: the parent looks
// at what is left.
struct Interrupted {
  std::vector<std::string> while_writing;
  std::vector<std::string> after;
  int signal = 0;
};

Interrupted interrupt_mid_member(const std::string& dir, bool named, int sig) {
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    std::string err;
    std::unique_ptr<SafeWriter> writer = SafeWriter::open(dir, &err);
    if (writer == nullptr) _exit(3);
    if (named) writer->use_named_temporaries();
    FakeReader reader(std::string(1000, 'x'));
    int reads = 0;
    reader.on_read = [&] {
      if (++reads == 3) {
        ssize_t n = ::write(ready[1], "r", 1);
        (void)n;
        for (;;) pause();
      }
    };
    std::string why;
    writer->write_member(file_member("big.bin"), reader, &why);
    _exit(4);
  }
  close(ready[1]);
  char byte;
  Interrupted result;
  if (read(ready[0], &byte, 1) == 1) result.while_writing = list_tree(dir);
  close(ready[0]);
  kill(child, sig);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.after = list_tree(dir);
  return result;
}

TEST(SafeWriterSignals, NoTemporaryFileOutlivesTheProcess) {
  struct Case {
    bool named;
    int sig;
    size_t temporaries_while_writing;
  } cases[] = {
      {false, SIGKILL, 0},
      {false, SIGTERM, 0},
      {true, SIGTERM, 1},
      {true, SIGINT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.named ? "named " : "O_TMPFILE ") + strsignal(c.sig));
    TempDir dir;
    Interrupted result = interrupt_mid_member(dir / "t", c.named, c.sig);
    EXPECT_EQ(result.signal, c.sig);
    EXPECT_EQ(result.while_writing.size(), c.temporaries_while_writing);
    EXPECT_EQ(result.after, std::vector<std::string>{});
  }
}

// A dead process's named temporaries go once named temporaries are used in that directory
// again: only there can any be left. A running one's, and every other name, are kept.
TEST(SafeWriterTemporaries, ADeadProcessesTemporariesGoWhereNamedOnesAreUsed) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  std::string gone = ".kelvo\\" + std::to_string(dead) + "-1.tmp";
  std::string reused = ".kelvo\\" + std::to_string(getpid()) + "-7.tmp";
  TempDir dir;
  const std::vector<std::string> kept = {".kelvo\\1-1.tmp",  // process 1 is always there
                                         ".kelvo\\-1.tmp",
                                         ".kelvo\\x-1.tmp",
                                         ".kelvo\\12-.tmp",
                                         ".kelvo\\12-3.tmpx",
                                         ".kelvo-" + std::to_string(dead) + "-1.tmp",
                                         "kelvo\\12-3.tmp",
                                         "notes.tmp"};
  for (const std::string& name : kept) write_file(dir / name, "keep");
  write_file(dir / gone, "stale");
  write_file(dir / reused, "stale");
  mkdir((dir / "sub").c_str(), 0755);
  write_file(dir / ("sub/" + gone), "not the target's own");
  std::vector<std::string> everything = kept;
  for (std::string name : {gone, reused, std::string("sub/"), "sub/" + gone}) {
    everything.push_back(name);
  }
  std::sort(everything.begin(), everything.end());
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "O_TMPFILE");
    std::unique_ptr<SafeWriter> writer = open_writer(dir.path(), named);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(list_tree(dir.path()), everything);
    FakeReader reader("member");
    std::string why;
    std::string name = named ? "b.txt" : "a.txt";
    EXPECT_EQ(writer->write_member(file_member(name), reader, &why), MemberOutcome::extracted);
    everything.push_back(name);
    if (named)
      std::erase_if(everything, [&](const std::string& e) { return e == gone || e == reused; });
    std::sort(everything.begin(), everything.end());
    EXPECT_EQ(list_tree(dir.path()), everything);
  }
}

// Where no file of no name can be linked in, its verified data is copied into a named
// temporary, and later members are written into one: nothing lost, nothing left.
TEST(SafeWriterTemporaries, WhereNothingCanBeLinkedInTheDataIsCopied) {
  TempDir dir;
  // As for an unprivileged process without /proc on kernels that allow AT_EMPTY_PATH to
  // privileged ones only.
  ASSERT_TRUE(run_with_failing_system_call(SYS_linkat, ENOENT, [&] {
    std::string err;
    std::unique_ptr<SafeWriter> writer = SafeWriter::open(dir / "t", &err);
    if (writer == nullptr) return 3;
    int status = 0;
    const std::string big(200000, 'b');
    for (const auto& [path, data] :
         {std::pair<const char*, std::string>{"sub/a.txt", big}, {"b.txt", "second"}}) {
      MemberInfo info = file_member(path);
      info.has_unix_time = true;
      info.unix_time = 1700000001;
      FakeReader reader(data);
      std::string why;
      if (writer->write_member(info, reader, &why) != MemberOutcome::extracted) status = 4;
    }
    return status;
  }));
  EXPECT_EQ(list_tree(dir / "t"), (std::vector<std::string>{"b.txt", "sub/", "sub/a.txt"}));
  EXPECT_TRUE(read_file(dir / "t/sub/a.txt") == std::string(200000, 'b'));
  EXPECT_EQ(read_file(dir / "t/b.txt"), "second");
  struct stat st;
  ASSERT_EQ(stat((dir / "t/sub/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000001);
}

}  // namespace

// A file written ahead is linked in only where the member is made new, whole, through files of
// no name: everywhere else the member's data is written (the file ahead holds other bytes here,
// so the test sees which was used).
TEST(SafeWriterStaged, LinkedInOnlyWhereTheDataWouldBeWrittenWhole) {
  struct Case {
    const char* name;
    bool named;
    std::optional<uint64_t> limit;
    bool existing_directory;  // the member's directory was there before
    MemberOutcome outcome;
    const char* left;  // the file's bytes afterwards, nullptr for none
  } cases[] = {
      {"fresh target", false, std::nullopt, false, MemberOutcome::extracted, "ahead"},
      {"exactly the limit", false, 5, false, MemberOutcome::extracted, "ahead"},
      {"past the limit", false, 4, false, MemberOutcome::failed, nullptr},
      {"named temporaries", true, std::nullopt, false, MemberOutcome::extracted, "data!"},
      {"directory there before", false, std::nullopt, true, MemberOutcome::extracted, "data!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir / "T";
    if (c.existing_directory) {
      ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
      ASSERT_EQ(mkdir((target + "/d").c_str(), 0755), 0);
    }
    std::unique_ptr<SafeWriter> writer = open_writer(target, c.named);
    ASSERT_NE(writer, nullptr);
    if (c.limit) writer->set_write_limit(*c.limit);
    MemberInfo info = file_member("d/f.txt");
    info.has_unix_time = true;
    info.unix_time = 1000000000;
    const std::string ahead = "ahead";
    UniqueFd staged =
        writer->stage_member(info, reinterpret_cast<const uint8_t*>(ahead.data()), ahead.size());
    ASSERT_TRUE(staged);
    FakeReader data("data!");
    std::string why;
    EXPECT_EQ(writer->write_member(info, data, &staged, ahead.size(), &why), c.outcome) << why;
    EXPECT_FALSE(staged);
    if (c.left == nullptr) {
      EXPECT_EQ(list_tree(target), std::vector<std::string>{"d/"});
      EXPECT_TRUE(writer->write_limit_reached());
      continue;
    }
    EXPECT_EQ(read_file(target + "/d/f.txt"), c.left);
    struct stat st = {};
    ASSERT_EQ(stat((target + "/d/f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(list_tree(target), (std::vector<std::string>{"d/", "d/f.txt"}));
  }
}

// A directory that cannot be opened for want of descriptors fails with the system's reason:
// nothing stands in its way.
TEST(SafeWriterTarget, ADirectoryThatCannotBeOpenedSaysWhy) {
  TempDir dir;
  std::unique_ptr<SafeWriter> writer = open_writer(dir.path());
  ASSERT_NE(writer, nullptr);
  // Made while descriptors are left: the sanitizers' checks of an object need one.
  FakeReader reader("data");
  std::string why;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit few = saved;
  few.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  std::vector<UniqueFd> taken;
  for (;;) {
    UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!fd) break;
    taken.push_back(std::move(fd));
  }
  MemberOutcome outcome = writer->write_member(file_member("A/B.TXT"), reader, &why);
  taken.clear();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(outcome, MemberOutcome::failed);
  EXPECT_EQ(why, "A: Too many open files");
  EXPECT_FALSE(path_exists(dir / "A/B.TXT"));
}
