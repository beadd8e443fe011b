#include "platform/console_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void close_write() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  void send(std::string_view bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string drain() {
    std::string out;
    char buf[256];
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

}  // namespace

TEST(DosScanCode, CursorAndFunctionKeys) {
  struct Case {
    std::string_view sequence;
    int scan_code;
  };
  const Case cases[] = {
      {"[A", 72},   {"OB", 80},   {"[C", 77},    {"[D", 75},    {"[H", 71},    {"OF", 79},
      {"[5~", 73},  {"[6~", 81},  {"[2~", 82},   {"[3~", 83},   {"OP", 59},    {"[[A", 59},
      {"[15~", 63}, {"[21~", 68}, {"[24~", 134}, {"[1;5A", 72}, {"[3;2~", 83}, {"[1;2Q", 60},
      {"[E", 0},    {"x", 0},     {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_scan_code(c.sequence), c.scan_code) << c.sequence;
}

TEST(PosixConsole, WritesAnsiSequencesForColoursAndClearing) {
  Pipe in, out;
  PosixConsole console(in.fds[0], out.fds[1]);
  console.set_background_colour(0);
  console.set_text_colour(14);
  console.write("A%sB\a\r\n");
  console.clear_screen();
  console.set_background_colour(1);
  console.set_text_colour(3);
  EXPECT_EQ(out.drain(),
            "\x1b[40m\x1b[1;40;33mA%sB\a\r\n\x1b[2J\x1b[H\x1b[44m\x1b[0;40;36m\x1b[44m");
}

TEST(PosixConsole, PipedInputGivesBytesAsKeysAndLines) {
  Pipe in, out;
  in.send("1UNBOX.EXE\nx -y\r\n\x1b[Ak\x1b");
  in.close_write();
  PosixConsole console(in.fds[0], out.fds[1]);
  EXPECT_EQ(console.read_key(), '1');
  EXPECT_EQ(console.read_line(), "UNBOX.EXE");
  EXPECT_EQ(console.read_line(), "x -y");
  // Not a terminal: an ESC is the byte itself, whatever follows it.
  EXPECT_EQ(console.read_key(), 27);
  EXPECT_EQ(console.read_key(), '[');
  EXPECT_EQ(console.read_key(), 'A');
  EXPECT_EQ(console.read_key(), 'k');
  EXPECT_EQ(console.read_key(), 27);
  EXPECT_EQ(console.read_key(), std::nullopt);
  EXPECT_EQ(console.read_line(), std::nullopt);
  EXPECT_EQ(out.drain(), "");  // nothing echoed to a pipe
}

TEST(PosixConsole, InputEndingWithinALineGivesThatLineThenTheEnd) {
  Pipe in, out;
  in.send("abc");
  in.close_write();
  PosixConsole console(in.fds[0], out.fds[1]);
  EXPECT_EQ(console.read_line(), "abc");
  EXPECT_EQ(console.read_line(), std::nullopt);
  EXPECT_EQ(console.read_key(), std::nullopt);
}

// A pseudo-terminal stands in for the user's terminal.
class PosixConsoleTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string screen() {
    std::string out;
    char buf[256];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 100) > 0) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  int master_ = -1;
  int slave_ = -1;
  termios original_{};
};

TEST_F(PosixConsoleTerminal, CursorKeysComeAsTwoCodesAndALoneEscAsItself) {
  PosixConsole console(slave_, slave_);
  type("\x1b[A");
  EXPECT_EQ(console.read_key(), 0);
  EXPECT_EQ(console.read_key(), 72);
  type("\x1bOP");
  EXPECT_EQ(console.read_key(), 0);
  EXPECT_EQ(console.read_key(), 59);
  type("\x1b");
  EXPECT_EQ(console.read_key(), 27);
  type("\x1b\x1b");
  EXPECT_EQ(console.read_key(), 27);
  EXPECT_EQ(console.read_key(), 27);
  type("q");
  EXPECT_EQ(console.read_key(), 'q');
  EXPECT_EQ(screen(), "");  // keys are not echoed
}

TEST_F(PosixConsoleTerminal, LineFeedOnlyMovesDownAndLinesAreEchoed) {
  PosixConsole console(slave_, slave_);
  console.write("a\nb\r");
  EXPECT_EQ(screen(), "a\nb\r");
  // Typed once the console waits for the line, as a user types after the prompt.
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    type("x -y\r");
  });
  EXPECT_EQ(console.read_line(), "x -y");
  typist.join();
  EXPECT_EQ(screen(), "x -y\r\n");
}

TEST_F(PosixConsoleTerminal, CursorKeysTypedWithinALineAreNoPartOfIt) {
  PosixConsole console(slave_, slave_);
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    type("UN\x1b[DBOX\x1bOP.EXE\x1b[15~\x1b[1;5A\r");
  });
  EXPECT_EQ(console.read_line(), "UNBOX.EXE");
  typist.join();
}

TEST_F(PosixConsoleTerminal, TerminalIsRestoredWhenTheConsoleGoes) {
  {
    PosixConsole console(slave_, slave_);
    termios during{};
    ASSERT_EQ(tcgetattr(slave_, &during), 0);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_oflag, original_.c_oflag);
  EXPECT_EQ(after.c_lflag, original_.c_lflag);
  EXPECT_EQ(screen(), "\x1b[0m");
}

TEST_F(PosixConsoleTerminal, TerminalIsRestoredWhenASignalEndsTheProgram) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PosixConsole console(slave_, slave_);
      raise(sig);
      _exit(0);  // not reached: the signal ends the program
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << sig;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_oflag, original_.c_oflag) << sig;
    EXPECT_EQ(after.c_lflag, original_.c_lflag) << sig;
    EXPECT_EQ(screen(), "\x1b[0m") << sig;
  }
}
