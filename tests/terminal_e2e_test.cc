// kelvo in a real terminal (a tmux pane): the shell's prompt after a run comes back in the
// terminal's own colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archivers/test_support.h"

namespace {

// The colours in force where the capture's last "READY>" prompt begins, following the SGR
// sequences that tmux's capture-pane -e writes: whether they are the terminal's defaults.
bool prompt_in_default_colours(const std::string& capture) {
  size_t prompt = capture.rfind("READY>");
  if (prompt == std::string::npos) return false;
  bool fg = false, bg = false, bold = false;  // set away from the default
  for (size_t i = 0; i < prompt; ++i) {
    if (capture[i] != '\x1b' || i + 1 >= prompt || capture[i + 1] != '[') continue;
    size_t end = capture.find('m', i);
    if (end == std::string::npos || end > prompt) break;
    std::vector<int> codes;
    std::string params = capture.substr(i + 2, end - i - 2);
    size_t start = 0;
    do {
      size_t semicolon = params.find(';', start);
      std::string code = params.substr(start, semicolon - start);
      codes.push_back(code.empty() ? 0 : std::stoi(code));
      start = semicolon == std::string::npos ? params.size() + 1 : semicolon + 1;
    } while (start <= params.size());
    for (size_t k = 0; k < codes.size(); ++k) {
      int c = codes[k];
      if (c == 0) fg = bg = bold = false;
      if (c == 1) bold = true;
      if (c == 22) bold = false;
      if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97) || c == 38) fg = true;
      if (c == 39) fg = false;
      if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107) || c == 48) bg = true;
      if (c == 49) bg = false;
      if (c == 38 || c == 48) k = codes.size();  // the colour's own numbers follow
    }
    i = end;
  }
  return !fg && !bg && !bold;
}

TEST(PromptColours, TheCheckSeesColoursLeftBehind) {
  EXPECT_TRUE(prompt_in_default_colours("\x1b[1m\x1b[36m\x1b[40mA\n\x1b[39m\x1b[49m\x1b[0mREADY>"));
  EXPECT_TRUE(prompt_in_default_colours("A\nREADY>"));
  EXPECT_FALSE(prompt_in_default_colours("\x1b[37m\x1b[40mA\nREADY>"));
  EXPECT_FALSE(prompt_in_default_colours("\x1b[33m\x1b[40mREADY>"));
  EXPECT_FALSE(prompt_in_default_colours("\x1b[0m\x1b[1mREADY>"));
}

class KelvoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_program({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
    RunResult made =
        run_program({"bash", KELVO_SOURCE_DIR "/scripts/sample.sh", sample_}, "",
                    {"ZOO_FIXTURE=" KELVO_BINARY_DIR "/archivers/zoo/zoo_fixture_writer"});
    ASSERT_EQ(made.status, 0) << made.err;
    socket_ = "kelvo-terminal-" + std::to_string(getpid());
    std::string shell = "cd " + sample_ + " && exec env -i PATH=" + installed_prefix() +
                        "/bin:/usr/bin:/bin TERM=screen PS1='READY> ' bash --norc --noprofile -i";
    RunResult r =
        tmux({"-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40", "-s", "t", shell});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    started_ = true;
  }
  void TearDown() override {
    if (started_) tmux({"kill-server"});
  }
  RunResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_});
    return run_program(args, dir_.path(), {}, "", std::chrono::seconds(10));
  }
  // Types a command line and waits, at most 30 seconds, for the prompt after it below the text
  // `shown` (the run clears the screen, the line typed with it).
  bool run_and_wait(const std::string& line, const std::string& shown) {
    return tmux({"send-keys", "-t", "t", line, "Enter"}).status == 0 && wait_for_prompt(shown);
  }
  bool wait_for_prompt(const std::string& shown) {
    for (int i = 0; i < 300; ++i) {
      std::string screen = tmux({"capture-pane", "-p", "-t", "t"}).out;
      while (!screen.empty() && (screen.back() == '\n' || screen.back() == ' ')) screen.pop_back();
      size_t at = screen.find(shown);
      if (at != std::string::npos && screen.ends_with("\nREADY>") &&
          screen.rfind("\nREADY>") > at) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << tmux({"capture-pane", "-p", "-t", "t"}).out;
    return false;
  }

  TempDir dir_;
  std::string sample_ = dir_ / "sample";
  std::string socket_;
  bool started_ = false;
};

TEST_F(KelvoTerminal, PromptAfterARunIsInTheTerminalsOwnColours) {
  ASSERT_TRUE(run_and_wait("kelvo -X", "Kelvo Report:"));
  std::string capture = tmux({"capture-pane", "-p", "-e", "-t", "t"}).out;
  EXPECT_TRUE(prompt_in_default_colours(capture)) << capture;
}

// Ctrl-C while an archiver runs: kelvo stops with 130 and the prompt is in the terminal's own
// colours, not in the archiver's colour 6.
TEST_F(KelvoTerminal, PromptAfterCtrlCIsInTheTerminalsOwnColours) {
  std::string slow = dir_ / "slow";
  std::filesystem::create_directories(slow + "/bin");
  write_file(slow + "/bin/PKUNZIP.EXE", "#!/bin/sh\nsleep 30\n", std::filesystem::perms(0755));
  write_file(slow + "/A.ZIP", "PK");
  ASSERT_EQ(
      tmux({"send-keys", "-t", "t",
            "cd " + slow + " && PATH=" + slow + "/bin:$PATH kelvo -Z; echo status $?", "Enter"})
          .status,
      0);
  bool running = false;
  for (int i = 0; i < 100 && !running; ++i) {
    running = tmux({"capture-pane", "-p", "-t", "t"}).out.find("Kelvo: Unpacking A.ZIP") !=
              std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(running);
  ASSERT_EQ(tmux({"send-keys", "-t", "t", "C-c"}).status, 0);
  ASSERT_TRUE(wait_for_prompt("status 130"));
  std::string capture = tmux({"capture-pane", "-p", "-e", "-t", "t"}).out;
  EXPECT_TRUE(prompt_in_default_colours(capture)) << capture;
}

}  // namespace
