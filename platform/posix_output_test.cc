// Standard output on the host: buffered for a file or a pipe, at once on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix_platform.h"
#include "tests/support.h"

// Output written to a file (not a terminal) keeps its bytes and waits for flush.
TEST(PosixOutput, BufferedUntilFlushedWhenNotATerminal) {
  char name[] = "/tmp/kelvo-out-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  {
    PosixOutput out;
    out.write("\x1b[2Jbanner");
    EXPECT_EQ(read_file(name), "");
    out.flush();
    EXPECT_EQ(read_file(name), "\x1b[2Jbanner");
    out.write("tail");
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fd);
  EXPECT_EQ(read_file(name), "\x1b[2Jbannertail");  // flushed when the program ends
  unlink(name);
}

// NO_COLOR to a file: carriage returns go too, so a log holds lines of text alone; an empty
// NO_COLOR counts as unset.
TEST(PosixOutput, PlainOutputToAFileDropsCarriageReturns) {
  for (const char* value : {"1", ""}) {
    char name[] = "/tmp/kelvo-out-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    setenv("NO_COLOR", value, 1);
    bool plain;
    {
      PosixOutput out;
      plain = out.plain();
      out.write("\rKelvo: Unpacking A.ZIP\n");
    }
    unsetenv("NO_COLOR");
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fd);
    EXPECT_EQ(plain, value[0] != '\0');
    EXPECT_EQ(read_file(name), plain ? "Kelvo: Unpacking A.ZIP\n" : "\rKelvo: Unpacking A.ZIP\n");
    unlink(name);
  }
}

// On a terminal every write goes out at once, and a clear homes the cursor.
TEST(PosixOutput, TerminalGetsEachWriteAndCursorHomeAfterClear) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(slave, STDOUT_FILENO);
  std::string got;
  {
    PosixOutput out;
    out.write("\x1b[2J\x1b[1;37mA\x1b[2J");
    // Read what arrived without waiting for the end of the program.
    pollfd ready{master, POLLIN, 0};
    char buf[256];
    while (poll(&ready, 1, 2000) == 1) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      if (got.size() >= 22) break;
    }
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(slave);
  close(master);
  EXPECT_EQ(got, "\x1b[2J\x1b[H\x1b[1;37mA\x1b[2J\x1b[H");
}

// A held screen comes out, when released, as its writes would have: kelvo's own text as
// PosixOutput puts it (NO_COLOR to a file: no carriage returns), each stream to its own file
// in its order, after what was written before the release.
TEST(PosixOutput, AHeldScreenComesOutAsItsWritesWouldHave) {
  char out_name[] = "/tmp/kelvo-out-XXXXXX", err_name[] = "/tmp/kelvo-err-XXXXXX";
  int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
  ASSERT_GE(out_fd, 0);
  ASSERT_GE(err_fd, 0);
  fflush(stdout);
  int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  setenv("NO_COLOR", "1", 1);
  {
    PosixOutput out;
    std::unique_ptr<HeldOutput> held = out.hold();
    ASSERT_TRUE(held);
    held->write("\rKelvo: Unpacking B.ZIP\n");
    held->write_error("Kelvo: ERROR : Permission denied\n");
    held->write("\rafter\n");
    out.write("\rKelvo: Unpacking A.ZIP\n");
    EXPECT_EQ(read_file(out_name), "");
    held->release();
    out.write("done\n");
  }
  unsetenv("NO_COLOR");
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  close(out_fd);
  close(err_fd);
  EXPECT_EQ(read_file(out_name), "Kelvo: Unpacking A.ZIP\nKelvo: Unpacking B.ZIP\nafter\ndone\n");
  EXPECT_EQ(read_file(err_name), "Kelvo: ERROR : Permission denied\n");
  unlink(out_name);
  unlink(err_name);
}

// On a terminal, where both streams are one, a held screen keeps their order, and its clears
// home the cursor as the terminal's own writes do.
TEST(PosixOutput, AHeldScreenOnATerminalKeepsOneOrder) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fflush(stdout);
  int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
  dup2(slave, STDOUT_FILENO);
  dup2(slave, STDERR_FILENO);
  std::string got;
  {
    PosixOutput out;
    EXPECT_TRUE(out.one_stream());
    std::unique_ptr<HeldOutput> held = out.hold();
    ASSERT_TRUE(held);
    held->write("\x1b[2JA");
    held->write_error("E");
    held->write("B");
    held->release();
    pollfd ready{master, POLLIN, 0};
    char buf[256];
    while (got.size() < 10 && poll(&ready, 1, 2000) == 1) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  close(slave);
  close(master);
  EXPECT_EQ(got, "\x1b[2J\x1b[HAEB");
}
