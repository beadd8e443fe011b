// The installed archivers, started under their DOS names with the command lines the unpacker
// issues, as the command interpreter hands them over (drive words as host paths).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "archivers/formats.h"
#include "archivers/test_support.h"

namespace {

class ArchiversE2eTest : public ::testing::Test {
 protected:
  static std::string bin(const std::string& name) { return installed_prefix() + "/bin/" + name; }

  void SetUp() override {
    ASSERT_EQ(run_python(R"(
import os, zipfile
os.makedirs('src/DOCS', exist_ok=True)
files = {'a.txt': b'hello\r\n', 'DOCS/readme.doc': b'read me\r\n' * 40,
         'DOCS/notes.txt': b'notes\r\n', 'prog.exe': b'MZ\x90\0' * 300}
for name, data in files.items():
    open('src/' + name, 'wb').write(data)
os.makedirs('DL', exist_ok=True)
with zipfile.ZipFile('DL/B.PAK', 'w', zipfile.ZIP_DEFLATED) as z:
    for name in files:
        z.write('src/' + name, name.split('/')[-1])
)",
                         dir_.path())
                  .status,
              0);
    ASSERT_EQ(run_program({"zip", "-qr", dir_ / "DL/A.ZIP", "."}, dir_ / "src").status, 0);
    ASSERT_EQ(
        run_program({"jlha", "a", dir_ / "DL/T.LZH", "a.txt", "DOCS/readme.doc"}, dir_ / "src")
            .status,
        0);
    dl_ = dir_ / "DL";
  }

  TempDir dir_;
  std::string dl_;
};

TEST_F(ArchiversE2eTest, InstallPutsTheDosNamesBesideTheProgram) {
  for (const char* name : {"PKUNZIP.EXE", "LHA.EXE", "ARJ.EXE", "PKXARC.COM", "PAK.EXE", "ZOO.EXE",
                           "UNRAR.EXE", "SCAN.EXE"}) {
    char target[256] = {};
    ASSERT_GT(readlink(bin(name).c_str(), target, sizeof target - 1), 0) << name;
    EXPECT_STREQ(target, "kelvo-archivers") << name;
    EXPECT_EQ(access(bin(name).c_str(), X_OK), 0) << name;
  }
  RunResult unknown = run_program({bin("kelvo-archivers"), "UNACE"});
  EXPECT_EQ(unknown.status, 127);
}

// man finds the pages of the installed programs through PATH alone; a DOS name leads to the
// archivers' page.
TEST_F(ArchiversE2eTest, InstallPutsTheManPagesWhereManFindsThem) {
  const std::pair<const char*, const char*> pages[] = {{"kelvo", "kelvo"},
                                                       {"kelvocfg", "kelvocfg"},
                                                       {"kelvo-archivers", "kelvo-archivers"},
                                                       {"PKUNZIP.EXE", "kelvo-archivers"},
                                                       {"ZOO.EXE", "kelvo-archivers"}};
  for (const auto& [name, page] : pages) {
    RunResult where = run_program(
        {"env", "-i", "PATH=" + installed_prefix() + "/bin:/usr/bin:/bin", "man", "-w", name});
    EXPECT_EQ(where.status, 0) << name << ": " << where.err;
    EXPECT_EQ(where.out, installed_prefix() + "/share/man/man1/" + page + ".1.gz\n") << name;
  }
}

TEST_F(ArchiversE2eTest, PkunzipAndLhaUnpackIntoTheTargetAndAgainChangeNothing) {
  RunResult zip = run_program({bin("PKUNZIP.EXE"), dl_ + "/A.ZIP", dl_ + "/A/"}, dl_);
  EXPECT_EQ(zip.status, 0) << zip.err;
  EXPECT_EQ(zip.err, "");
  EXPECT_EQ(list_tree(dl_ + "/A"), list_tree(dir_ / "src"));
  EXPECT_EQ(read_file(dl_ + "/A/DOCS/readme.doc"), read_file(dir_ / "src/DOCS/readme.doc"));
  EXPECT_EQ(read_file(dl_ + "/A/prog.exe"), read_file(dir_ / "src/prog.exe"));

  RunResult lzh = run_program({bin("LHA.EXE"), "E", dl_ + "/T.LZH", dl_ + "/T/"}, dl_);
  EXPECT_EQ(lzh.status, 0) << lzh.err;
  EXPECT_EQ(lzh.out, "  extracted  a.txt\n  extracted  DOCS/readme.doc\n" + dl_ +
                         "/T.LZH: 2 extracted, 0 skipped, 0 failed\n");

  RunResult again = run_program({bin("LHA.EXE"), "E", dl_ + "/T.LZH", dl_ + "/T/"}, dl_);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "  unchanged  a.txt\n  unchanged  DOCS/readme.doc\n" + dl_ +
                           "/T.LZH: 2 extracted (2 already there), 0 skipped, 0 failed\n");

  write_file(dl_ + "/T/a.txt", "edited");
  RunResult edited = run_program({bin("LHA.EXE"), "E", dl_ + "/T.LZH", dl_ + "/T/"}, dl_);
  EXPECT_EQ(edited.status, 1);
  EXPECT_EQ(edited.err, "LHA: a.txt: a different file is already there; not overwritten\n");
  EXPECT_EQ(read_file(dl_ + "/T/a.txt"), "edited");
}

TEST_F(ArchiversE2eTest, PakJoinedTargetAndPkunzipFilespecsSelectDocAndTxt) {
  // "PAK E C:\DL\B.PAK  C:\DL\B\*.DOC" and "... C:\DL\B\*.DOC *.TXT": a ZIP named .PAK.
  RunResult doc = run_program({bin("PAK.EXE"), "E", dl_ + "/B.PAK", dl_ + "/B/*.DOC"}, dl_);
  EXPECT_EQ(doc.status, 0) << doc.err;
  EXPECT_EQ(list_tree(dl_ + "/B"), std::vector<std::string>{"readme.doc"});

  RunResult both =
      run_program({bin("PAK.EXE"), "E", dl_ + "/B.PAK", dl_ + "/C/*.DOC", "*.TXT"}, dl_);
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(list_tree(dl_ + "/C"), (std::vector<std::string>{"a.txt", "notes.txt", "readme.doc"}));

  RunResult zip =
      run_program({bin("PKUNZIP.EXE"), dl_ + "/A.ZIP", dl_ + "/D/", "*.DOC", "*.TXT"}, dl_);
  EXPECT_EQ(zip.status, 0) << zip.err;
  EXPECT_EQ(list_tree(dl_ + "/D"),
            (std::vector<std::string>{"DOCS/", "DOCS/notes.txt", "DOCS/readme.doc", "a.txt"}));
}

TEST_F(ArchiversE2eTest, ZooExtractsItsCopyInTheCurrentDirectory) {
  // The unpacker copies the packed file into its directory and runs ZOO there.
  mkdir((dl_ + "/Z").c_str(), 0755);
  write_file(dl_ + "/Z/Z.ZOO", read_file(dl_ + "/T.LZH"));
  RunResult zoo = run_program({bin("ZOO.EXE"), "-extract", "z.zoo"}, dl_ + "/Z");
  EXPECT_EQ(zoo.status, 0) << zoo.err;
  EXPECT_EQ(list_tree(dl_ + "/Z"),
            (std::vector<std::string>{"DOCS/", "DOCS/readme.doc", "Z.ZOO", "a.txt"}));
}

TEST_F(ArchiversE2eTest, BadCommandLinesAndUnreadableArchives) {
  RunResult usage = run_program({bin("LHA.EXE"), "Q", dl_ + "/T.LZH"});
  EXPECT_EQ(usage.status, 3);
  EXPECT_EQ(usage.err,
            "LHA: unknown command Q\nusage: LHA E|X archive [target\\] [filespec...]\n"
            "       LHA L|T archive [filespec...]\n");
  write_file(dl_ + "/X.ARJ", "not an archive at all");
  RunResult unreadable = run_program({bin("ARJ.EXE"), "E", dl_ + "/X.ARJ", dl_ + "/X/"});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.err,
            "ARJ: " + dl_ + "/X.ARJ: not an archive of a kind we read (" + format_names() + ")\n");
}

TEST_F(ArchiversE2eTest, ScanRunsClamscanWhenInstalled) {
  std::string fake = dir_ / "fakebin";
  mkdir(fake.c_str(), 0755);
  write_file(fake + "/clamscan",
             "#!/bin/sh\necho \"$@\" > " + dir_ / "clamscan.log" + "\nexit 1\n");
  chmod((fake + "/clamscan").c_str(), 0755);
  RunResult scan = run_program({bin("SCAN.EXE"), dl_, "/SUB", "/NOMEM"}, dl_, {"PATH=" + fake});
  EXPECT_EQ(scan.status, 1) << scan.err;
  EXPECT_EQ(read_file(dir_ / "clamscan.log"), "--recursive -- " + dl_ + "\n");

  RunResult flat = run_program({bin("SCAN.EXE"), dl_, "/NOMEM"}, dl_, {"PATH=" + fake});
  EXPECT_EQ(flat.status, 1);
  EXPECT_EQ(read_file(dir_ / "clamscan.log"), "-- " + dl_ + "\n");

  RunResult missing =
      run_program({bin("SCAN.EXE"), dl_, "/SUB", "/NOMEM"}, dl_, {"PATH=" + dir_ / "nothing-here"});
  // Said where the run's log is, standard output.
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "");
  EXPECT_EQ(missing.out,
            "SCAN: ClamAV is not installed (no clamscan on PATH), so nothing was scanned.\n"
            "SCAN: Install it with: apt-get install clamav\n");

  // clamscan's status 2, as without a signature database: SCAN says so there too.
  write_file(fake + "/clamscan", "#!/bin/sh\nexit 2\n");
  RunResult failed = run_program({bin("SCAN.EXE"), dl_, "/SUB"}, dl_, {"PATH=" + fake});
  EXPECT_EQ(failed.status, 2);
  EXPECT_TRUE(failed.out.starts_with("SCAN: clamscan could not scan everything (status 2)"))
      << failed.out;
  if (access("/var/lib/clamav", F_OK) != 0) {
    EXPECT_NE(failed.out.find("ClamAV has no signature database in /var/lib/clamav"),
              std::string::npos);
  }
}

TEST_F(ArchiversE2eTest, NamesAreTakenAsStored) {
  // A name flagged as UTF-8, and one in the DOS code page (0x9A, a capital U umlaut).
  ASSERT_EQ(run_python(R"(
import zipfile
with zipfile.ZipFile('DL/N.ZIP', 'w') as z:
    z.writestr('\u00dcnic\u00f6de.txt', b'utf8')
    z.writestr('XBCDE.TXT', b'cp437')
b = bytearray(open('DL/N.ZIP', 'rb').read())
for sig, name_at in ((b'PK\x03\x04', 30), (b'PK\x01\x02', 46)):
    b[b.rfind(sig) + name_at] = 0x9A  # the second member's headers come last
open('DL/N.ZIP', 'wb').write(b)
)",
                       dir_.path())
                .status,
            0);
  RunResult run = run_program({bin("PKUNZIP.EXE"), dl_ + "/N.ZIP", dl_ + "/N/"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(list_tree(dl_ + "/N"), (std::vector<std::string>{"\x9A"
                                                             "BCDE.TXT",
                                                             "\xC3\x9Cnic\xC3\xB6"
                                                             "de.txt"}));
  EXPECT_EQ(read_file(dl_ + "/N/\x9A"
                            "BCDE.TXT"),
            "cp437");
}

// Debian's zip (its UT field) and arj (made on UNIX) keep the Unix mode and the exact time, jlha's
// level 2 header the exact time: they come back, times before 1980 and odd seconds included, and
// a stored directory's time after its files are written.
TEST_F(ArchiversE2eTest, ModesAndExactTimesComeBackAsStored) {
  std::string src = dir_ / "mt";
  ASSERT_EQ(run_python(R"(
import os
os.makedirs('mt/dir')
open('mt/run.sh', 'w').write('#!/bin/sh\n')
open('mt/dir/old.txt', 'w').write('old\n')
open('mt/private.txt', 'w').write('mine\n')
os.chmod('mt/run.sh', 0o755)
os.chmod('mt/dir/old.txt', 0o640)
os.chmod('mt/private.txt', 0o600)
os.utime('mt/run.sh', (1700000001, 1700000001))
os.utime('mt/dir/old.txt', (168516001, 168516001))  # 1975-05-05, before any DOS date
os.utime('mt/private.txt', (1000000003, 1000000003))
os.utime('mt/dir', (1600000001, 1600000001))
)",
                       dir_.path())
                .status,
            0);
  const std::vector<std::string> files = {"run.sh", "dir/old.txt", "private.txt"};
  std::vector<std::string> arj = {"arj", "a", dl_ + "/MT.ARJ"};
  std::vector<std::string> jlha = {"jlha", "a2", dl_ + "/MT.LZH", "dir"};
  arj.insert(arj.end(), files.begin(), files.end());
  jlha.insert(jlha.end(), files.begin(), files.end());
  ASSERT_EQ(run_program({"zip", "-qr", dl_ + "/MT.ZIP", "."}, src).status, 0);
  ASSERT_EQ(run_program(arj, src).status, 0);
  ASSERT_EQ(run_program(jlha, src).status, 0);
  mode_t mask = umask(0);
  umask(mask);
  struct Case {
    const char* path;
    mode_t mode;  // stored, or the default where the format keeps none
    time_t mtime;
  };
  struct Archive {
    std::vector<std::string> command;
    std::string target;
    std::vector<Case> cases;
  } archives[] = {
      {{bin("PKUNZIP.EXE"), dl_ + "/MT.ZIP"},
       dl_ + "/Z",
       {{"run.sh", S_IFREG | 0755, 1700000001},
        {"dir/old.txt", S_IFREG | 0640, 168516001},
        {"private.txt", S_IFREG | 0600, 1000000003},
        {"dir", S_IFDIR | 0755, 1600000001}}},
      {{bin("ARJ.EXE"), "X", dl_ + "/MT.ARJ"},
       dl_ + "/A",
       {{"run.sh", S_IFREG | 0755, 1700000001},
        {"dir/old.txt", S_IFREG | 0640, 168516001},
        {"private.txt", S_IFREG | 0600, 1000000003}}},
      {{bin("LHA.EXE"), "X", dl_ + "/MT.LZH"},
       dl_ + "/L",
       {{"run.sh", S_IFREG | 0666, 1700000001},
        {"dir/old.txt", S_IFREG | 0666, 168516001},
        {"private.txt", S_IFREG | 0666, 1000000003},
        {"dir", S_IFDIR | 0777, 1600000001}}},
  };
  for (const Archive& a : archives) {
    std::vector<std::string> command = a.command;
    command.push_back(a.target + "/");
    RunResult run = run_program(command);
    EXPECT_EQ(run.status, 0) << command[1] << run.err;
    for (const Case& c : a.cases) {
      struct stat st;
      ASSERT_EQ(lstat((a.target + "/" + c.path).c_str(), &st), 0) << a.target << c.path;
      EXPECT_EQ(st.st_mode, c.mode & ~mask) << a.target << " " << c.path;
      EXPECT_EQ(st.st_mtim.tv_sec, c.mtime) << a.target << " " << c.path;
    }
  }
}

// Opening a FIFO would wait for a writer forever: every archiver refuses it at once.
TEST_F(ArchiversE2eTest, AFifoIsRefusedAtOnceByEveryArchiver) {
  ASSERT_EQ(mkfifo((dl_ + "/P.ZIP").c_str(), 0644), 0);
  std::string why = dl_ + "/P.ZIP: is a FIFO (named pipe), not an archive file\n";
  struct Case {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{bin("PKUNZIP.EXE"), dl_ + "/P.ZIP", dl_ + "/P/"},
       "PKUNZIP: cannot open the archive " + why},
      {{bin("LHA.EXE"), "E", dl_ + "/P.ZIP", dl_ + "/P/"}, "LHA: cannot open the archive " + why},
      {{bin("ARJ.EXE"), "X", dl_ + "/P.ZIP", dl_ + "/P/"}, "ARJ: cannot open the archive " + why},
      {{bin("PKXARC.COM"), dl_ + "/P.ZIP", dl_ + "/P/"}, "PKXARC: cannot open the archive " + why},
      {{bin("PAK.EXE"), "E", dl_ + "/P.ZIP", dl_ + "/P/"}, "PAK: cannot open the archive " + why},
      {{bin("ZOO.EXE"), "-extract", dl_ + "/P.ZIP"}, "ZOO: cannot open the archive " + why},
  };
  for (const Case& c : cases) {
    RunResult r = run_program(c.argv, dl_, {}, "", std::chrono::seconds(20));
    EXPECT_EQ(r.status, 2) << c.argv[0];
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(path_exists(dl_ + "/P"));
}

// Starts PKUNZIP on an archive whose member takes a while to write, and stops it with sig once
// the member's file is open: the target then holds no file.
struct Stopped {
  bool caught_mid_member = false;
  int signal = 0;
  std::vector<std::string> left;
};

bool writes_a_file_in(pid_t pid, const std::string& dir) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (struct dirent* entry = readdir(listing)) {
    char target[4096];
    ssize_t n = readlinkat(dirfd(listing), entry->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target).starts_with(dir + "/")) found = true;
  }
  closedir(listing);
  return found;
}

Stopped stop_mid_member(const std::string& program, const std::string& archive,
                        const std::string& target, int sig) {
  Stopped result;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execl(program.c_str(), program.c_str(), archive.c_str(), (target + "/").c_str(), nullptr);
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!result.caught_mid_member && std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return result;
    result.caught_mid_member = writes_a_file_in(pid, target);
    if (!result.caught_mid_member) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.left = list_tree(target);
  return result;
}

TEST_F(ArchiversE2eTest, AKilledArchiverLeavesNoTemporaryFile) {
  // 256 MB of zeros deflate to a quarter of a megabyte and take a while to write.
  ASSERT_EQ(run_python(R"(
import zipfile
with zipfile.ZipFile('DL/BIG.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('big.bin', 'w', force_zip64=True) as f:
        block = bytes(1 << 20)
        for _ in range(256):
            f.write(block)
)",
                       dir_.path())
                .status,
            0);
  for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    std::string target = dl_ + "/BIG" + std::to_string(sig);
    Stopped stopped = stop_mid_member(bin("PKUNZIP.EXE"), dl_ + "/BIG.ZIP", target, sig);
    EXPECT_TRUE(stopped.caught_mid_member);
    EXPECT_EQ(stopped.signal, sig);
    EXPECT_EQ(stopped.left, std::vector<std::string>{});
  }
}

// Runs argv in cwd as on a file system without O_TMPFILE: the system refuses every open that
// asks for a file of no name, so the archiver writes through named temporaries. Gives the exit
// status, 125 when no seccomp filter can be set here.
int run_without_tmpfile(const std::vector<std::string>& argv, const std::string& cwd) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    // The bit of O_TMPFILE that O_DIRECTORY does not share, in the low half of openat's flags
    // (seccomp_data holds them little-endian here).
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0 || chdir(cwd.c_str()) != 0) {
      _exit(125);
    }
    exec_or_exit(argv);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What an archiver killed on a file system without O_TMPFILE left is removed by the next run
// that writes through named temporaries into that directory, once its process is gone; a
// running archiver's is kept, and so is every name a member can have.
TEST_F(ArchiversE2eTest, TheNextRunRemovesADeadArchiversTemporaries) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  std::string stale = ".kelvo\\" + std::to_string(dead) + "-1.tmp";
  std::string live = ".kelvo\\" + std::to_string(getpid()) + "-1.tmp";
  std::string member_like = ".kelvo-" + std::to_string(dead) + "-1.tmp";
  mkdir((dl_ + "/A").c_str(), 0755);
  for (const std::string& name : {stale, live, member_like}) write_file(dl_ + "/A/" + name, name);
  int status = run_without_tmpfile({bin("PKUNZIP.EXE"), dl_ + "/A.ZIP", dl_ + "/A/"}, dl_);
  if (status == 125) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(path_exists(dl_ + "/A/" + stale));
  EXPECT_EQ(read_file(dl_ + "/A/" + live), live);
  EXPECT_EQ(read_file(dl_ + "/A/" + member_like), member_like);
  EXPECT_EQ(read_file(dl_ + "/A/DOCS/readme.doc"), read_file(dir_ / "src/DOCS/readme.doc"));

  // ZOO writes into its current directory.
  mkdir((dl_ + "/Z").c_str(), 0755);
  write_file(dl_ + "/Z/Z.ZOO", read_file(dl_ + "/T.LZH"));
  write_file(dl_ + "/Z/" + stale, "half a member");
  EXPECT_EQ(run_without_tmpfile({bin("ZOO.EXE"), "-extract", "Z.ZOO"}, dl_ + "/Z"), 0);
  EXPECT_EQ(list_tree(dl_ + "/Z"),
            (std::vector<std::string>{"DOCS/", "DOCS/readme.doc", "Z.ZOO", "a.txt"}));
}

// Without O_TMPFILE the threads that decode members write nothing ahead: what four threads
// leave is what one leaves, and no temporary stays.
TEST_F(ArchiversE2eTest, WithoutFilesOfNoNameSeveralThreadsWriteWhatOneWrites) {
  ASSERT_EQ(run_python(R"(
import zipfile
with zipfile.ZipFile('DL/M.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(60):
        z.writestr('d%d/m%02d.txt' % (i // 20, i), b'member %d ' % i * (i * 50 + 1))
)",
                       dir_.path())
                .status,
            0);
  std::vector<std::vector<std::string>> trees;
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    setenv("KELVO_THREADS", threads, 1);
    const std::string target = dl_ + "/M" + threads;
    int status = run_without_tmpfile({bin("PKUNZIP.EXE"), dl_ + "/M.ZIP", target + "/"}, dl_);
    unsetenv("KELVO_THREADS");
    if (status == 125) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(status, 0);
    std::vector<std::string> tree = list_tree(target), data;
    for (const std::string& entry : tree) {
      if (entry.back() != '/') data.push_back(read_file(target + "/" + entry));
    }
    tree.insert(tree.end(), data.begin(), data.end());
    trees.push_back(tree);
  }
  EXPECT_EQ(trees[0].size(), 63u + 60u);
  EXPECT_EQ(trees[1], trees[0]);
}

// A small file system of its own, mounted while it lives (root only).
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const char* size) : path_(path) {
    mkdir(path.c_str(), 0755);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  uint64_t free_bytes() const {
    struct statvfs st;
    return statvfs(path_.c_str(), &st) == 0 ? uint64_t{st.f_bavail} * st.f_frsize : 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A member that does not fit fails alone and leaves neither a file nor used space; the members
// that fit are written.
TEST_F(ArchiversE2eTest, AFullDiskFailsTheMemberThatDoesNotFitAndLeavesNothingOfIt) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  SmallDisk disk(dir_ / "disk", "256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_EQ(run_python(R"(
import os, zipfile
with zipfile.ZipFile('DL/FULL.ZIP', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('a.txt', b'first\n')
    z.writestr('big.bin', os.urandom(400 * 1024))
    z.writestr('c.txt', b'last\n')
)",
                       dir_.path())
                .status,
            0);
  uint64_t free_before = disk.free_bytes();
  RunResult run = run_program({bin("PKUNZIP.EXE"), dl_ + "/FULL.ZIP", dir_ / "disk/T/"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "  extracted  a.txt\n  failed     big.bin\n  extracted  c.txt\n" + dl_ +
                         "/FULL.ZIP: 2 extracted, 0 skipped, 1 failed\n");
  EXPECT_EQ(run.err, "PKUNZIP: big.bin (stored): big.bin: No space left on device\n");
  EXPECT_EQ(list_tree(dir_ / "disk"), (std::vector<std::string>{"T/", "T/a.txt", "T/c.txt"}));
  EXPECT_EQ(read_file(dir_ / "disk/T/c.txt"), "last\n");
  // Only the directory and the two small files hold space.
  EXPECT_GT(disk.free_bytes() + 3 * 4096, free_before);

  // Members decoded on several threads fail and leave the same.
  ASSERT_EQ(run_program({"rm", "-rf", dir_ / "disk/T"}).status, 0);
  RunResult threaded = run_program({bin("PKUNZIP.EXE"), dl_ + "/FULL.ZIP", dir_ / "disk/T/"},
                                   dir_.path(), {"KELVO_THREADS=4"});
  EXPECT_EQ(threaded.status, run.status);
  EXPECT_EQ(threaded.out, run.out);
  EXPECT_EQ(threaded.err, run.err);
  EXPECT_EQ(list_tree(dir_ / "disk"), (std::vector<std::string>{"T/", "T/a.txt", "T/c.txt"}));
}

// The bytes the nested unpacking may still write: the member that would pass them fails and
// leaves nothing, nothing more is extracted, the status (4) tells the unpacker, and the message
// names the user's setting. A value that is no byte count stops an extraction before anything is
// written; listing and testing write nothing and never read it.
TEST_F(ArchiversE2eTest, TheWriteLimitFailsTheMemberThatWouldPassItAndStops) {
  ASSERT_EQ(run_python(R"(
import zipfile
with zipfile.ZipFile('DL/BIG.ZIP', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('a.txt', b'first\n')
    z.writestr('big.bin', bytes(400 * 1024))
    z.writestr('c.txt', b'last\n')
)",
                       dir_.path())
                .status,
            0);
  const std::string archive = dl_ + "/BIG.ZIP";
  RunResult run =
      run_program({bin("PKUNZIP.EXE"), archive, dl_ + "/T/"}, dl_, {"KELVO_WRITE_LIMIT=4096"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, "  extracted  a.txt\n  failed     big.bin\n" + archive +
                         ": 1 extracted, 0 skipped, 1 failed; stopped at the write limit\n");
  EXPECT_EQ(run.err,
            "PKUNZIP: big.bin (stored): not written: it passes the write limit of the nested "
            "unpacking (KELVO_LIMITS raises it); nothing more is extracted\n");
  EXPECT_EQ(list_tree(dl_ + "/T"), std::vector<std::string>{"a.txt"});

  // Exactly enough: every member.
  run = run_program({bin("PKUNZIP.EXE"), archive, dl_ + "/U/"}, dl_,
                    {"KELVO_WRITE_LIMIT=" + std::to_string(6 + 400 * 1024 + 5)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(list_tree(dl_ + "/U"), (std::vector<std::string>{"a.txt", "big.bin", "c.txt"}));

  run = run_program({bin("PKUNZIP.EXE"), archive, dl_ + "/V/"}, dl_, {"KELVO_WRITE_LIMIT=4K"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "PKUNZIP: KELVO_WRITE_LIMIT must be a number of bytes, not \"4K\"\n");
  EXPECT_FALSE(path_exists(dl_ + "/V"));
  run = run_program({bin("PKUNZIP.EXE"), "-t", archive}, dl_, {"KELVO_WRITE_LIMIT=4K"});
  EXPECT_EQ(run.status, 0) << run.err;
}

// Without /proc, an unprivileged archiver cannot link its files of no name in by their /proc
// path: it links them by descriptor where the kernel lets it, else copies them into named
// temporaries; none is lost or left (root only, to take /proc away).
TEST_F(ArchiversE2eTest, WithoutProcEveryMemberIsStillWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "taking /proc away needs root";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime needs /proc";
#endif
  if (run_program({"unshare", "--mount", "--propagation", "private", "true"}).status != 0) {
    GTEST_SKIP() << "no mount namespace here";
  }
  // Everything the unprivileged archiver needs is where it may read and write.
  chmod(dir_.path().c_str(), 0755);
  chmod(dl_.c_str(), 0777);
  std::string program = dir_ / "PKUNZIP.EXE";
  ASSERT_EQ(run_program({"cp", archivers_program(), program}).status, 0);
  RunResult run =
      run_program({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                   "umount -l /proc && exec setpriv --reuid=65534 --regid=65534 --clear-groups " +
                       program + " A.ZIP A/"},
                  dl_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(list_tree(dl_ + "/A"), list_tree(dir_ / "src"));
  EXPECT_EQ(read_file(dl_ + "/A/prog.exe"), read_file(dir_ / "src/prog.exe"));
}

}  // namespace
