// What only the host's file services meet: links, FIFOs and devices, a second file system, a
// file-size limit, timestamps, a current directory that is gone, and a second run over the same
// disk. The contract both implementations share is in dos_files_test.cc.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "common/dos_path.h"
#include "platform/posix_platform.h"
#include "platform/posix_temp_file.h"
#include "platform/posix_test_directory.h"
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

struct PosixFiles : ::testing::Test {
  CurrentTempDirectory temp;
  const fs::path dir = temp.path();
  const std::string dos_dir = temp.dos_path();
  PosixDosFiles files;
  std::string err;
};

}  // namespace

TEST_F(PosixFiles, ANewNameInTheRootIsThatNameNeverTheRoot) {
  std::string host;
  ASSERT_TRUE(files.host_path("C:\\KELVO-NO-SUCH-NAME", &host, &err)) << err;
  EXPECT_EQ(host, "/KELVO-NO-SUCH-NAME");
  ASSERT_TRUE(files.host_path("C:\\\\KELVO-NO-SUCH-NAME\\", &host, &err)) << err;
  EXPECT_EQ(host, "/KELVO-NO-SUCH-NAME");
}

TEST_F(PosixFiles, ListingTakesLinksToRegularFilesOnly) {
  write_file(dir / "A.ZIP", "x");
  fs::create_directory(dir / "SUB.ZIP");
  fs::create_symlink(dir / "A.ZIP", dir / "LINK.ZIP");
  fs::create_symlink(dir / "none", dir / "DANGLING.ZIP");
  fs::create_directory_symlink(dir / "SUB.ZIP", dir / "DIRLINK.ZIP");
  ASSERT_EQ(mkfifo((dir / "PIPE.ZIP").c_str(), 0644), 0);
  DosListing listing;
  ASSERT_TRUE(files.find_files("*.ZIP", &listing, &err)) << err;
  EXPECT_EQ(listing.names, v({"A.ZIP", "LINK.ZIP"}));
}

TEST_F(PosixFiles, CopyKeepsTimesAndModeAndNeverWritesThroughALink) {
  write_file(dir / "D.ZOO", "zoo data", fs::perms(0444));
  fs::create_directory(dir / "D");
  ASSERT_TRUE(files.copy_file("D.ZOO", "D", &err)) << err;
  EXPECT_EQ(fs::last_write_time(dir / "D" / "D.ZOO"), fs::last_write_time(dir / "D.ZOO"));
  EXPECT_EQ(fs::status(dir / "D" / "D.ZOO").permissions(), fs::perms(0644));

  write_file(dir / "N.ZIP", "new");
  fs::create_directory(dir / "ELSEWHERE");
  fs::create_directory_symlink(dir / "ELSEWHERE", dir / "L");
  fs::create_symlink(dir / "none", dir / "DANGLING.ZIP");
  EXPECT_FALSE(files.copy_file("N.ZIP", "L", &err));
  EXPECT_FALSE(files.copy_file("N.ZIP", "DANGLING.ZIP", &err));
  EXPECT_EQ(err, "Permission denied");
  EXPECT_TRUE(entries(dir / "ELSEWHERE").empty());
  EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST_F(PosixFiles, CopyFromAnotherFileSystem) {
  // Where the kernel will not copy between two file systems, the copy goes by reads and writes;
  // a copy that could share the data gets a copy of its own there too.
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
  fs::create_directory(dir / "S");
  const bool copied = files.copy_file(host_to_dos_path(source.string()), "D", &err);
  std::string share_err;
  const bool shared = files.share_file(host_to_dos_path(source.string()), "S", &share_err);
  fs::remove(source);
  ASSERT_TRUE(copied) << err;
  ASSERT_TRUE(shared) << share_err;
  EXPECT_EQ(read_file(dir / "D" / source.filename()), data);
  EXPECT_EQ(read_file(dir / "S" / source.filename()), data);
  EXPECT_EQ(fs::hard_link_count(dir / "S" / source.filename()), 1u);
}

TEST_F(PosixFiles, CopyThatCannotBeWrittenWholeLeavesNoFile) {
  // A file-size limit makes the write fail part way, as a full disk does.
  write_file(dir / "BIG.ZIP", std::string(200000, 'x'));
  fs::create_directory(dir / "T");
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  bool ok = files.copy_file("BIG.ZIP", "T", &err);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "File too large");
  EXPECT_TRUE(entries(dir / "T").empty());
}

TEST_F(PosixFiles, WhatAProgramWritesBesideACopyIsSeen) {
  // As in the ZOO sequence: a copy into the directory, then another process writes there at
  // once, most often within the same tick of the directory's time of change.
  write_file(dir / "A.ZOO", "z");
  for (int i = 0; i < 20; ++i) {
    std::string sub = "D" + std::to_string(i);
    ASSERT_TRUE(files.make_directory(sub, &err)) << err;
    ASSERT_TRUE(files.copy_file("A.ZOO", sub, &err)) << err;
    write_file(dir / sub / "OUT.ZIP", "o");
    DosListing listing;
    ASSERT_TRUE(files.find_files(sub + "\\*.ZIP", &listing, &err));
    EXPECT_EQ(listing.names, v({"OUT.ZIP"})) << i;
  }
}

TEST_F(PosixFiles, ASecondRunFindsWhatTheFirstMadeByItsAlias) {
  fs::path downloads = dir / "My Downloads (2)";
  fs::create_directory(downloads);
  write_file(downloads / "Some Game (1).zip", "z");
  ASSERT_TRUE(files.change_directory("MYDOWN~1", &err)) << err;
  EXPECT_EQ(fs::current_path(), downloads);
  ASSERT_TRUE(files.make_directory("SOMEGA~1", &err)) << err;
  PosixDosFiles second;
  EXPECT_FALSE(second.make_directory("SOMEGA~1", &err));
  EXPECT_EQ(err, "Permission denied");
  ASSERT_TRUE(second.change_directory(dos_dir + "\\MYDOWN~1\\SOMEGA~1", &err)) << err;
  EXPECT_EQ(fs::current_path(), downloads / "Some Game (1)");
  // A rename by someone else is seen at the next look.
  fs::rename(downloads / "Some Game (1).zip", downloads / "renamed.zip");
  DosListing listing;
  ASSERT_TRUE(files.find_files("..\\RENAMED.ZIP", &listing, &err)) << err;
  EXPECT_EQ(listing.names, v({"renamed.zip"}));
  ASSERT_TRUE(files.find_files("..\\*.ZIP", &listing, &err)) << err;
  EXPECT_EQ(listing.names, v({"renamed.zip"}));
}

// The path of the current directory keeps its DOS names while the run goes on: a name equal but
// for case that someone puts beside a directory above it later does not turn that directory's
// name into an alias halfway through.
TEST_F(PosixFiles, TheCurrentDirectoryKeepsItsNamesWhileTheRunGoesOn) {
  fs::create_directories(dir / "dl" / "A");
  ASSERT_TRUE(files.change_directory("dl\\A", &err)) << err;
  std::string before, after;
  ASSERT_TRUE(files.current_directory(&before, &err)) << err;
  EXPECT_EQ(before, dos_dir + "\\dl\\A");
  fs::create_directory(dir / "DL");  // before "dl" in byte order: on a fresh look "dl" is aliased
  ASSERT_TRUE(files.current_directory(&after, &err)) << err;
  EXPECT_EQ(after, before);
  PosixDosFiles fresh;
  ASSERT_TRUE(fresh.current_directory(&after, &err)) << err;
  EXPECT_NE(after, before);
}

TEST_F(PosixFiles, FifosAndDevicesAreRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir / "KELVO.CFG").c_str(), 0644), 0);
  fs::create_directory(dir / "T");
  EXPECT_EQ(files.open_file("KELVO.CFG", DosOpenMode::read, &err), nullptr);
  EXPECT_EQ(err, "Invalid argument");
  EXPECT_EQ(files.open_file("KELVO.CFG", DosOpenMode::append, &err), nullptr);
  EXPECT_EQ(err, "No such device or address");  // no reader: the host says so at once
  EXPECT_EQ(files.open_file("C:\\dev\\null", DosOpenMode::read, &err), nullptr);
  EXPECT_FALSE(files.copy_file("KELVO.CFG", "T", &err));
  EXPECT_EQ(err, "Invalid argument");
  EXPECT_TRUE(entries(dir / "T").empty());
  FileIdentity id;
  EXPECT_FALSE(files.file_identity("KELVO.CFG", &id, &err));
  EXPECT_FALSE(files.is_program("C:\\dev\\null"));
}

TEST_F(PosixFiles, LinksAreNeverDirectoriesToUseOrEnter) {
  fs::create_directory(dir / "ELSEWHERE");
  fs::create_directory_symlink(dir / "ELSEWHERE", dir / "A");
  EXPECT_FALSE(files.is_directory("A"));
  EXPECT_TRUE(files.is_directory("ELSEWHERE"));
  EXPECT_FALSE(files.change_directory("a", &err));
  EXPECT_EQ(err, "Not a directory");
  fs::create_directory(dir / "ELSEWHERE" / "IN");
  EXPECT_FALSE(files.change_directory("A\\IN", &err));  // nor through one
  EXPECT_EQ(err, "Not a directory");
  EXPECT_EQ(fs::current_path(), dir);
  EXPECT_TRUE(files.change_directory("ELSEWHERE", &err)) << err;
  EXPECT_EQ(fs::current_path(), dir / "ELSEWHERE");
  // Nor is a tree's size counted through one.
  write_file(dir / "ELSEWHERE" / "BIG", std::string(1000, 'x'));
  fs::create_directory(dir / "T");
  fs::create_directory_symlink(dir / "ELSEWHERE", dir / "T" / "L");
  unsigned long long bytes = 1;
  ASSERT_TRUE(files.tree_size(dos_dir + "\\T", &bytes, &err)) << err;
  EXPECT_EQ(bytes, 0u);
}

// Only relative paths need the current directory: with it deleted, PATH and absolute paths work.
TEST_F(PosixFiles, AbsolutePathsWorkWhenTheCurrentDirectoryIsGone) {
  fs::create_directory(dir / "bin");
  write_file(dir / "bin" / "TOOL.EXE", "#!/bin/sh\n", fs::perms(0755));
  write_file(dir / "N.TXT", "n");
  PosixEnvironment environment("posix_dos_files_test");
  const char* old_path = std::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  setenv("PATH", (dir / "bin").c_str(), 1);
  fs::create_directory(dir / "GONE");
  fs::current_path(dir / "GONE");
  fs::remove(dir / "GONE");
  std::string found, cwd;
  EXPECT_TRUE(find_program(files, environment, "TOOL.EXE", true, &found));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(found, dos_dir + "\\bin\\TOOL.EXE");
  EXPECT_NE(files.open_file(dos_dir + "\\N.TXT", DosOpenMode::read, &err), nullptr) << err;
  EXPECT_FALSE(files.current_directory(&cwd, &err));
  EXPECT_FALSE(files.open_file("N.TXT", DosOpenMode::read, &err));
}

// A copy being written has no name: nothing shows in the directory, and nothing is left when it
// is abandoned; its name is given only whole and never over an existing file.
TEST_F(PosixFiles, TemporaryFilesHaveNoNameUntilTheyAreWhole) {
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
