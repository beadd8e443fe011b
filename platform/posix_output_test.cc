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
