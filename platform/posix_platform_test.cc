#include "platform/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "common/dos_path.h"
#include "platform/dos_files.h"
#include "platform/posix_temp_file.h"
#include "platform/program_search.h"
#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> v(std::initializer_list<const char*> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh temporary directory that is the process's current directory while the test runs.
struct Host : ::testing::Test {
  TempDir temp;
  fs::path old_cwd, dir;
  std::string dos_dir;  // the temporary directory in DOS form
  PosixPlatform posix{"posix_platform_test"};
  std::string old_path;

  void SetUp() override {
    old_cwd = fs::current_path();
    ASSERT_FALSE(temp.path().empty());
    dir = fs::canonical(temp.path());
    dos_dir = host_to_dos_path(dir.string());
    fs::current_path(dir);
    const char* path = std::getenv("PATH");
    old_path = path ? path : "";
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    fs::current_path(old_cwd);
  }
  int run(const std::string& line) { return posix.interpreter.run(line); }

  // A program on PATH as TOOL.EXE that records its arguments, one a line, and $CMDLINE.
  void install_tool(int status = 0) {
    fs::create_directory(dir / "bin");
    write_file(dir / "bin" / "TOOL.EXE",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$TOOL_LOG\"\n"
               "printf '%s' \"$CMDLINE\" > \"$TOOL_LOG.cmdline\"\nexit " +
                   std::to_string(status) + "\n",
               fs::perms(0755));
    setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    setenv("TOOL_LOG", (dir / "tool.log").c_str(), 1);
  }
};

TEST(OsErrorText, IsTheHostText) {
  EXPECT_EQ(os_error_text(EACCES), "Permission denied");
  EXPECT_EQ(os_error_text(ENOSPC), "No space left on device");
}

}  // namespace

TEST_F(Host, ListingYieldsNormalFilesInByteOrderWithAliasesForUncarriableNames) {
  for (const char* name :
       {"b.zip", "A.ZIP", "old.tar.zip", ".hidden.zip", "x>y.zip", "a b.zip", "notes.txt"}) {
    write_file(dir / name, "x");
  }
  fs::create_directory(dir / "SUB.ZIP");
  fs::create_symlink(dir / "A.ZIP", dir / "LINK.ZIP");
  fs::create_symlink(dir / "none", dir / "DANGLING.ZIP");
  fs::create_directory_symlink(dir / "SUB.ZIP", dir / "DIRLINK.ZIP");
  ASSERT_EQ(mkfifo((dir / "PIPE.ZIP").c_str(), 0644), 0);
  DosListing listing;
  std::string err;
  ASSERT_TRUE(posix.files.find_files(dos_dir + "\\*.zip", &listing, &err)) << err;
  EXPECT_EQ(listing.names,
            v({"A.ZIP", "AB~1.ZIP", "LINK.ZIP", "XY~1.ZIP", "b.zip", "old.tar.zip"}));
  EXPECT_TRUE(listing.passed_over.empty());
  ASSERT_TRUE(posix.files.find_files("*.TXT", &listing, &err)) << err;
  EXPECT_EQ(listing.names, v({"notes.txt"}));
  EXPECT_FALSE(posix.files.find_files("NONE\\*.*", &listing, &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_FALSE(posix.files.find_files("D:\\*.*", &listing, &err));
  EXPECT_EQ(err, "No such device");
}

TEST_F(Host, ExistingComponentsResolveIgnoringCase) {
  fs::create_directories(dir / "Sub" / "Deeper");
  write_file(dir / "Sub" / "Deeper" / "File.Zip", "x");
  std::string host, err;
  ASSERT_TRUE(posix.files.host_path(dos_dir + "\\SUB\\deeper\\FILE.ZIP", &host, &err));
  EXPECT_EQ(host, (dir / "Sub" / "Deeper" / "File.Zip").string());
  ASSERT_TRUE(posix.files.host_path("sub\\NEW\\Name", &host, &err));
  EXPECT_EQ(host, (dir / "Sub" / "NEW" / "Name").string());
  EXPECT_TRUE(posix.files.is_directory("SUB\\DEEPER"));
  EXPECT_FALSE(posix.files.is_directory("SUB\\DEEPER\\FILE.ZIP"));
  // A new name in the root is that name, never the root itself.
  ASSERT_TRUE(posix.files.host_path("C:\\KELVO-NO-SUCH-NAME", &host, &err));
  EXPECT_EQ(host, "/KELVO-NO-SUCH-NAME");
  ASSERT_TRUE(posix.files.host_path("C:\\\\KELVO-NO-SUCH-NAME\\", &host, &err));
  EXPECT_EQ(host, "/KELVO-NO-SUCH-NAME");
}

TEST_F(Host, CdChangesAndRestoresTheProcessDirectory) {
  fs::create_directory(dir / "sub");
  EXPECT_EQ(run("CD SUB"), 0);
  EXPECT_EQ(fs::current_path(), dir / "sub");
  std::string cwd, err;
  ASSERT_TRUE(posix.files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, dos_dir + "\\sub");
  EXPECT_EQ(run("CD.."), 0);
  EXPECT_EQ(fs::current_path(), dir);
  EXPECT_EQ(run("CD\\"), 0);
  EXPECT_EQ(fs::current_path(), "/");
  ASSERT_TRUE(posix.files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, "C:\\");
  EXPECT_EQ(run("CD " + dos_dir), 0);
  EXPECT_EQ(fs::current_path(), dir);
}

TEST_F(Host, CopyIntoADirectoryNeverReplacingAndAtomically) {
  write_file(dir / "D.ZOO", "zoo data", fs::perms(0444));
  fs::create_directory(dir / "D");
  EXPECT_EQ(run("COPY " + dos_dir + "\\D.ZOO " + dos_dir + "\\D > NUL"), 0);
  EXPECT_EQ(read_file(dir / "D" / "D.ZOO"), "zoo data");
  EXPECT_EQ(entries(dir / "D"), v({"D.ZOO"}));
  // The copy is never read-only, so the unpacker can delete it after ZOO ran.
  EXPECT_TRUE((fs::status(dir / "D" / "D.ZOO").permissions() & fs::perms::owner_write) !=
              fs::perms::none);
  EXPECT_EQ(fs::last_write_time(dir / "D" / "D.ZOO"), fs::last_write_time(dir / "D.ZOO"));

  write_file(dir / "E.ZIP", "old");
  write_file(dir / "N.ZIP", "new");
  EXPECT_EQ(run("copy n.zip e.zip >nul"), 1);
  EXPECT_EQ(read_file(dir / "E.ZIP"), "old");
  // Nor through a link, nor over one that leads nowhere.
  fs::create_directory(dir / "ELSEWHERE");
  fs::create_directory_symlink(dir / "ELSEWHERE", dir / "L");
  fs::create_symlink(dir / "none", dir / "DANGLING.ZIP");
  EXPECT_EQ(run("COPY N.ZIP L > NUL"), 1);
  EXPECT_EQ(run("COPY N.ZIP DANGLING.ZIP > NUL"), 1);
  EXPECT_TRUE(entries(dir / "ELSEWHERE").empty());
  EXPECT_FALSE(fs::exists(dir / "none"));
  // Whatever happened, no temporary file is left beside the targets.
  EXPECT_EQ(entries(dir / "D"), v({"D.ZOO"}));

  write_file(dir / "RO.ZIP", "keep", fs::perms(0444));
  EXPECT_EQ(run("COPY N.ZIP RO.ZIP > NUL"), 1);
  EXPECT_EQ(read_file(dir / "RO.ZIP"), "keep");
  EXPECT_EQ(run("COPY NONE.ZIP X.ZIP > NUL"), 1);
  EXPECT_FALSE(fs::exists(dir / "X.ZIP"));
}

TEST_F(Host, CopyFromAnotherFileSystem) {
  // Where the kernel will not copy between two file systems, the copy goes by reads and writes.
  const fs::path other = "/dev/shm";
  struct stat there, here;
  if (stat(other.c_str(), &there) != 0 || stat(dir.c_str(), &here) != 0 ||
      there.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const fs::path source = other / ("KC" + std::to_string(getpid()) + ".ZOO");
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  write_file(source, data);
  fs::create_directory(dir / "D");
  std::string err;
  const bool ok = posix.files.copy_file(host_to_dos_path(source.string()), "D", &err);
  fs::remove(source);
  ASSERT_TRUE(ok) << err;
  EXPECT_EQ(read_file(dir / "D" / source.filename()), data);
}

TEST_F(Host, CopyThatCannotBeWrittenWholeLeavesNoFile) {
  // A file-size limit makes the write fail part way, as a full disk does.
  write_file(dir / "BIG.ZIP", std::string(200000, 'x'));
  fs::create_directory(dir / "T");
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string err;
  bool ok = posix.files.copy_file("BIG.ZIP", "T", &err);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "File too large");
  EXPECT_TRUE(entries(dir / "T").empty());
}

TEST_F(Host, MdRdDel) {
  EXPECT_EQ(run("MD A"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "A"));
  std::string err;
  EXPECT_FALSE(posix.files.make_directory("a", &err));
  EXPECT_EQ(err, "Permission denied");
  write_file(dir / "A" / "X.TXT", "x");
  EXPECT_EQ(run("RD A"), 1);
  EXPECT_TRUE(fs::exists(dir / "A" / "X.TXT"));
  EXPECT_FALSE(posix.files.remove_directory("A", &err));
  EXPECT_EQ(err, "Directory not empty");
  fs::create_directory(dir / "EMPTY");
  fs::current_path(dir / "EMPTY");
  EXPECT_FALSE(posix.files.remove_directory(dos_dir + "\\EMPTY", &err));
  EXPECT_EQ(err, "Device or resource busy");
  fs::current_path(dir);

  write_file(dir / "RO.ZIP", "x", fs::perms(0444));
  EXPECT_FALSE(posix.files.delete_file("ro.zip", &err));
  EXPECT_EQ(err, "Permission denied");
  EXPECT_TRUE(fs::exists(dir / "RO.ZIP"));
  EXPECT_EQ(run("DEL A\\x.txt"), 0);
  EXPECT_EQ(run("RMDIR a"), 0);
  EXPECT_FALSE(fs::exists(dir / "A"));
  EXPECT_FALSE(posix.files.delete_file("NONE", &err));
  EXPECT_EQ(err, "No such file or directory");
}

TEST_F(Host, ProgramsGetHostPathsUnchangedWordsAndTheDosLine) {
  install_tool(3);
  std::string line = "TOOL " + dos_dir + "\\A.ZIP c:\\ ;rm $(x) `id` *.DOC 'q' \"a";
  EXPECT_EQ(run(line), 3);
  EXPECT_EQ(read_file(dir / "tool.log"),
            dir.string() + "/A.ZIP\n/\n;rm\n$(x)\n`id`\n*.DOC\n'q'\n\"a\n");
  EXPECT_EQ(read_file(dir / "tool.log.cmdline"), line);
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(Host, AliasesInTheViewAndHostPathsForPrograms) {
  install_tool();
  fs::path downloads = dir / "My Downloads (2)";
  fs::create_directory(downloads);
  for (const char* name : {"Some Game (1).zip", "long name one.zip", "long name two.zip"}) {
    write_file(downloads / name, name);
  }
  std::string err, cwd, host;
  ASSERT_EQ(run("CD MYDOWN~1"), 0);
  EXPECT_EQ(fs::current_path(), downloads);
  ASSERT_TRUE(posix.files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, dos_dir + "\\MYDOWN~1");
  DosListing listing;
  ASSERT_TRUE(posix.files.find_files("*.zip", &listing, &err));
  EXPECT_EQ(listing.names, v({"LONGNA~1.ZIP", "LONGNA~2.ZIP", "SOMEGA~1.ZIP"}));

  // The archive's directory is made as its base and found by the alias stem, also by a second
  // run that reads the directory afresh.
  ASSERT_EQ(run("MD SOMEGA~1"), 0);
  EXPECT_TRUE(fs::is_directory(downloads / "Some Game (1)"));
  PosixPlatform second{"posix_platform_test"};
  EXPECT_FALSE(second.files.make_directory("SOMEGA~1", &err));
  EXPECT_EQ(err, "Permission denied");
  ASSERT_TRUE(second.files.change_directory(cwd + "\\SOMEGA~1", &err)) << err;
  ASSERT_TRUE(second.files.current_directory(&host, &err));
  EXPECT_EQ(host, cwd + "\\SOMEGA~1");
  ASSERT_TRUE(second.files.change_directory("..", &err));

  // Programs get host paths, blanks and all, one argument each; CMDLINE keeps the DOS form.
  std::string line = "TOOL " + cwd + "\\SOMEGA~1.ZIP  " + cwd + "\\SOMEGA~1\\ LONGNA~2.ZIP X~1 *.~";
  EXPECT_EQ(run(line), 0);
  EXPECT_EQ(read_file(dir / "tool.log"), (downloads / "Some Game (1).zip").string() + "\n" +
                                             (downloads / "Some Game (1)").string() + "/\n" +
                                             (downloads / "long name two.zip").string() +
                                             "\nX~1\n*.~\n");
  EXPECT_EQ(read_file(dir / "tool.log.cmdline"), line);

  // The run's own changes keep the index; others' are seen at the next look.
  ASSERT_TRUE(posix.files.delete_file("LONGNA~1.ZIP", &err)) << err;
  for (int i = 0; i < 20; ++i) {
    write_file(downloads / ("new " + std::to_string(i) + ".zip"), "n");
    ASSERT_TRUE(posix.files.find_files("NEW*.ZIP", &listing, &err));
    EXPECT_EQ(listing.names.size(), static_cast<size_t>(i + 1));  // matched by host name
    ASSERT_TRUE(posix.files.find_files("*.ZIP", &listing, &err));
    ASSERT_EQ(listing.names.size(), static_cast<size_t>(i + 3));
    EXPECT_EQ(listing.names[0], "LONGNA~2.ZIP");
  }
  fs::rename(downloads / "new 0.zip", downloads / "renamed.zip");
  ASSERT_TRUE(posix.files.find_files("RENAMED.ZIP", &listing, &err));
  EXPECT_EQ(listing.names, v({"renamed.zip"}));
}

TEST_F(Host, WhatAProgramWritesBesideACopyIsSeen) {
  // As in the ZOO sequence: a copy into the directory, then another process writes there at
  // once, most often within the same tick of the directory's time of change.
  write_file(dir / "A.ZOO", "z");
  for (int i = 0; i < 20; ++i) {
    std::string sub = "D" + std::to_string(i), err;
    ASSERT_TRUE(posix.files.make_directory(sub, &err)) << err;
    ASSERT_TRUE(posix.files.copy_file("A.ZOO", sub, &err)) << err;
    write_file(dir / sub / "OUT.ZIP", "o");
    DosListing listing;
    ASSERT_TRUE(posix.files.find_files(sub + "\\*.ZIP", &listing, &err));
    EXPECT_EQ(listing.names, v({"OUT.ZIP"})) << i;
  }
}

TEST_F(Host, StrangeNamesReachListingsAndPathsOnlyAsAliases) {
  const char* names[] = {"a\nb.zip",
                         "x>y.zip",
                         "p|q.zip",
                         "a;rm -rf.zip",
                         "a`id` b.zip",
                         "e\x1b[2J.zip",
                         "c\xc2\x9b"
                         "2J.zip",
                         "bad\xff.zip",
                         "t\tab.zip"};
  for (const char* name : names) write_file(dir / name, "x");
  fs::create_directory(dir / "d\x1b[31m >x");
  DosListing listing;
  std::string err, cwd;
  ASSERT_TRUE(posix.files.find_files("*.ZIP", &listing, &err));
  ASSERT_EQ(listing.names.size(), std::size(names));
  for (std::string_view name : listing.names) {
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~.`-"),
              std::string::npos)
        << name;
    std::string content;
    auto file = posix.files.open_file(name, DosOpenMode::read, &err);
    ASSERT_TRUE(file) << name << ": " << err;
  }
  ASSERT_TRUE(posix.files.change_directory("d_31mx~1", &err)) << err;
  ASSERT_TRUE(posix.files.current_directory(&cwd, &err));
  EXPECT_EQ(cwd, dos_dir + "\\D_31MX~1");
}

TEST_F(Host, RedirectionsForPrograms) {
  fs::create_directory(dir / "bin");
  write_file(dir / "bin" / "CAT.EXE", "#!/bin/sh\nexec cat\n", fs::perms(0755));
  setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  write_file(dir / "in.txt", "hello\n");
  EXPECT_EQ(run("CAT < in.txt > out.txt"), 0);
  EXPECT_EQ(read_file(dir / "out.txt"), "hello\n");
  EXPECT_EQ(run("CAT <in.txt >>out.txt"), 0);
  EXPECT_EQ(read_file(dir / "out.txt"), "hello\nhello\n");
  EXPECT_EQ(run("CAT < in.txt > nul"), 0);
  EXPECT_EQ(run("CAT < none.txt"), 1);
}

TEST_F(Host, NotExecutableMissingAndShellWords) {
  fs::create_directory(dir / "bin");
  write_file(dir / "bin" / "PLAIN.EXE", "#!/bin/sh\nexit 0\n", fs::perms(0644));
  write_file(dir / "bin" / "JUNK.EXE", "not a program\n", fs::perms(0755));
  setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  EXPECT_EQ(run(dos_dir + "\\bin\\PLAIN.EXE"), 126);
  EXPECT_EQ(run("JUNK"), 126);  // never handed to a shell when the kernel refuses it
  EXPECT_EQ(run("NOSUCHPROGRAM"), 127);
  EXPECT_EQ(run("TOOL ;rm"), 127);
  EXPECT_EQ(run("TOOL | rm x"), 1);
}

TEST_F(Host, BatchFileRunsWithParameters) {
  install_tool();
  fs::create_directory(dir / "X");
  write_file(dir / "bin" / "GO.BAT", "@echo off\r\nCD %1\r\nTOOL %0 %2\r\nCD..\r\n");
  EXPECT_EQ(run("GO X " + dos_dir + "\\X"), 0);
  EXPECT_EQ(fs::current_path(), dir);
  EXPECT_EQ(read_file(dir / "tool.log"), "GO\n" + (dir / "X").string() + "\n");
  EXPECT_EQ(read_file(dir / "tool.log.cmdline"), "TOOL GO " + dos_dir + "\\X");
}

TEST_F(Host, OpenAppendRead) {
  std::string err;
  auto file = posix.files.open_file("LOG.TXT", DosOpenMode::append, &err);
  ASSERT_TRUE(file) << err;
  ASSERT_TRUE(file->write("one\r\n", &err));
  ASSERT_TRUE(file->close(&err));
  file = posix.files.open_file("log.txt", DosOpenMode::append, &err);
  ASSERT_TRUE(file->write("two\r\n", &err));
  ASSERT_TRUE(file->close(&err));
  EXPECT_EQ(read_file(dir / "LOG.TXT"), "one\r\ntwo\r\n");
  file = posix.files.open_file("Log.Txt", DosOpenMode::read, &err);
  char buf[64];
  size_t got = 0;
  ASSERT_TRUE(file->read(buf, sizeof buf, &got, &err));
  EXPECT_EQ(std::string(buf, got), "one\r\ntwo\r\n");
  EXPECT_FALSE(posix.files.open_file("NONE", DosOpenMode::read, &err));
  EXPECT_EQ(err, "No such file or directory");
  write_file(dir / "RO.TXT", "", fs::perms(0444));
  EXPECT_FALSE(posix.files.open_file("RO.TXT", DosOpenMode::append, &err));
  EXPECT_EQ(err, "Permission denied");
  fs::create_directory(dir / "D");
  EXPECT_FALSE(posix.files.open_file("D", DosOpenMode::read, &err));
  EXPECT_EQ(err, "Is a directory");
}

TEST_F(Host, ProgramSearchAndOwnPath) {
  install_tool();
  EXPECT_TRUE(posix.files.is_program(dos_dir + "\\BIN\\tool.exe"));
  EXPECT_FALSE(posix.files.is_program(dos_dir + "\\BIN"));
  EXPECT_EQ(posix.environment.get("TOOL_LOG"), (dir / "tool.log").string());
  EXPECT_EQ(posix.environment.get("KELVO_NO_SUCH_VARIABLE"), std::nullopt);
  EXPECT_EQ(posix.environment.own_path(),
            host_to_dos_path(fs::read_symlink("/proc/self/exe").string()));
}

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

TEST_F(Host, FifosAndDevicesAreRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir / "KELVO.CFG").c_str(), 0644), 0);
  fs::create_directory(dir / "T");
  std::string err;
  EXPECT_EQ(posix.files.open_file("KELVO.CFG", DosOpenMode::read, &err), nullptr);
  EXPECT_EQ(err, "Invalid argument");
  EXPECT_EQ(posix.files.open_file("KELVO.CFG", DosOpenMode::append, &err), nullptr);
  EXPECT_EQ(err, "No such device or address");  // no reader: the host says so at once
  EXPECT_EQ(posix.files.open_file("C:\\dev\\null", DosOpenMode::read, &err), nullptr);
  EXPECT_FALSE(posix.files.copy_file("KELVO.CFG", "T", &err));
  EXPECT_EQ(err, "Invalid argument");
  EXPECT_TRUE(entries(dir / "T").empty());
}

TEST_F(Host, LinksAreNeverDirectoriesToUseOrEnter) {
  fs::create_directory(dir / "ELSEWHERE");
  fs::create_directory_symlink(dir / "ELSEWHERE", dir / "A");
  EXPECT_FALSE(posix.files.is_directory("A"));
  EXPECT_TRUE(posix.files.is_directory("ELSEWHERE"));
  EXPECT_EQ(run("CD A"), 1);
  EXPECT_EQ(fs::current_path(), dir);
  std::string err;
  EXPECT_FALSE(posix.files.change_directory("a", &err));
  EXPECT_EQ(err, "Not a directory");
  fs::create_directory(dir / "ELSEWHERE" / "IN");
  EXPECT_EQ(run("CD A\\IN"), 1);  // nor through one
  EXPECT_EQ(fs::current_path(), dir);
  EXPECT_TRUE(posix.files.change_directory("ELSEWHERE", &err)) << err;
  EXPECT_EQ(fs::current_path(), dir / "ELSEWHERE");
}

// Only relative paths need the current directory: with it deleted, PATH and absolute paths work.
TEST_F(Host, AbsolutePathsWorkWhenTheCurrentDirectoryIsGone) {
  install_tool();
  write_file(dir / "N.TXT", "n");
  fs::create_directory(dir / "GONE");
  fs::current_path(dir / "GONE");
  fs::remove(dir / "GONE");
  std::string err, found, cwd;
  EXPECT_TRUE(find_program(posix.files, posix.environment, "TOOL.EXE", true, &found));
  EXPECT_EQ(found, dos_dir + "\\bin\\TOOL.EXE");
  EXPECT_NE(posix.files.open_file(dos_dir + "\\N.TXT", DosOpenMode::read, &err), nullptr) << err;
  EXPECT_FALSE(posix.files.current_directory(&cwd, &err));
  EXPECT_FALSE(posix.files.open_file("N.TXT", DosOpenMode::read, &err));
}

// A copy being written has no name: nothing shows in the directory, and nothing is left when it
// is abandoned; its name is given only whole and never over an existing file.
TEST_F(Host, TemporaryFilesHaveNoNameUntilTheyAreWhole) {
  std::string err;
  {
    TempFile file;
    ASSERT_TRUE(file.open(dir.string(), &err)) << err;
    ASSERT_EQ(write(file.fd(), "half", 4), 4);
    EXPECT_TRUE(entries(dir).empty());
  }
  EXPECT_TRUE(entries(dir).empty());
  write_file(dir / "TAKEN", "keep");
  TempFile file;
  ASSERT_TRUE(file.open(dir.string(), &err)) << err;
  ASSERT_EQ(write(file.fd(), "new", 3), 3);
  EXPECT_FALSE(file.link_as((dir / "TAKEN").string(), &err));
  EXPECT_EQ(err, "Permission denied");
  EXPECT_EQ(read_file(dir / "TAKEN"), "keep");
  EXPECT_EQ(entries(dir), v({"TAKEN"}));
  TempFile whole;
  ASSERT_TRUE(whole.open(dir.string(), &err)) << err;
  ASSERT_EQ(write(whole.fd(), "whole", 5), 5);
  EXPECT_TRUE(whole.link_as((dir / "NEW").string(), &err)) << err;
  EXPECT_EQ(read_file(dir / "NEW"), "whole");
}
