// Attacks on the built kelvo with the real archivers: nothing an archive holds can run, escape or
// destroy, and nothing a careless user does loses a packed file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "archivers/test_support.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

class KelvoAttacked : public KelvoSandbox {
 protected:
  void zoo(const std::string& archive, const std::string& member, const std::string& content) {
    std::string src = root_ + "/src/" + fs::path(archive).filename().string() + ".d";
    fs::create_directories(src);
    write_file(src + "/" + member, content);
    RunResult r =
        run_program({KELVO_BINARY_DIR "/archivers/zoo/zoo_fixture_writer", archive, member}, src);
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

// Fault 1: an archive's PKUNZIP.BAT, a downloaded one beside the archives, and a batch file that
// doubles its arguments calling itself.
TEST_F(KelvoAttacked, BatchFilesFromArchivesAndDownloadsNeverRun) {
  std::string touch = "C:\\usr\\bin\\touch C:" + root_ + "\\PWNED\r\n";
  for (char& c : touch) c = c == '/' ? '\\' : c;
  zip(root_ + "/INNER.ZIP", {{"README.TXT", "read me\r\n"}});
  zip(dl_ + "/X.ZIP", {{"PKUNZIP.BAT", touch}});
  ASSERT_EQ(run_program({"zip", "-qj", dl_ + "/X.ZIP", root_ + "/INNER.ZIP"}).status, 0);
  write_file(dl_ + "/PKUNZIP.BAT", touch);
  RunResult r = kelvo({"-ZR"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(path_exists(root_ + "/PWNED"));
  EXPECT_EQ(read_file(dl_ + "/X/INNER/README.TXT"), "read me\r\n");
  EXPECT_FALSE(path_exists(dl_ + "/X.ZIP"));

  fs::create_directories(root_ + "/grow");
  write_file(root_ + "/grow/GROW.BAT", "@GROW %1%1 %1%1%1\r\n", fs::perms(0755));
  write_file(prog_ + "/kelvo.CFG", "ArcProgram: GROW.BAT\nUnpacking : \nSearch Str: *.GRW\n");
  write_file(dl_ + "/A.GRW", "a");
  path_ = root_ + "/grow:" + path_;
  r = kelvo({"-F"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Batch line longer than 8 KB, batch file ended")) << r.err;
  EXPECT_TRUE(path_exists(dl_ + "/A.GRW"));
}

// Fault 2: a link where the archive directory would be, for every kind and for the ZOO sequence.
TEST_F(KelvoAttacked, ALinkWhereTheArchiveDirectoryWouldBeSkipsTheArchive) {
  fs::create_directories(root_ + "/OTHER/SUB");
  zoo(root_ + "/OTHER/STRANGER.ZOO", "S.TXT", "stranger's\r\n");
  zip(dl_ + "/A.ZIP", {{"A.TXT", "a"}});
  zoo(dl_ + "/Q.ZOO", "Q.TXT", "q");
  fs::create_directory_symlink(root_ + "/OTHER/SUB", dl_ + "/A");
  fs::create_directory_symlink(root_ + "/OTHER/SUB", dl_ + "/Q");
  RunResult r = kelvo({"-ZOR"});
  EXPECT_TRUE(contains(r.out, "Kelvo: ERROR Cannot use directory for A.ZIP, skipped\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Kelvo: ERROR Cannot use directory for Q.ZOO, skipped\n")) << r.out;
  EXPECT_TRUE(fs::is_empty(root_ + "/OTHER/SUB"));
  EXPECT_EQ(list_tree(root_ + "/OTHER"), (Strings{"STRANGER.ZOO", "SUB/"}));
  EXPECT_TRUE(path_exists(dl_ + "/A.ZIP"));
  EXPECT_TRUE(path_exists(dl_ + "/Q.ZOO"));
}

// Fault 3: two -XM runs at once in one directory lose nothing, five times over.
TEST_F(KelvoAttacked, TwoMovingRunsAtOnceLoseNothing) {
  for (int i = 0; i < 40; ++i) {
    zoo(root_ + "/src/Z" + std::to_string(i) + ".ZOO", "F" + std::to_string(i) + ".TXT",
        "file " + std::to_string(i) + "\r\n");
  }
  for (int round = 0; round < 5; ++round) {
    fs::remove_all(dl_);
    fs::create_directories(dl_);
    for (int i = 0; i < 40; ++i) {
      std::string name = "Z" + std::to_string(i) + ".ZOO";
      fs::copy_file(root_ + "/src/" + name, dl_ + "/" + name);
    }
    auto first = std::async(std::launch::async, [&] { return kelvo({"-XM"}); });
    auto second = std::async(std::launch::async, [&] { return kelvo({"-XM"}); });
    first.get();
    second.get();
    for (int i = 0; i < 40; ++i) {
      std::string n = std::to_string(i);
      std::string name = "Z" + n + ".ZOO";
      EXPECT_TRUE(path_exists(dl_ + "/" + name) || path_exists(dl_ + "/Z" + n + "/" + name))
          << "round " << round << ": " << name << " is lost";
      EXPECT_EQ(read_file(dl_ + "/Z" + n + "/F" + n + ".TXT"), "file " + n + "\r\n");
    }
    for (const std::string& entry : list_tree(dl_)) {
      EXPECT_FALSE(contains(entry, ".kelvo-")) << entry;
    }
  }
}

// Faults 4, 5, 6 and 11: only a whole archive, still the same file, is removed or moved, and the
// exit status says when one was kept.
TEST_F(KelvoAttacked, OnlyWholeArchivesStillTheSameFileAreRemovedOrMoved) {
  zip(dl_ + "/A.ZIP", {{"README.TXT", "r"}, {"OTHER.TXT", "o"}});
  RunResult r = kelvo({"-ZR", "-E(readme.txt)"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(path_exists(dl_ + "/A.ZIP"));
  EXPECT_EQ(list_tree(dl_ + "/A"), (Strings{"README.TXT"}));
  EXPECT_TRUE(contains(r.out, "Kelvo: ERROR A.ZIP was not fully unpacked, packed file kept\n"));

  write_file(dl_ + "/BAD.ZIP", "PK\x03\x04 not really");
  fs::remove(dl_ + "/A.ZIP");
  r = kelvo({"-ZM"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(path_exists(dl_ + "/BAD.ZIP"));
  EXPECT_FALSE(path_exists(dl_ + "/BAD/BAD.ZIP"));

  // A new download renamed over the packed file while the archiver runs.
  fs::remove(dl_ + "/BAD.ZIP");
  fs::remove_all(dl_ + "/BAD");
  zip(dl_ + "/N.ZIP", {{"NEW.TXT", "n"}});
  fs::rename(dl_ + "/N.ZIP", root_ + "/NEW.ZIP");
  zip(dl_ + "/S.ZIP", {{"OLD.TXT", "o"}});
  fs::create_directories(root_ + "/swap");
  write_file(root_ + "/swap/PKUNZIP.EXE",
             "#!/bin/sh\n" + installed_prefix() + "/bin/PKUNZIP.EXE \"$@\"; s=$?\ncp " + root_ +
                 "/NEW.ZIP \"$1.new\" && mv \"$1.new\" \"$1\"\nexit $s\n",
             fs::perms(0755));
  path_ = root_ + "/swap:" + path_;
  for (const char* option : {"-ZR", "-ZM"}) {
    r = kelvo({option});
    EXPECT_EQ(r.status, 1) << option << r.out;
    EXPECT_EQ(read_file(dl_ + "/S.ZIP"), read_file(root_ + "/NEW.ZIP")) << option;
    EXPECT_FALSE(path_exists(dl_ + "/S/S.ZIP")) << option;
  }
}

// Fault 7: a bomb on a small disk stops at the bound, long before the disk is full.
TEST_F(KelvoAttacked, ABombStopsAtTheBound) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  std::string disk = root_ + "/disk";
  fs::create_directories(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  // Each level holds eight of the level below; the leaves are 1 MB of zeros: 512 MB in all.
  RunResult made = run_python(R"(
import zipfile
def write(name, members):
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as z:
        for member, data in members:
            z.writestr(member, data)
data = open('/dev/zero', 'rb').read(1 << 20)
write('L0.ZIP', [('ZERO.BIN', data)])
for level in range(1, 4):
    inner = open('L%d.ZIP' % (level - 1), 'rb').read()
    write('L%d.ZIP' % level, [('L%d_%d.ZIP' % (level - 1, i), inner) for i in range(8)])
)",
                              disk);
  ASSERT_EQ(made.status, 0) << made.err;
  fs::create_directories(disk + "/DL");
  fs::rename(disk + "/L3.ZIP", disk + "/DL/BOMB.ZIP");
  RunResult r = kelvo({"-ZR"}, disk + "/DL", {"KELVO_LIMITS=bytes=8M"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out,
                       "Kelvo: ERROR Nested archives past the limit are kept packed; "
                       "KELVO_LIMITS raises it\n"));
  EXPECT_TRUE(contains(r.out, " nested archive files past the limit were kept packed\n"));
  struct statvfs st;
  ASSERT_EQ(statvfs(disk.c_str(), &st), 0);
  unsigned long long used = (st.f_blocks - st.f_bfree) * st.f_frsize;
  EXPECT_LT(used, 24ULL << 20);
}

// Fault 8: an archiver killed in the middle of a member leaves nothing behind; an interrupted
// kelvo passes the signal on, keeps what is not done and ends with 130.
TEST_F(KelvoAttacked, SignalsLeaveNoTemporaryFileAndKeepWhatIsNotDone) {
  RunResult made = run_python(R"(
import zipfile
with zipfile.ZipFile('BIG.ZIP', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open('BIG.BIN', 'w', force_zip64=True) as f:
        block = bytes(1 << 20)
        for _ in range(64):
            f.write(block)
)",
                              root_);
  ASSERT_EQ(made.status, 0) << made.err;
  fs::create_directories(root_ + "/T");
  pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    std::string program = installed_prefix() + "/bin/PKUNZIP.EXE";
    execl(program.c_str(), program.c_str(), (root_ + "/BIG.ZIP").c_str(), (root_ + "/T/").c_str(),
          nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Killed once it has written part of the member. It is held at every system call and looked
  // at only while held, so the kill comes in the middle however loaded the machine is.
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  std::string io = "/proc/" + std::to_string(pid) + "/io";
  long long written = 0;
  int pass_on = 0;
  for (;;) {
    ASSERT_EQ(ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "PKUNZIP ended before it was killed: " << status;
    pass_on = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
    std::ifstream in(io);
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
      if (key == "wchar:") written = value;
    }
    if (written > (8LL << 20)) break;
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_LT(written, 64LL << 20);
  EXPECT_EQ(list_tree(root_ + "/T"), Strings{});

  // kelvo interrupted while its archiver runs.
  fs::create_directories(root_ + "/slow");
  write_file(root_ + "/slow/PKUNZIP.EXE", "#!/bin/sh\ntouch " + root_ + "/started\nexec sleep 30\n",
             fs::perms(0755));
  zip(dl_ + "/A.ZIP", {{"A.TXT", "a"}});
  zip(dl_ + "/B.ZIP", {{"B.TXT", "b"}});
  pid = fork();
  if (pid == 0) {
    chdir(dl_.c_str());
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::string path = "PATH=" + root_ + "/slow:" + path_;
    char* env[] = {path.data(), nullptr};
    std::string program = prog_ + "/kelvo";
    char* argv[] = {program.data(), const_cast<char*>("-ZR"), nullptr};
    execve(argv[0], argv, env);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Waited for however long a loaded machine takes to start it.
  auto waited = std::chrono::steady_clock::now();
  while (!path_exists(root_ + "/started") &&
         std::chrono::steady_clock::now() - waited < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!path_exists(root_ + "/started")) kill(pid, SIGKILL);
  ASSERT_TRUE(path_exists(root_ + "/started"));
  auto start = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(path_exists(dl_ + "/A.ZIP"));
  EXPECT_TRUE(path_exists(dl_ + "/B.ZIP"));
}

// Faults 9 and 13: a FIFO for KELVO.CFG is refused at once; a huge one is read in bounded pieces.
TEST_F(KelvoAttacked, TheConfigurationFileIsReadSafely) {
  ASSERT_EQ(mkfifo((prog_ + "/kelvo.CFG").c_str(), 0644), 0);
  RunResult r = kelvo({"-XF"});
  EXPECT_EQ(r.status, 254) << r.out;
  EXPECT_TRUE(contains(r.out, "Kelvo: ERROR  Cannot open config file!\n"));
  fs::remove(prog_ + "/kelvo.CFG");
  {
    std::ofstream cfg(prog_ + "/kelvo.CFG", std::ios::binary);
    std::string block;
    for (int i = 0; i < 1024; ++i) block += "; a comment line of the configuration file ....\r\n";
    for (int i = 0; i < 2048; ++i) cfg << block;  // 100 MB
  }
  r = kelvo({"-F"});
  EXPECT_EQ(r.status, 251) << r.out;
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 48 * 1024) << "kilobytes";
}

// Fault 10: --version is never read as the option letters V, E, R, S, I, O and N.
TEST_F(KelvoAttacked, LongOptionsAreNeverOptionLetters) {
  zoo(dl_ + "/Z.ZOO", "Z.TXT", "z");
  RunResult r = kelvo({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Kelvo 2.00\n");
  r = kelvo({"--remove"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(contains(r.out, "Kelvo: ERROR Unknown option --remove\n"));
  EXPECT_TRUE(path_exists(dl_ + "/Z.ZOO"));
  EXPECT_FALSE(path_exists(dl_ + "/Z"));
}

// Fault 12: with the current directory deleted, absolute lookups still work.
TEST_F(KelvoAttacked, AbsoluteLookupsWorkWhenTheCurrentDirectoryIsGone) {
  write_file(prog_ + "/kelvo.CFG", "; nothing configured\r\n");
  fs::create_directories(root_ + "/GONE");
  RunResult r =
      run_program({"sh", "-c", "cd GONE && rmdir ../GONE && exec " + prog_ + "/kelvo -ZF"}, root_,
                  {"PATH=" + path_}, "", kKelvoLimit);
  EXPECT_TRUE(contains(r.out, " Ready to process; .ZIP")) << r.out;
  EXPECT_FALSE(contains(r.out, "Cannot open config file")) << r.out;
  EXPECT_EQ(r.status, 251) << r.out;
}

// A member named like a temporary file of a process that is gone is an ordinary file: the next
// archiver to unpack into that directory leaves it alone.
TEST_F(KelvoAttacked, AMemberNamedLikeATemporaryFileIsKept) {
  zip(root_ + "/A.ZIP", {{".kelvo-99999999-0.tmp", "a member, not a temporary"}});
  zip(root_ + "/B.ZIP", {{"B.TXT", "b"}});
  std::string pkunzip = installed_prefix() + "/bin/PKUNZIP.EXE";
  for (const char* archive : {"A.ZIP", "B.ZIP"}) {
    RunResult r = run_program({pkunzip, archive, "T/"}, root_);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  EXPECT_EQ(list_tree(root_ + "/T"), (Strings{".kelvo-99999999-0.tmp", "B.TXT"}));
  EXPECT_EQ(read_file(root_ + "/T/.kelvo-99999999-0.tmp"), "a member, not a temporary");
}

// Whether a system call names a path: the points at which swapping a directory for a link can
// change what the call reaches.
bool names_a_path(uint64_t nr) {
  switch (nr) {
    case SYS_openat:
    case SYS_mkdirat:
    case SYS_newfstatat:
    case SYS_statx:
    case SYS_faccessat:
#ifdef SYS_open
    case SYS_open:
    case SYS_mkdir:
    case SYS_stat:
    case SYS_lstat:
    case SYS_access:
#endif
#ifdef SYS_openat2
    case SYS_openat2:
#endif
      return true;
    default:
      return false;
  }
}

// Runs argv under ptrace, held at the entry of every system call that names a path; at the
// swap_at-th one, swap() runs while the program is held, and the program then runs free. The
// race is made deterministic: every point of it is tried in turn by counting up swap_at. Gives
// the exit status (-1 for a signal); *reached is false when the program ended before.
int run_with_swap(const Strings& argv, int swap_at, const std::function<void()>& swap,
                  bool* reached) {
  *reached = false;
  pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // The leak checker of a sanitizer build cannot work in a traced process.
    const char* options = getenv("ASAN_OPTIONS");
    std::string asan = std::string(options ? options : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    exec_or_exit(argv);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int seen = 0;
  int pass_on = 0;
  for (;;) {
    if (ptrace(*reached ? PTRACE_CONT : PTRACE_SYSCALL, pid, nullptr, pass_on) != 0) break;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) break;
    pass_on = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status);
      continue;
    }
    struct __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
        info.op == PTRACE_SYSCALL_INFO_ENTRY && names_a_path(info.entry.nr) && ++seen == swap_at) {
      swap();
      *reached = true;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A local process that swaps the directory an archiver unpacks into for a link to another one,
// at whatever moment: before the archiver comes to it, while it makes or opens it, or after.
// Nothing is ever written through the link; the members land in the real directory or, when the
// link was there first, nowhere.
TEST_F(KelvoAttacked, ATargetSwappedForALinkIsNeverWrittenThrough) {
  zip(root_ + "/X.ZIP", {{"A.TXT", "a"}});
  fs::create_directories(root_ + "/src/X.ZIP.d/SUB");
  write_file(root_ + "/src/X.ZIP.d/SUB/B.TXT", "b");
  ASSERT_EQ(
      run_program({"zip", "-q", root_ + "/X.ZIP", "SUB/B.TXT"}, root_ + "/src/X.ZIP.d").status, 0);
  std::string elsewhere = root_ + "/ELSEWHERE";
  fs::create_directories(elsewhere);
  std::string program = installed_prefix() + "/bin/PKUNZIP.EXE";
  for (bool made_before : {true, false}) {
    SCOPED_TRACE(made_before ? "the directory made before the archiver starts"
                             : "the directory made by the archiver");
    int refused = 0, written = 0;
    bool reached = true;
    for (int swap_at = 1; reached && swap_at < 1000; ++swap_at) {
      std::string base = root_ + "/race";
      fs::remove_all(base);
      fs::create_directories(base);
      std::string target = base + "/A";
      if (made_before) fs::create_directories(target);
      auto swap = [&] {
        std::error_code ec;
        fs::rename(target, base + "/A.real", ec);
        fs::create_directory_symlink(elsewhere, target);
      };
      int status =
          run_with_swap({program, root_ + "/X.ZIP", target + "/"}, swap_at, swap, &reached);
      ASSERT_TRUE(fs::is_empty(elsewhere)) << "swapped at path call " << swap_at;
      if (!reached) {
        // The archiver ended before this point: unswapped, it unpacked into its directory.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(list_tree(target), (Strings{"A.TXT", "SUB/", "SUB/B.TXT"}));
      } else if (status == 0) {
        ++written;
        EXPECT_EQ(list_tree(base + "/A.real"), (Strings{"A.TXT", "SUB/", "SUB/B.TXT"})) << swap_at;
      } else {
        ++refused;
        EXPECT_EQ(status, 2) << swap_at;
        EXPECT_TRUE(!path_exists(base + "/A.real") || fs::is_empty(base + "/A.real")) << swap_at;
      }
    }
    EXPECT_FALSE(reached);
    EXPECT_GT(refused, 0);
    EXPECT_GT(written, 0);
  }
}

// Runs argv in cwd, its output thrown away; gives its exit status (-1 for a signal) and its
// peak memory in kilobytes.
int run_for_peak_memory(const Strings& argv, const std::string& cwd, long* kilobytes) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    exec_or_exit(argv);
  }
  int status = 0;
  struct rusage usage = {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
  *kilobytes = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A member 24,000 directories deep in an archive of under 100 KB: unpacking and testing it take
// memory in proportion to its name, not to the square of its depth, and the stored time of the
// directory it goes through is still restored once the file is in.
TEST_F(KelvoAttacked, AMemberThousandsOfDirectoriesDeepTakesLittleMemory) {
  constexpr int kDepth = 24000;
  RunResult made = run_python(R"(
import zipfile
with zipfile.ZipFile('DEEP.ZIP', 'w') as z:
    z.writestr(zipfile.ZipInfo('a/', date_time=(1995, 6, 15, 12, 0, 0)), b'')
    z.writestr(zipfile.ZipInfo('a/' * 24000 + 'DEEP.TXT'), b'deep')
)",
                              root_);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_LT(fs::file_size(root_ + "/DEEP.ZIP"), 100u * 1024);
  std::string pkunzip = installed_prefix() + "/bin/PKUNZIP.EXE";
  // Removed a level at a time from the top, lifting the rest up by a rename: rm would walk down
  // and back up the whole depth for each level.
  struct Deep {
    std::string path;
    ~Deep() {
      int top = open(path.c_str(), O_RDONLY | O_DIRECTORY);
      if (top < 0) return;
      while (renameat(top, "a/a", top, "up") == 0) {
        unlinkat(top, "a", AT_REMOVEDIR);
        renameat(top, "up", top, "a");
      }
      unlinkat(top, "a/DEEP.TXT", 0);
      unlinkat(top, "a", AT_REMOVEDIR);
      close(top);
    }
  } target{root_ + "/T"};
  long test_peak = 0, extract_peak = 0;
  EXPECT_EQ(run_for_peak_memory({pkunzip, "-t", "DEEP.ZIP"}, root_, &test_peak), 0);
  EXPECT_EQ(run_for_peak_memory({pkunzip, "DEEP.ZIP", "T/"}, root_, &extract_peak), 0);
  // The archivers' bound; the sanitizers' own memory comes on top of it.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kBound = 96 * 1024;
#else
  constexpr long kBound = 32 * 1024;
#endif
  EXPECT_LT(test_peak, kBound) << "kilobytes";
  EXPECT_LT(extract_peak, kBound) << "kilobytes";

  // Walked down without building the path, which is longer than a path may be.
  int dir = open(target.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  struct stat st;
  ASSERT_EQ(fstatat(dir, "a", &st, 0), 0);
  struct tm stored = {};
  stored.tm_year = 95;
  stored.tm_mon = 5;
  stored.tm_mday = 15;
  stored.tm_hour = 12;
  stored.tm_isdst = -1;
  EXPECT_EQ(st.st_mtime, mktime(&stored));
  for (int depth = 0; depth < kDepth && dir >= 0; ++depth) {
    int next = openat(dir, "a", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    close(dir);
    dir = next;
  }
  ASSERT_GE(dir, 0);
  char data[8] = {};
  int file = openat(dir, "DEEP.TXT", O_RDONLY);
  EXPECT_EQ(read(file, data, sizeof data), 4);
  EXPECT_EQ(std::string(data), "deep");
  close(file);
  close(dir);
}

// A ZIP whose central directory lies about its members: 40 entries, each 1 MB, over the data
// of one deflated member (the zip bomb of overlapping files); a second member's header and data
// inside the first's stored data; an entry whose local header names another file; an end
// record that counts fewer members than the directory lists. None of them counts as unpacked,
// so kelvo -ZR keeps every one and writes none of the bomb.
TEST_F(KelvoAttacked, ZipDirectoriesThatLieAreRefusedAndKept) {
  RunResult made = run_python(R"(
import struct, zlib
def local(name, data, packed, method):
    return struct.pack('<4sHHHHHIIIHH', b'PK\3\4', 20, 0, method, 0x6000, 0x5A21,
                       zlib.crc32(data), len(packed), len(data), len(name), 0) + name + packed
def central(name, data, packed, method, offset):
    return struct.pack('<4sBBHHHHHIIIHHHHHII', b'PK\1\2', 20, 0, 20, 0, method, 0x6000, 0x5A21,
                       zlib.crc32(data), len(packed), len(data), len(name), 0, 0, 0, 0, 0,
                       offset) + name
def archive(name, locals_, centrals, count=None):
    body, cd = b''.join(locals_), b''.join(centrals)
    n = len(centrals) if count is None else count
    open(name, 'wb').write(body + cd + struct.pack('<4sHHHHIIH', b'PK\5\6', 0, 0, n, n, len(cd),
                                                   len(body), 0))
zeros = bytes(1 << 20)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
packed = c.compress(zeros) + c.flush()
archive('BOMB.ZIP', [local(b'F00.BIN', zeros, packed, 8)],
        [central(b'F%02d.BIN' % i, zeros, packed, 8, 0) for i in range(40)])
inner = local(b'B.TXT', b'quoted', b'quoted', 0)
outer = local(b'A.TXT', inner, inner, 0)
archive('QUOTED.ZIP', [outer], [central(b'A.TXT', inner, inner, 0, 0),
                                central(b'B.TXT', b'quoted', b'quoted', 0, 30 + 5)])
archive('RENAMED.ZIP', [local(b'AUTOEXEC.BAT', b'x', b'x', 0)],
        [central(b'README.TXT', b'x', b'x', 0, 0)])
one, two = local(b'ONE.TXT', b'1', b'1', 0), local(b'TWO.TXT', b'2', b'2', 0)
archive('COUNT.ZIP', [one, two], [central(b'ONE.TXT', b'1', b'1', 0, 0),
                                  central(b'TWO.TXT', b'2', b'2', 0, len(one))], count=1)
)",
                              dl_);
  ASSERT_EQ(made.status, 0) << made.err;
  zip(dl_ + "/GOOD.ZIP", {{"GOOD.TXT", "good"}});
  RunResult r = kelvo({"-ZR"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const char* name : {"BOMB", "QUOTED", "RENAMED", "COUNT"}) {
    const std::string archive = std::string(name) + ".ZIP";
    EXPECT_TRUE(contains(r.out, "Kelvo: ERROR " + archive +
                                    " was not fully unpacked, packed "
                                    "file kept"))
        << archive << "\n"
        << r.out;
    EXPECT_TRUE(path_exists(dl_ + "/" + archive)) << archive;
  }
  EXPECT_TRUE(contains(r.err,
                       "BOMB.ZIP: cannot read this ZIP archive: its members' data "
                       "overlap, as in a zip bomb"))
      << r.err;
  EXPECT_TRUE(contains(r.err,
                       "QUOTED.ZIP: cannot read this ZIP archive: its members' data "
                       "overlap"))
      << r.err;
  EXPECT_TRUE(contains(r.err,
                       "README.TXT (stored): the member's local header names another "
                       "file (AUTOEXEC.BAT)"))
      << r.err;
  EXPECT_TRUE(contains(r.err,
                       "COUNT.ZIP: cannot read this ZIP archive: its end record counts 1 "
                       "members, but its central directory lists 2"))
      << r.err;
  EXPECT_FALSE(path_exists(dl_ + "/GOOD.ZIP"));
  EXPECT_EQ(read_file(dl_ + "/GOOD/GOOD.TXT"), "good");
  // Nothing of the bomb, the quoted member or the renamed one was written.
  for (const char* name : {"BOMB", "QUOTED", "RENAMED", "COUNT"}) {
    EXPECT_TRUE(!path_exists(dl_ + "/" + name) || list_tree(dl_ + "/" + name).empty()) << name;
  }
}

}  // namespace
