#include "common/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class OpenRegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/unique_fd_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST_F(OpenRegularFile, TakesARegularFileAndClosesItWithItsOwner) {
  std::string file = dir_ + "/a";
  int errnum = -1;
  int raw = -1;
  {
    UniqueFd fd = open_regular_file(file, O_WRONLY | O_CREAT | O_EXCL, 0600, &errnum);
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(errnum, 0);
    raw = fd.get();
    EXPECT_EQ(fcntl(raw, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(raw, F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_FALSE(is_open(raw));
}

TEST_F(OpenRegularFile, RefusesEveryOtherKindWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir_ + "/dir").c_str(), 0700), 0);
  struct Case {
    const char* name;
    int errnum;
    mode_t kind;
  } cases[] = {{"fifo", EINVAL, S_IFIFO}, {"dir", EISDIR, S_IFDIR}, {"none", ENOENT, 0}};
  for (const Case& c : cases) {
    int errnum = 0;
    struct stat st {};
    UniqueFd fd = open_regular_file(dir_ + "/" + c.name, O_RDONLY, 0, &errnum, &st);
    EXPECT_FALSE(fd.valid()) << c.name;
    EXPECT_EQ(errnum, c.errnum) << c.name;
    if (c.kind != 0) {
      EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << c.name;
    }
  }
}

TEST_F(OpenRegularFile, OpensRelativeToADirectory) {
  ASSERT_EQ(close(open((dir_ + "/b").c_str(), O_WRONLY | O_CREAT, 0600)), 0);
  UniqueFd dir(open(dir_.c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(dir.valid());
  int errnum = -1;
  UniqueFd fd = open_regular_file(dir.get(), "b", O_RDONLY, 0, &errnum);
  EXPECT_TRUE(fd.valid());
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(fd.close(), EBADF);
}

TEST(UniqueFd, MovesOwnership) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  UniqueFd a(pipe_fds[0]);
  UniqueFd b(std::move(a));
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(b.get(), pipe_fds[0]);
  UniqueFd c(pipe_fds[1]);
  c = std::move(b);
  EXPECT_FALSE(is_open(pipe_fds[1]));
  EXPECT_TRUE(is_open(pipe_fds[0]));
  c.reset();
  EXPECT_FALSE(is_open(pipe_fds[0]));
}

}  // namespace
