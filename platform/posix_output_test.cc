// Standard output on the host: buffered for a file or a pipe, at once on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/unique_fd.h"
#include "platform/posix_platform.h"
#include "tests/support.h"

namespace {

// A standard stream sent to another descriptor until the end of the scope; what was buffered
// for the stream before goes out first.
class Redirected {
 public:
  Redirected(int stream, int fd) : stream_(stream), saved_(dup(stream)) {
    fflush(stdout);
    dup2(fd, stream_);
  }
  ~Redirected() {
    dup2(saved_, stream_);
    close(saved_);
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

 private:
  int stream_;
  int saved_;
};

// A new file that a stream can be sent to.
int open_new(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
}

// What arrives at a terminal's master side until want bytes have come or two seconds pass
// without any, without waiting for the end of the program.
std::string read_terminal(int master, size_t want) {
  std::string got;
  pollfd ready{master, POLLIN, 0};
  char buf[256];
  while (got.size() < want && poll(&ready, 1, 2000) == 1) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace

// Output written to a file (not a terminal) keeps its bytes and waits for flush.
TEST(PosixOutput, BufferedUntilFlushedWhenNotATerminal) {
  TempDir dir;
  UniqueFd fd(open_new(dir / "out"));
  ASSERT_TRUE(fd);
  {
    Redirected to_file(STDOUT_FILENO, fd.get());
    PosixOutput out;
    out.write("\x1b[2Jbanner");
    EXPECT_EQ(read_file(dir / "out"), "");
    out.flush();
    EXPECT_EQ(read_file(dir / "out"), "\x1b[2Jbanner");
    out.write("tail");
  }
  EXPECT_EQ(read_file(dir / "out"), "\x1b[2Jbannertail");  // flushed when the program ends
}

// NO_COLOR to a file: carriage returns go too, so a log holds lines of text alone; an empty
// NO_COLOR counts as unset.
TEST(PosixOutput, PlainOutputToAFileDropsCarriageReturns) {
  for (const char* value : {"1", ""}) {
    TempDir dir;
    UniqueFd fd(open_new(dir / "out"));
    ASSERT_TRUE(fd);
    setenv("NO_COLOR", value, 1);
    bool plain;
    {
      Redirected to_file(STDOUT_FILENO, fd.get());
      PosixOutput out;
      plain = out.plain();
      out.write("\rKelvo: Unpacking A.ZIP\n");
    }
    unsetenv("NO_COLOR");
    EXPECT_EQ(plain, value[0] != '\0');
    EXPECT_EQ(read_file(dir / "out"),
              plain ? "Kelvo: Unpacking A.ZIP\n" : "\rKelvo: Unpacking A.ZIP\n");
  }
}

// On a terminal every write goes out at once, and a clear homes the cursor.
TEST(PosixOutput, TerminalGetsEachWriteAndCursorHomeAfterClear) {
  int master_fd, slave_fd;
  ASSERT_EQ(openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr), 0);
  UniqueFd master(master_fd), slave(slave_fd);
  std::string got;
  {
    Redirected to_terminal(STDOUT_FILENO, slave.get());
    PosixOutput out;
    out.write("\x1b[2J\x1b[1;37mA\x1b[2J");
    got = read_terminal(master.get(), 22);
  }
  EXPECT_EQ(got, "\x1b[2J\x1b[H\x1b[1;37mA\x1b[2J\x1b[H");
}

// A held screen comes out, when released, as its writes would have: kelvo's own text as
// PosixOutput puts it (NO_COLOR to a file: no carriage returns), each stream to its own file
// in its order, after what was written before the release.
TEST(PosixOutput, AHeldScreenComesOutAsItsWritesWouldHave) {
  TempDir dir;
  UniqueFd out_fd(open_new(dir / "out")), err_fd(open_new(dir / "err"));
  ASSERT_TRUE(out_fd);
  ASSERT_TRUE(err_fd);
  setenv("NO_COLOR", "1", 1);
  {
    Redirected out_to_file(STDOUT_FILENO, out_fd.get());
    Redirected err_to_file(STDERR_FILENO, err_fd.get());
    PosixOutput out;
    std::unique_ptr<HeldOutput> held = out.hold();
    ASSERT_TRUE(held);
    held->write("\rKelvo: Unpacking B.ZIP\n");
    held->write_error("Kelvo: ERROR : Permission denied\n");
    held->write("\rafter\n");
    out.write("\rKelvo: Unpacking A.ZIP\n");
    EXPECT_EQ(read_file(dir / "out"), "");
    held->release();
    out.write("done\n");
  }
  unsetenv("NO_COLOR");
  EXPECT_EQ(read_file(dir / "out"),
            "Kelvo: Unpacking A.ZIP\nKelvo: Unpacking B.ZIP\nafter\ndone\n");
  EXPECT_EQ(read_file(dir / "err"), "Kelvo: ERROR : Permission denied\n");
}

// On a terminal, where both streams are one, a held screen keeps their order, and its clears
// home the cursor as the terminal's own writes do.
TEST(PosixOutput, AHeldScreenOnATerminalKeepsOneOrder) {
  int master_fd, slave_fd;
  ASSERT_EQ(openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr), 0);
  UniqueFd master(master_fd), slave(slave_fd);
  std::string got;
  {
    Redirected out_to_terminal(STDOUT_FILENO, slave.get());
    Redirected err_to_terminal(STDERR_FILENO, slave.get());
    PosixOutput out;
    EXPECT_TRUE(out.one_stream());
    std::unique_ptr<HeldOutput> held = out.hold();
    ASSERT_TRUE(held);
    held->write("\x1b[2JA");
    held->write_error("E");
    held->write("B");
    held->release();
    got = read_terminal(master.get(), 10);
  }
  EXPECT_EQ(got, "\x1b[2J\x1b[HAEB");
}
