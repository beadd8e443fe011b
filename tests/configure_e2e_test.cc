// Runs the built kelvocfg: through a pipe, and in a real terminal under tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
  int exit_code = -1;  // -1 when killed after the time limit
  std::string out;
};

// Runs argv in dir with the given standard input, for at most limit; standard output captured.
Result run_program(const std::vector<std::string>& argv, const fs::path& dir,
                   const std::string& input,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  Result result;
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    char buf[4096];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!killed && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kelvocfg-e2e-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

const std::string kelvocfg = KELVOCFG_PATH;

const std::string external_record =
    ";\r\n;  Archive program installed by Kelvo Configuration program\r\n;\r\n"
    "ArcProgram: UNBOX.EXE\r\nUnpacking : x -y\r\nSearch Str: *.BOX\r\n";

}  // namespace

TEST(KelvocfgPiped, InstallsAnExternalUnpackerAndQuitsWithZero) {
  TempDir dir;
  Result r = run_program({kelvocfg}, dir.path, "1UNBOX.EXE\nx -y\n*.BOX\nk\x1b");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir.path / "KELVO.CFG"), external_record);
  EXPECT_TRUE(
      r.out.starts_with("\x1b[2J\x1b[H\x1b[40m\x1b[1;40;33m Kelvo  \x1b[0;40;36m"
                        "Directory Unpacker Configuration Program v2.0\r\n"))
      << r.out.substr(0, 80);
  EXPECT_NE(r.out.find("\x1b[1;40;37m   1.......Install External Unpacker                \r\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\x1b[1;40;32m\r\nThe program is installed as an external unpacker.\r\n"),
            std::string::npos);
  // The last menu, its colour 0 for the key read, and the bell of ESC.
  EXPECT_TRUE(
      r.out.ends_with("                                                    \r\n"
                      "\x1b[0;40;30m\a"));
}

TEST(KelvocfgPiped, InputThatEndsEarlyEndsWithZero) {
  struct Case {
    std::string input;
    std::string file;  // what KELVO.CFG holds afterwards; "-" for no file
  };
  const std::string heading =
      ";\r\n;  Archive program installed by Kelvo Configuration program\r\n;\r\n";
  const Case cases[] = {
      {"", "-"},
      {"x", "-"},
      {"4", "-"},
      {"1", ""},
      {"1\n\n", ""},
      {"1UNBOX.EXE\n", heading + "ArcProgram: UNBOX.EXE\r\n"},
      {"1UNBOX.EXE\nx -y\n\n", heading + "ArcProgram: UNBOX.EXE\r\nUnpacking : x -y\r\n"},
      {"1UNBOX.EXE\nx -y\n*.BOX\n", external_record},
      {"1UNBOX.EXE\nx -y\n*.BOX", external_record},
      {"2", ""},
      {"3a comment\n", ""},
      {"3a comment\ny", "; a comment\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Result r = run_program({kelvocfg}, dir.path, c.input, std::chrono::seconds(5));
    EXPECT_EQ(r.exit_code, 0) << c.input;
    if (c.file == "-") {
      EXPECT_FALSE(fs::exists(dir.path / "KELVO.CFG")) << c.input;
    } else {
      EXPECT_EQ(read_file(dir.path / "KELVO.CFG"), c.file) << c.input;
    }
  }
}

TEST(KelvocfgPiped, ArgumentsChangeNothing) {
  TempDir plain, with_args;
  Result a = run_program({kelvocfg}, plain.path, "43hello\nyk\x1b");
  Result b = run_program({kelvocfg, "-F", "/?", "x"}, with_args.path, "43hello\nyk\x1b");
  EXPECT_EQ(a.exit_code, 0);
  EXPECT_EQ(b.exit_code, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(read_file(with_args.path / "KELVO.CFG"), "; hello\r\n");
}

TEST(KelvocfgPiped, ConfigFileThatCannotBeOpenedIsReported) {
  TempDir dir;
  fs::create_directory(dir.path / "KELVO.CFG");
  Result r = run_program({kelvocfg}, dir.path, "2k\x1b");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\x1b[1;40;31m\r\nCannot open KELVO.CFG: "), std::string::npos);
  EXPECT_EQ(r.out.find("The program is installed as virus scanner."), std::string::npos);
  EXPECT_EQ(r.out.find("File Name: "), std::string::npos);
}
