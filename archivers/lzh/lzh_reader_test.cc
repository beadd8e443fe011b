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
#include "archivers/lzh/lzh_fixture_writer.h"
#include "archivers/test_data.h"
#include "tests/support.h"

namespace {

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
    MemberListing r = list_members(lzh_format, read_file(archive));
    EXPECT_EQ(r.end_error, "") << command;
    ASSERT_EQ(r.members.size(), files.size()) << command;
    for (size_t i = 0; i < files.size(); ++i) {
      const ListedMember& m = r.members[i];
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

// A cut inside a member's data or header leaves the archive counted as damaged or a member
// failed: never status 0, so the unpacker never deletes a cut download. A cut exactly after a
// member's data is an archive that ends without its end marker, as BBS downloads do: what it
// holds is whole.
TEST_F(LzhJlhaTest, TruncationInsideAMemberNeverSucceeds) {
  write_file(dir_ / "src/one.txt", "the first member, a little text to pack\r\n");
  write_file(dir_ / "src/two.txt", "the second member, after the first\r\n");
  for (const char* command : {"a0o5", "a1o5", "a2o5"}) {
    std::string archive =
        read_file(jlha(std::string(command) + ".lzh", command, {"one.txt", "two.txt"}));
    MemberListing whole = list_members(lzh_format, archive);
    ASSERT_EQ(whole.members.size(), 2u);
    ASSERT_EQ(whole.end_error, "");
    // Where the first member's data ends: its header's size, the packed size after it.
    const uint8_t* h = reinterpret_cast<const uint8_t*>(archive.data());
    const size_t header = h[20] == 2 ? size_t{h[0]} | size_t{h[1]} << 8 : size_t{h[0]} + 2;
    const size_t between = header + (h[7] | h[8] << 8 | h[9] << 16);
    std::string cut_path = dir_ / "CUT.LZH";
    for (size_t size = 1; size < archive.size(); ++size) {
      write_file(cut_path, archive.substr(0, size));
      std::string target = dir_ / ("cut" + std::to_string(size));
      std::string err;
      int status = extract_status(cut_path, target, &err);
      if (size == between || size == archive.size() - 1) {
        EXPECT_EQ(status, kExitOk) << command << " cut at " << size << ": " << err;
        EXPECT_EQ(list_tree(target).size(), size == between ? 1u : 2u) << command;
      } else {
        EXPECT_TRUE(status == kExitIncomplete || status == kExitUnreadable)
            << command << " cut at " << size << " of " << archive.size() << ": " << status;
      }
    }
  }
}

// Without the end marker, or padded with ^Z or NUL to XMODEM's 128-byte block, an archive is
// whole, as lhasa finds it; more than a block's padding, or anything but padding, is damage.
TEST_F(LzhJlhaTest, BbsDownloadsWithoutTheEndMarkerOrPaddedAreWhole) {
  std::string archive = read_file(jlha("bbs.lzh", "a1o5", {"text.txt", "sub/small.txt"}));
  ASSERT_EQ(archive.back(), '\0');
  const std::string bare = archive.substr(0, archive.size() - 1);
  const size_t to_block = 128 - bare.size() % 128;
  struct Case {
    const char* what;
    std::string bytes;
    std::string damage;
  } cases[] = {
      {"no end marker", bare, ""},
      {"^Z to the block", bare + std::string(to_block, '\x1a'), ""},
      {"NUL to the block", bare + std::string(to_block, '\0'), ""},
      {"^Z and NUL", bare + std::string(3, '\x1a') + std::string(2, '\0'), ""},
      {"the end marker, then ^Z", archive + std::string(127, '\x1a'), ""},
      {"a block of ^Z and more", bare + std::string(to_block + 128, '\x1a'),
       "no member header (header at offset " + std::to_string(bare.size()) + ")"},
      {"^Z then text",
       bare + "\x1a\x1a"
              "AB",
       "the archive ends inside a member header (header at offset " + std::to_string(bare.size()) +
           ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_ / "BBS.LZH", c.bytes);
    MemberListing r = list_members(lzh_format, c.bytes);
    EXPECT_EQ(r.end_error, c.damage);
    ASSERT_EQ(r.members.size(), 2u);
    EXPECT_EQ(r.members[0].error, "");
    EXPECT_TRUE(r.members[0].data == read_file(dir_ / "src/text.txt"));
    EXPECT_EQ(r.members[1].data, "small\r\n");
    if (c.damage.empty()) {
      EXPECT_EQ(run_program({"lhasa", "t", dir_ / "BBS.LZH"}).status, 0);
    }
  }
  // Cut inside the last member: still a failure.
  MemberListing cut =
      list_members(lzh_format, bare.substr(0, bare.size() - 3) + std::string(50, '\x1a'));
  ASSERT_EQ(cut.members.size(), 2u);
  EXPECT_NE(cut.members[1].error, "");
}

// LHarc for CP/M ends a level-0 header with the name, leaving the data's CRC out. Made here
// from jlha's archives with the CRC field cut out of each header; jlha reads them back as it
// made them. Without a CRC, the members are checked by their size and by their packed data
// ending where the decoding does.
TEST_F(LzhJlhaTest, CpmHeadersWithoutTheCrcFieldAreRead) {
  const std::vector<std::string> files = {"text.txt", "runs.dat", "sub/small.txt"};
  for (const char* command : {"a0o5", "a0z"}) {
    SCOPED_TRACE(command);
    const std::string archive = read_file(jlha(std::string(command) + ".lzh", command, files));
    std::string cpm;
    size_t at = 0;
    while (at < archive.size() && archive[at] != '\0') {
      const size_t total = static_cast<uint8_t>(archive[at]) + 2;
      const size_t name = static_cast<uint8_t>(archive[at + 21]);
      ASSERT_EQ(total, 24 + name) << "jlha's level-0 header has no extension area";
      uint32_t packed = 0;
      for (int i = 0; i < 4; ++i)
        packed |= uint32_t{static_cast<uint8_t>(archive[at + 7 + i])} << 8 * i;
      std::string header = archive.substr(at, 22 + name);
      header[0] = static_cast<char>(total - 4);
      unsigned sum = 0;
      for (size_t i = 2; i < header.size(); ++i) sum += static_cast<uint8_t>(header[i]);
      header[1] = static_cast<char>(sum);
      cpm += header + archive.substr(at + total, packed);
      at += total + packed;
    }
    cpm += std::string(1, '\0');
    write_file(dir_ / "CPM.LZH", cpm);
    const std::string back = dir_ / (std::string(command) + ".jlha");
    mkdir(back.c_str(), 0755);
    ASSERT_EQ(run_program({"jlha", "xw=" + back, dir_ / "CPM.LZH"}).status, 0);
    MemberListing r = list_members(lzh_format, cpm);
    EXPECT_EQ(r.end_error, "");
    ASSERT_EQ(r.members.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(r.members[i].info.path, files[i]);
      EXPECT_EQ(r.members[i].error, "") << files[i];
      EXPECT_FALSE(r.members[i].info.stored_crc.has_value());
      EXPECT_TRUE(r.members[i].data == read_file(dir_ / ("src/" + files[i]))) << files[i];
      EXPECT_TRUE(r.members[i].data == read_file(back + "/" + files[i])) << files[i];
    }
    // Stored data with bytes left over: damage no CRC would have caught otherwise. (A decoder
    // that takes its input in bulk leaves none over to count.)
    if (std::string(command) != "a0z") continue;
    std::string longer = cpm;
    const size_t name = static_cast<uint8_t>(cpm[21]);
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) packed |= uint32_t{static_cast<uint8_t>(cpm[7 + i])} << 8 * i;
    longer.insert(22 + name + packed, std::string(40, 'x'));
    packed += 40;
    for (int i = 0; i < 4; ++i) longer[7 + i] = static_cast<char>(packed >> 8 * i);
    unsigned sum = 0;
    for (size_t i = 2; i < 22 + name; ++i) sum += static_cast<uint8_t>(longer[i]);
    longer[1] = static_cast<char>(sum);
    MemberListing damaged = list_members(lzh_format, longer);
    ASSERT_EQ(damaged.members.size(), files.size());
    EXPECT_EQ(damaged.members[0].error,
              "the packed data goes on past the member's end: damaged (its header keeps no CRC)");
    EXPECT_EQ(damaged.members[1].error, "");
  }
}

// Bytes damaged inside a member's packed data fail that member (an error or its CRC), never
// pass; the next member is still read.
TEST_F(LzhJlhaTest, DamagedDataFailsItsMemberOnly) {
  std::string archive = read_file(jlha("d.lzh", "a2o7", {"text.txt", "sub/small.txt"}));
  for (size_t offset : {size_t{100}, size_t{2000}, size_t{30000}, archive.size() / 3}) {
    std::string bad = archive;
    bad[offset] = static_cast<char>(bad[offset] ^ 0x5A);
    MemberListing r = list_members(lzh_format, bad);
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
  MemberListing r = list_members(lzh_format, archive);
  EXPECT_EQ(r.end_error, "");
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
  MemberListing r = list_members(lzh_format, test_member(a) + test_member(b));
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
    MemberListing r = list_members(lzh_format, bytes);
    ASSERT_EQ(r.members.size(), 1u) << stub_size;
    EXPECT_EQ(r.members[0].data, "found");
    EXPECT_EQ(r.end_error, "");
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
  MemberListing r = list_members(lzh_format, test_member(m) + test_member(other) +
                                                 test_member(not_mac) + std::string(1, '\0'));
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
