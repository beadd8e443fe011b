#include "archivers/lzh/lzh_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <map>

#include "archivers/dos_time.h"
#include "archivers/extract.h"
#include "archivers/formats.h"
#include "archivers/kit/byte_source.h"
#include "archivers/lzh/lzh_test_archive.h"
#include "tests/support.h"

namespace {

struct Member {
  MemberInfo info;
  std::string data;
  std::string error;  // why its data failed, or empty
};

struct Reading {
  std::vector<Member> members;
  std::string damage;  // why the archive ended early, or empty
};

// Every member of the archive in `bytes`, read as the extraction reads them.
Reading read_lzh(const std::string& bytes) {
  MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Reading r;
  std::unique_ptr<ArchiveReader> reader = lzh_format.open(source, &r.damage);
  if (reader == nullptr) return r;
  Member m;
  while (reader->next_member(&m.info, &r.damage)) {
    m.data.clear();
    m.error.clear();
    uint8_t buf[7000];
    size_t got = 0;
    bool ok = true;
    do {
      ok = reader->read_data(buf, sizeof buf, &got, &m.error);
      if (ok) m.data.append(reinterpret_cast<char*>(buf), got);
    } while (ok && got > 0);
    // A failed check always says why.
    if (ok && !reader->verify(&m.error)) {
      EXPECT_NE(m.error, "") << m.info.path;
    }
    r.members.push_back(m);
  }
  return r;
}

int extract_status(const std::string& archive, const std::string& target, std::string* err) {
  ExtractJob job;
  job.program = "LHA";
  job.archive = archive;
  job.target = target;
  TextOut out, errors;
  int status = extract_archive(job, out, errors);
  *err = errors.str();
  return status;
}

// Source files for Debian's jlha: text, incompressible bytes, long runs, an empty file, a
// subdirectory. Big enough for several of the decoder's blocks.
class LzhJlhaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_python(R"(
import os, random
random.seed(13)
os.makedirs('src/sub', exist_ok=True)
words = [bytes(random.choice(b'abcdefghijklmnop') for _ in range(random.randint(2, 9)))
         for _ in range(3000)]
open('src/text.txt', 'wb').write(b' '.join(random.choice(words) for _ in range(60000)))
open('src/random.bin', 'wb').write(os.urandom(70000))
open('src/runs.dat', 'wb').write(b'\0' * 150000 + b'ab' * 40000 + bytes(range(256)) * 300)
open('src/empty', 'wb').write(b'')
open('src/sub/small.txt', 'wb').write(b'small\r\n')
for name in ('text.txt', 'random.bin', 'runs.dat', 'empty', 'sub/small.txt'):
    os.utime('src/' + name, (1557126489, 1557126489))
)",
                         dir_.path())
                  .status,
              0);
  }
  std::string jlha(const std::string& name, const std::string& command,
                   const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"jlha", command, dir_ / name};
    argv.insert(argv.end(), files.begin(), files.end());
    RunResult r = run_program(argv, dir_ / "src");
    EXPECT_EQ(r.status, 0) << r.err;
    return dir_ / name;
  }
  TempDir dir_;
};

TEST_F(LzhJlhaTest, EveryMethodAndLevelReadsAsLhasaReadsIt) {
  const std::vector<std::string> files = {"text.txt", "random.bin", "runs.dat", "empty",
                                          "sub/small.txt"};
  for (const char* command :
       {"a0o5", "a1o5", "a2o5", "a0o6", "a1o6", "a2o6", "a0o7", "a1o7", "a2o7"}) {
    std::string archive = jlha(std::string(command) + ".lzh", command, files);
    std::string lhasa_dir = dir_ / (std::string(command) + ".lhasa");
    mkdir(lhasa_dir.c_str(), 0755);
    RunResult lhasa = run_program({"lhasa", "xqw=" + lhasa_dir, archive});
    ASSERT_EQ(lhasa.status, 0) << lhasa.err;
    Reading r = read_lzh(read_file(archive));
    EXPECT_EQ(r.damage, "") << command;
    ASSERT_EQ(r.members.size(), files.size()) << command;
    for (size_t i = 0; i < files.size(); ++i) {
      const Member& m = r.members[i];
      EXPECT_EQ(m.info.path, files[i]) << command;
      EXPECT_EQ(m.error, "") << command << " " << files[i];
      EXPECT_EQ(m.data, read_file(lhasa_dir + "/" + files[i])) << command << " " << files[i];
      EXPECT_EQ(m.data, read_file(dir_ / ("src/" + files[i]))) << command << " " << files[i];
      // Level 2 stores the exact time; levels 0 and 1 the DOS time, in local time, to the even
      // second below.
      if (command[1] == '2') {
        EXPECT_TRUE(m.info.has_unix_time) << command;
        EXPECT_EQ(m.info.unix_time, 1557126489) << command;
      } else {
        EXPECT_FALSE(m.info.has_unix_time) << command;
        EXPECT_TRUE(m.info.has_time) << command;
        EXPECT_EQ(unix_time_from_dos(m.info.dos_date, m.info.dos_time), 1557126488) << command;
      }
    }
    // The methods asked for are the ones used where the data pays for it.
    std::string method = std::string("-lh") + command[3] + "-";
    EXPECT_EQ(r.members[0].info.method, method) << command;
  }
}

// A cut anywhere, even exactly between two members, leaves the archive counted as damaged or a
// member failed: never status 0, so the unpacker never deletes a cut download.
TEST_F(LzhJlhaTest, TruncationAtEveryByteNeverSucceeds) {
  write_file(dir_ / "src/one.txt", "the first member, a little text to pack\r\n");
  write_file(dir_ / "src/two.txt", "the second member, after the first\r\n");
  for (const char* command : {"a0o5", "a1o5", "a2o5"}) {
    std::string archive =
        read_file(jlha(std::string(command) + ".lzh", command, {"one.txt", "two.txt"}));
    Reading whole = read_lzh(archive);
    ASSERT_EQ(whole.members.size(), 2u);
    ASSERT_EQ(whole.damage, "");
    std::string cut_path = dir_ / "CUT.LZH";
    for (size_t size = 1; size < archive.size(); ++size) {
      write_file(cut_path, archive.substr(0, size));
      std::string target = dir_ / ("cut" + std::to_string(size));
      std::string err;
      int status = extract_status(cut_path, target, &err);
      EXPECT_TRUE(status == kExitIncomplete || status == kExitUnreadable)
          << command << " cut at " << size << " of " << archive.size() << ": " << status;
      // Only a cut right after the last member's data loses nothing but the end marker.
      if (size == archive.size() - 1) {
        EXPECT_EQ(status, kExitUnreadable) << command;
        EXPECT_NE(err.find("the archive ends without its end marker"), std::string::npos) << err;
      }
    }
  }
}

// Bytes damaged inside a member's packed data fail that member (an error or its CRC), never
// pass; the next member is still read.
TEST_F(LzhJlhaTest, DamagedDataFailsItsMemberOnly) {
  std::string archive = read_file(jlha("d.lzh", "a2o7", {"text.txt", "sub/small.txt"}));
  for (size_t offset : {size_t{100}, size_t{2000}, size_t{30000}, archive.size() / 3}) {
    std::string bad = archive;
    bad[offset] = static_cast<char>(bad[offset] ^ 0x5A);
    Reading r = read_lzh(bad);
    ASSERT_EQ(r.members.size(), 2u) << offset;
    EXPECT_NE(r.members[0].error, "") << offset;
    EXPECT_EQ(r.members[1].error, "") << offset;
    EXPECT_EQ(r.members[1].data, "small\r\n");
  }
}

TEST(LzhReader, HeaderFieldsOfEveryLevel) {
  TestMember exec{
      .name = "run.sh", .data = "#!/bin/sh\n", .unix_mode = 0100755, .time = 1700000000};
  TestMember level1{.name = "old.txt",
                    .data = "old",
                    .level = 1,
                    .extensions = {std::string("\x54\x00\xF1\x53\x65", 5)}};
  TestMember level0{.name = "DOS\\PATH\\FILE.TXT", .data = "dos", .level = 0, .time = 0x5A8B6000};
  TestMember dir{.name = "", .method = "-lhd-", .directory = "top\xffinner"};
  TestMember amiga{.name = "",
                   .level = 1,
                   .os_id = 'A',
                   .directory =
                       "MainDir\xff"
                       "02_EmptyDir\xff"};
  TestMember link{.name = "link|target", .method = "-lhd-", .level = 1};
  TestMember comment{
      .name = std::string("notes.txt\0A comment", 19), .data = "n", .level = 1, .os_id = 'A'};
  std::string archive = test_member(exec) + test_member(level1) + test_member(level0) +
                        test_member(dir) + test_member(amiga) + test_member(link) +
                        test_member(comment) + std::string(1, '\0');
  Reading r = read_lzh(archive);
  EXPECT_EQ(r.damage, "");
  ASSERT_EQ(r.members.size(), 7u);
  const MemberInfo& e = r.members[0].info;
  EXPECT_EQ(e.path, "run.sh");
  EXPECT_TRUE(e.has_unix_mode);
  EXPECT_EQ(e.unix_mode, 0100755u);
  EXPECT_TRUE(e.has_unix_time);
  EXPECT_EQ(e.unix_time, 1700000000);
  EXPECT_EQ(r.members[0].data, "#!/bin/sh\n");
  EXPECT_EQ(r.members[0].error, "");
  const MemberInfo& l1 = r.members[1].info;
  EXPECT_TRUE(l1.has_unix_time);
  EXPECT_EQ(l1.unix_time, 0x6553F100);
  EXPECT_EQ(r.members[1].data, "old");
  const MemberInfo& l0 = r.members[2].info;
  EXPECT_EQ(l0.path, "DOS/PATH/FILE.TXT");
  EXPECT_FALSE(l0.has_unix_time);
  EXPECT_TRUE(l0.has_time);
  EXPECT_EQ(l0.dos_time, 0x6000);
  EXPECT_EQ(l0.dos_date, 0x5A8B);
  EXPECT_EQ(r.members[3].info.path, "top/inner/");
  EXPECT_TRUE(r.members[3].info.is_directory);
  EXPECT_EQ(r.members[4].info.path, "MainDir/02_EmptyDir/");
  EXPECT_TRUE(r.members[4].info.is_directory);
  EXPECT_EQ(r.members[5].info.path, "link");
  EXPECT_TRUE(r.members[5].info.is_symlink);
  EXPECT_FALSE(r.members[5].info.is_directory);
  EXPECT_EQ(r.members[6].info.path, "notes.txt");
  EXPECT_EQ(r.members[6].data, "n");
}

// LArc's methods, which no Debian tool writes: a literal, then matches that reach into the
// window as it starts (runs of 13 of each byte for -lz5-, spaces for -lzs-) and into the data.
TEST(LzhReader, LarcMethods) {
  // -lz5-: a flag byte (lowest bit first, 1 a literal), a match as 8 bits of position, then 4
  // more and 4 of length less 3.
  std::string lz5 = std::string(
      "\x01"
      "A"
      "\x4D\x32"
      "\x00\xD1"
      "\xEE\xF0",
      8);
  // -lzs-: 1 and 8 bits of literal, or 0, 11 bits of position and 4 of length less 2.
  std::string bits =
      "1"
      "01111000"
      "0"
      "11111101111"
      "0001"
      "0"
      "00000000000"
      "0000";
  std::string lzs;
  for (size_t i = 0; i < bits.size(); i += 8) {
    lzs.push_back(
        static_cast<char>(std::stoi((bits.substr(i) + "0000000").substr(0, 8), nullptr, 2)));
  }
  std::string lz5_out = std::string("AAAAAA\0\1\2\3AAA", 13);
  std::string lzs_out = "xxxx  ";
  TestMember a{.name = "a",
               .data = lz5,
               .method = "-lz5-",
               .level = 0,
               .size = lz5_out.size(),
               .crc = test_crc16(lz5_out)};
  TestMember b{.name = "b",
               .data = lzs,
               .method = "-lzs-",
               .level = 0,
               .size = lzs_out.size(),
               .crc = test_crc16(lzs_out)};
  Reading r = read_lzh(test_member(a) + test_member(b));
  ASSERT_EQ(r.members.size(), 2u);
  EXPECT_EQ(r.members[0].data, lz5_out);
  EXPECT_EQ(r.members[0].error, "");
  EXPECT_EQ(r.members[1].data, lzs_out);
  EXPECT_EQ(r.members[1].error, "");
}

// The mode and time of LHa for Unix's headers reach the written files.
TEST(LzhReader, UnixModeAndTimeAreRestored) {
  TempDir dir;
  TestMember exec{
      .name = "run.sh", .data = "#!/bin/sh\n", .unix_mode = 0104755, .time = 1557126489};
  TestMember plain{.name = "notes.txt",
                   .data = "n",
                   .level = 1,
                   .unix_mode = 0100600,
                   .extensions = {std::string("\x54\x59\xDD\xCF\x5C", 5)}};
  write_file(dir / "U.LZH", test_member(exec) + test_member(plain) + std::string(1, '\0'));
  std::string err;
  ASSERT_EQ(extract_status(dir / "U.LZH", dir / "out", &err), kExitOk) << err;
  struct stat st;
  ASSERT_EQ(stat((dir / "out/run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IXUSR, S_IXUSR);
  EXPECT_EQ(st.st_mode & S_ISUID, 0u);  // never setuid
  EXPECT_EQ(st.st_mtime, 1557126489);
  ASSERT_EQ(stat((dir / "out/notes.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  EXPECT_EQ(st.st_mtime, 1557126489);
}

// LHA always ends an archive with a zero byte; LArc and PMarc never do.
TEST(LzhReader, EndMarkerMissingOnlyWhereTheWriterOmitsIt) {
  const char* cut = "the archive ends without its end marker: it is truncated";
  struct Case {
    std::string method;
    int level;
    bool marker;
    const char* damage;
  } cases[] = {
      {"-lh0-", 0, true, ""},   {"-lh0-", 0, false, cut}, {"-lh0-", 2, false, cut},
      {"-lz4-", 0, false, ""},  {"-pm0-", 0, false, ""},  {"-lz4-", 0, true, ""},
      {"-lz4-", 1, false, cut},  // LHarc's level-1 headers: LHA's rule
  };
  for (const Case& c : cases) {
    TestMember m{.name = "a.txt", .data = "abc", .method = c.method, .level = c.level};
    std::string archive = test_member(m) + test_member(m);
    if (c.marker) archive += std::string(1, '\0') + "junk after the end";
    Reading r = read_lzh(archive);
    EXPECT_EQ(r.members.size(), 2u) << c.method;
    EXPECT_EQ(r.damage, c.damage) << c.method << c.level << c.marker;
  }
}

// A self-extracting archive: the first header lies behind a program, within its first 64 KB.
TEST(LzhReader, ArchiveBehindAStub) {
  TestMember m{.name = "inside.txt", .data = "found"};
  std::string archive = test_member(m) + std::string(1, '\0');
  for (size_t stub_size : {size_t{1}, size_t{5000}, size_t{65000}, size_t{70000}}) {
    std::string stub = "MZ" + std::string(stub_size - 1, '\x90');
    std::string bytes = stub + archive;
    MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::string err;
    const ArchiveFormat* format = find_format(source, &err);
    if (stub_size > 64 * 1024) {
      EXPECT_EQ(format, nullptr);
      continue;
    }
    ASSERT_EQ(format, &lzh_format) << stub_size;
    Reading r = read_lzh(bytes);
    ASSERT_EQ(r.members.size(), 1u) << stub_size;
    EXPECT_EQ(r.members[0].data, "found");
    EXPECT_EQ(r.damage, "");
  }
}

// MacLHA's data starts with a MacBinary header, which is dropped with what follows the data
// fork; the CRC covers all of it. Data that only looks alike is kept whole.
TEST(LzhReader, MacBinaryHeaderIsDropped) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string fork = "the data fork's contents";
  uint32_t unix_time = 1300000000;
  std::string mac(128, '\0');
  mac[1] = 5;
  mac.replace(2, 5, "gpl-2");
  mac.replace(0x53, 4, be32(static_cast<uint32_t>(fork.size())));
  mac.replace(0x5F, 4, be32(unix_time + 2082844800u + 3600));
  std::string data = mac + fork + std::string(128 - fork.size(), '\0');
  TestMember m{.name = "gpl-2", .data = data, .os_id = 'm', .time = unix_time};
  TestMember other = m;
  other.name = "other";
  TestMember not_mac = m;
  not_mac.os_id = 'U';
  Reading r =
      read_lzh(test_member(m) + test_member(other) + test_member(not_mac) + std::string(1, '\0'));
  ASSERT_EQ(r.members.size(), 3u);
  EXPECT_EQ(r.members[0].data, fork);
  EXPECT_EQ(r.members[0].info.size, fork.size());  // the size given is that of the data kept
  EXPECT_EQ(r.members[0].error, "");
  EXPECT_EQ(r.members[1].info.size, data.size());
  EXPECT_EQ(r.members[1].data, data);
  EXPECT_EQ(r.members[1].error, "");
  EXPECT_EQ(r.members[2].data, data);
}

// Sizes are 64-bit throughout: a 5 GB member of a level-2 archive comes out whole. The archive
// is sparse, its member's data a hole with a tail, so the test needs little room and time.
TEST(LzhReader, FiveGigabyteMemberIsWrittenWhole) {
  TempDir dir;
  struct statvfs fs;
  const uint64_t size = 5ull << 30;
  ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
  if (static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < size + (1ull << 30)) {
    GTEST_SKIP() << "needs 6 GB free in " << dir.path();
  }
  // The CRC of zero bytes stays 0 from 0, so the data's CRC is the tail's.
  const std::string tail = "TAIL";
  TestMember m{.name = "huge.bin", .size = size, .crc = test_crc16(tail), .sizes_64bit = true};
  std::string header = test_member_header(m, size);
  std::string archive = dir / "HUGE.LZH";
  int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
  off_t tail_at = static_cast<off_t>(header.size() + size - tail.size());
  ASSERT_EQ(pwrite(fd, (tail + '\0').data(), tail.size() + 1, tail_at), 5);
  close(fd);

  std::string err;
  EXPECT_EQ(extract_status(archive, dir / "out", &err), kExitOk) << err;
  std::string out = dir / "out/huge.bin";
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
  fd = open(out.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (uint64_t at :
       std::vector<uint64_t>{0, 1ull << 30, 4ull << 30, (4ull << 30) + 12345, size - 8}) {
    char sample[4] = {1, 1, 1, 1};
    ASSERT_EQ(pread(fd, sample, 4, static_cast<off_t>(at)), 4);
    EXPECT_EQ(std::string(sample, 4), std::string(4, '\0')) << at;
  }
  char end[4];
  ASSERT_EQ(pread(fd, end, 4, static_cast<off_t>(size - 4)), 4);
  EXPECT_EQ(std::string(end, 4), tail);
  close(fd);
}

}  // namespace
