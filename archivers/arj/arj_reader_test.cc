#include "archivers/arj/arj_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archivers/arj/arj_decode.h"
#include "archivers/arj/arj_fixture_writer.h"
#include "archivers/arj/memory_volumes.h"
#include "archivers/dos_time.h"
#include "archivers/kit/byte_source.h"
#include "archivers/test_data.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/kelvo-arj-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs Debian's arj in dir; it never waits for input.
int run_arj(const fs::path& dir, const std::string& args) {
  std::string command =
      "cd '" + dir.string() + "' && arj " + args + " -y </dev/null >/dev/null 2>&1";
  return std::system(command.c_str());
}

// Extracts with our reader into root (directories and files; the paths arj stores here are
// plain relative ones).
void extract_to(const MemberListing& listing, const fs::path& root) {
  for (const auto& m : listing.members) {
    ASSERT_TRUE(m.ok) << m.info.path << ": " << m.error;
    std::string path = m.info.path;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (m.info.is_directory) {
      fs::create_directories(root / path);
    } else {
      write_file(root / path, m.data);
    }
  }
}

// Every entry under root, with the content of each file ("<dir>" for directories).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    entries[rel] = e.is_directory() ? "<dir>" : read_file(e.path());
  }
  return entries;
}

}  // namespace

TEST(ArjFormat, MatchesTheHeaderId) {
  struct Case {
    std::string head;
    bool matches;
  } cases[] = {
      {std::string("\x60\xEA\x29\x00", 4), true},
      {std::string("\x60\xEA\x28\x0A", 4), true},   // 2600, the longest
      {std::string("\x60\xEA\x29\x0A", 4), false},  // 2601
      {std::string("\x60\xEA\x00\x00", 4), false},  // an end marker, not an archive
      {std::string("\x60\xEA\x29", 3), false},
      {std::string("\xEA\x60\x29\x00", 4), false},
      {"PK\x03\x04", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(arj_format.matches(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()),
              c.matches)
        << testing::PrintToString(c.head);
  }
  EXPECT_STREQ(arj_format.name, "ARJ");
}

// Every method arj writes, over a table of contents, with directories and with members read
// in chunks of several sizes.
class ArjRoundTrip : public testing::TestWithParam<int> {};

TEST_P(ArjRoundTrip, ExtractsWhatArjPacked) {
  int method = GetParam();
  TempDir dir;
  std::map<std::string, std::string> files = {
      {"empty.dat", ""},
      {"one.txt", "x"},
      {"text.txt", text_data(70000, 1)},
      {"random.bin", noise_data(50000, 2)},
      {"runs.bin", run_data(120000, 3)},
      {"sub/deeper/zeros.bin", std::string(100000, '\0')},
      {"sub/mixed.bin", text_data(30000, 4) + noise_data(3000, 5) + run_data(40000, 6)},
  };
  for (const auto& [name, bytes] : files) write_file(dir.path() / "in" / name, bytes);
  ASSERT_EQ(run_arj(dir.path() / "in", "a -r -m" + std::to_string(method) + " ../t.arj"), 0);

  for (size_t chunk : {1, 777, 65536}) {
    if (chunk == 1 && method != 0 && method != 4) continue;  // slow through liblhasa byte by byte
    MemberListing listing = list_archive_file(arj_format, dir.path() / "t.arj", chunk);
    ASSERT_TRUE(listing.opened) << listing.open_error;
    EXPECT_EQ(listing.end_error, "");
    std::map<std::string, std::string> got;
    for (const auto& m : listing.members) {
      EXPECT_TRUE(m.ok) << m.info.path << ": " << m.error;
      EXPECT_FALSE(m.info.is_directory);
      EXPECT_EQ(m.info.size, m.data.size());
      // arj stores what does not shrink
      if (method == 0 || m.info.path == "text.txt" || m.info.path == "runs.bin") {
        EXPECT_EQ(m.info.method, method == 0 ? "stored" : "method " + std::to_string(method))
            << m.info.path;
      }
      got[m.info.path] = m.data;
    }
    EXPECT_EQ(got.size(), files.size());
    for (const auto& [name, bytes] : files) {
      ASSERT_TRUE(got.count(name)) << name;
      EXPECT_TRUE(got[name] == bytes) << name << " differs with method " << method;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, ArjRoundTrip, testing::Values(0, 1, 2, 3, 4));

// Random trees packed by arj with a random method, unpacked by us and by arj x.
TEST(ArjDifferential, SameTreeAsArj) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    TempDir dir;
    std::mt19937 rng(seed);
    int count = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < count; ++i) {
      std::string name = "f" + std::to_string(i) + ".dat";
      if (rng() % 2) name = "d" + std::to_string(rng() % 3) + "/" + name;
      size_t size = rng() % 3 == 0 ? rng() % 100 : rng() % 90000;
      std::string bytes;
      switch (rng() % 3) {
        case 0:
          bytes = text_data(size, rng());
          break;
        case 1:
          bytes = noise_data(size, rng());
          break;
        default:
          bytes = run_data(size, rng());
      }
      write_file(dir.path() / "in" / name, bytes);
    }
    fs::create_directories(dir.path() / "in" / "emptydir");
    std::string method = std::to_string(rng() % 5);
    ASSERT_EQ(run_arj(dir.path() / "in", "a -r -a1 -m" + method + " ../t.arj"), 0);
    fs::create_directories(dir.path() / "arj");
    ASSERT_EQ(run_arj(dir.path() / "arj", "x ../t.arj"), 0);
    MemberListing listing = list_archive_file(arj_format, dir.path() / "t.arj");
    ASSERT_TRUE(listing.opened) << listing.open_error;
    EXPECT_EQ(listing.end_error, "");
    extract_to(listing, dir.path() / "ours");
    EXPECT_EQ(tree(dir.path() / "ours"), tree(dir.path() / "arj"))
        << "seed " << seed << " -m" << method;
    EXPECT_EQ(tree(dir.path() / "ours"), tree(dir.path() / "in")) << "seed " << seed;
  }
}

TEST(ArjReader, DirectoriesLinksAndPipes) {
  TempDir dir;
  write_file(dir.path() / "in" / "d" / "a.txt", "hello\n");
  fs::create_directories(dir.path() / "in" / "d" / "empty");
  fs::create_symlink("a.txt", dir.path() / "in" / "d" / "link");
  ASSERT_EQ(mkfifo((dir.path() / "in" / "d" / "pipe").c_str(), 0644), 0);
  ASSERT_EQ(run_arj(dir.path() / "in", "a -r -a1 ../t.arj d"), 0);
  MemberListing listing = list_archive_file(arj_format, dir.path() / "t.arj");
  ASSERT_TRUE(listing.opened) << listing.open_error;
  std::map<std::string, const ListedMember*> by_path;
  for (const auto& m : listing.members) by_path[m.info.path] = &m;
  ASSERT_EQ(by_path.size(), 4u);
  EXPECT_TRUE(by_path["d/empty"]->info.is_directory);
  EXPECT_TRUE(by_path["d/empty"]->ok);
  EXPECT_TRUE(by_path["d/link"]->info.is_symlink);
  EXPECT_TRUE(by_path["d/pipe"]->info.is_symlink);
  EXPECT_EQ(by_path["d/link"]->data, "");
  EXPECT_FALSE(by_path["d/a.txt"]->info.is_symlink);
  EXPECT_EQ(by_path["d/a.txt"]->data, "hello\n");
}

TEST(ArjReader, UnixTimeBecomesLocalDosTime) {
  TempDir dir;
  write_file(dir.path() / "in" / "a.txt", "dated\n");
  time_t when = 1718000000;  // 2024-06-10
  struct utimbuf times = {when, when};
  ASSERT_EQ(utime((dir.path() / "in" / "a.txt").c_str(), &times), 0);
  ASSERT_EQ(run_arj(dir.path() / "in", "a ../t.arj a.txt"), 0);
  MemberListing listing = list_archive_file(arj_format, dir.path() / "t.arj");
  ASSERT_EQ(listing.members.size(), 1u);
  struct tm local;
  localtime_r(&when, &local);
  const MemberInfo& info = listing.members[0].info;
  ASSERT_TRUE(info.has_time);
  EXPECT_EQ(info.dos_date, (local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  EXPECT_EQ(info.dos_time, local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);

  // A DOS host stores the DOS date and time as they are.
  RawMember dos{"B.TXT", "b", 0, 0, 0, 0x58C96A21};
  MemberListing raw = list_members(arj_format, raw_archive({dos}));
  ASSERT_EQ(raw.members.size(), 1u);
  EXPECT_EQ(raw.members[0].info.dos_date, 0x58C9);
  EXPECT_EQ(raw.members[0].info.dos_time, 0x6A21);
}

// The reader reports the path as stored; keeping it inside the target is the writer's job.
TEST(ArjReader, ReportsStoredPathsFaithfully) {
  std::vector<RawMember> members = {{"..\\..\\x", "climb"},
                                    {"/etc/passwd.x", "abs"},
                                    {"C:\\AUTOEXEC.BAT", "drive"},
                                    {"DIR\\SUB\\NAME.TXT", "dos"},
                                    {"dir/sub/name.txt", "unix"}};
  MemberListing listing = list_members(arj_format, raw_archive(members));
  ASSERT_TRUE(listing.opened) << listing.open_error;
  ASSERT_EQ(listing.members.size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(listing.members[i].info.path, members[i].name);
    EXPECT_EQ(listing.members[i].data, members[i].data);
    EXPECT_TRUE(listing.members[i].ok) << listing.members[i].error;
  }
  EXPECT_EQ(listing.end_error, "");
}

TEST(ArjReader, MembersItCannotExtractFailAlone) {
  unsetenv("KELVO_PASSWORD");
  RawMember garbled{"G.TXT", "secret", 0x01};
  RawMember continued{"C.TXT", "part", 0x08};
  RawMember odd_type{"T.TXT", "odd", 0, 9};
  RawMember label{"LABEL", "", 0, 4};
  RawMember chapter{"<<001>>", "", 0, 5};
  RawMember extended{"E.TXT",
                     "extended",
                     0,
                     0,
                     2,
                     0,
                     "U\x00\x45"
                     "target"};
  RawMember unknown_method{"M.TXT", "data", 0, 0, 0, 0, "", 7};
  RawMember fine{"OK.TXT", "fine"};
  MemberListing listing = list_members(
      arj_format,
      raw_archive({garbled, continued, odd_type, label, chapter, extended, unknown_method, fine}));
  ASSERT_TRUE(listing.opened) << listing.open_error;
  EXPECT_EQ(listing.end_error, "");
  struct Expect {
    const char* path;
    const char* error;
  } expect[] = {
      {"G.TXT",
       "garbled with a password: a password is needed, read from KELVO_PASSWORD, which is not "
       "set"},
      {"C.TXT",
       "continued from an earlier volume of a multi-volume archive: not extracted (extract from "
       "the set's first volume)"},
      {"T.TXT", "unknown file type 9, not extracted"},
      {"E.TXT", ""},
      {"M.TXT", "method 7 is not read"},
      {"OK.TXT", ""},
  };
  ASSERT_EQ(listing.members.size(), std::size(expect));
  for (size_t i = 0; i < std::size(expect); ++i) {
    EXPECT_EQ(listing.members[i].info.path, expect[i].path);
    EXPECT_EQ(listing.members[i].error, expect[i].error) << expect[i].path;
    EXPECT_EQ(listing.members[i].ok, expect[i].error[0] == '\0') << expect[i].path;
  }
  EXPECT_EQ(listing.members[3].data, "extended");
  EXPECT_EQ(listing.members[5].data, "fine");
}

// Damage in one member's data fails that member; the others still extract.
TEST(ArjReader, CorruptMemberFailsAlone) {
  for (int method = 0; method <= 4; ++method) {
    TempDir dir;
    write_file(dir.path() / "in" / "1.txt", text_data(20000, 10));
    write_file(dir.path() / "in" / "2.txt", text_data(20000, 11));
    write_file(dir.path() / "in" / "3.txt", text_data(20000, 12));
    ASSERT_EQ(
        run_arj(dir.path() / "in", "a -m" + std::to_string(method) + " ../t.arj 1.txt 2.txt 3.txt"),
        0);
    std::string archive = read_file(dir.path() / "t.arj");
    std::vector<size_t> offsets = header_offsets(archive);
    ASSERT_EQ(offsets.size(), 5u);  // main header, three members, end marker
    size_t middle = (offsets[2] + offsets[3]) / 2 + 20;
    archive[middle] = static_cast<char>(archive[middle] ^ 0x55);
    MemberListing listing = list_members(arj_format, archive);
    ASSERT_EQ(listing.members.size(), 3u) << "method " << method;
    EXPECT_TRUE(listing.members[0].ok) << listing.members[0].error;
    EXPECT_FALSE(listing.members[1].ok) << "method " << method;
    // Our own words for stored and method 4, the kit's for the static-Huffman stream.
    const std::string& error = listing.members[1].error;
    EXPECT_TRUE(error.starts_with("corrupt data") || error.starts_with("the compressed data"))
        << error;
    EXPECT_TRUE(listing.members[2].ok) << listing.members[2].error;
    EXPECT_EQ(listing.members[2].data, text_data(20000, 12));
    EXPECT_EQ(listing.end_error, "");
  }
}

// Cut anywhere after the main header, the archive ends with an error from next_member.
TEST(ArjReader, TruncatedArchiveEndsWithAnError) {
  for (int method : {0, 1, 4}) {
    TempDir dir;
    write_file(dir.path() / "in" / "1.txt", text_data(3000, 20));
    write_file(dir.path() / "in" / "2.bin", run_data(3000, 21));
    ASSERT_EQ(run_arj(dir.path() / "in", "a -m" + std::to_string(method) + " ../t.arj 1.txt 2.bin"),
              0);
    std::string archive = read_file(dir.path() / "t.arj");
    std::vector<size_t> offsets = header_offsets(archive);
    ASSERT_EQ(offsets.size(), 4u);
    for (size_t cut = offsets[1]; cut < archive.size(); ++cut) {
      MemberListing listing = list_members(arj_format, archive.substr(0, cut));
      ASSERT_TRUE(listing.opened);
      EXPECT_NE(listing.end_error, "") << "cut at " << cut;
      for (const auto& m : listing.members) {
        if (!m.ok) {
          EXPECT_NE(m.error, "");
        }
      }
    }
    for (size_t cut : {size_t{0}, size_t{3}, offsets[1] - 1}) {
      MemberListing listing = list_members(arj_format, archive.substr(0, cut));
      EXPECT_FALSE(listing.opened) << "cut at " << cut;
      EXPECT_NE(listing.open_error, "");
    }
  }
}

TEST(ArjReader, DamagedHeadersEndTheArchive) {
  std::string archive = raw_archive({{"A.TXT", "a"}, {"B.TXT", "b"}});
  std::vector<size_t> offsets = header_offsets(archive);
  ASSERT_EQ(offsets.size(), 4u);
  struct Case {
    size_t at;
    char value;
    const char* error;
  } cases[] = {
      {offsets[2] + 10, 'x', "header CRC error at offset "},
      {offsets[2], 'x', "no header at offset "},
      {offsets[2] + 3, '\x7f', "header too long at offset "},
  };
  for (const auto& c : cases) {
    std::string damaged = archive;
    damaged[c.at] = c.value;
    MemberListing listing = list_members(arj_format, damaged);
    ASSERT_EQ(listing.members.size(), 1u);
    EXPECT_TRUE(listing.members[0].ok);
    EXPECT_EQ(listing.end_error, c.error + std::to_string(offsets[2]));
  }
  MemberListing missing_end = list_members(arj_format, archive.substr(0, offsets[3]));
  EXPECT_EQ(missing_end.members.size(), 2u);
  EXPECT_EQ(missing_end.end_error, "truncated: no end-of-archive header");

  std::string not_arj = "\x60\xEA\x04\x00garbage";
  MemberListing bad = list_members(arj_format, not_arj);
  EXPECT_FALSE(bad.opened);
  EXPECT_EQ(bad.open_error, "truncated inside the header at offset 0");
}

namespace {

// The files of a tree, path to content, as a listing gives them (directories left out).
std::map<std::string, std::string> files_of(const MemberListing& listing) {
  std::map<std::string, std::string> files;
  for (const auto& m : listing.members) {
    if (!m.info.is_directory) files[m.info.path] = m.data;
  }
  return files;
}

std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& [path, content] : tree(root)) {
    if (content != "<dir>") files[path] = content;
  }
  return files;
}

// A tree whose larger files do not fit in one 30K volume, packed or not.
void make_volume_tree(const fs::path& in) {
  write_file(in / "f0.bin", noise_data(12000, 30));
  write_file(in / "big.bin", noise_data(70000, 31));
  write_file(in / "text.txt", text_data(150000, 32));
  write_file(in / "f1.bin", noise_data(6000, 33));
  write_file(in / "sub" / "f2.bin", noise_data(12000, 34));
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// KELVO_PASSWORD for one scope: a value, or unset for nullptr.
class Password {
 public:
  explicit Password(const char* value) {
    if (value == nullptr) {
      unsetenv("KELVO_PASSWORD");
    } else {
      setenv("KELVO_PASSWORD", value, 1);
    }
  }
  ~Password() { unsetenv("KELVO_PASSWORD"); }
};

}  // namespace

// Sets made by arj, with members split across volumes or (-vw) kept whole, are read whole
// from their first volume, the later ones found ignoring case.
TEST(ArjVolumes, SetsFromArjAreReadWhole) {
  struct Case {
    const char* switches;
    const char* first;
    const char* later;        // the later volumes' names but for their number
    bool upper_case = false;  // the later volumes renamed to upper case
    const char* password = nullptr;
  } cases[] = {
      {"-v30K -m0", "t.arj", "t.a"},
      {"-v30K -vw -m0", "t.arj", "t.a"},
      {"-v30K -m1", "t.arj", "T.A", true},
      {"-v30K -m4", "T.ARJ", "T.A"},
      {"-v30K -m2 -gsecret", "g.arj", "g.a", false, "secret"},
      {"-v30K -m3 -je", "s.exe", "s.e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches);
    TempDir dir;
    make_volume_tree(dir.path() / "in");
    fs::create_directories(dir.path() / "set");
    ASSERT_EQ(run_arj(dir.path() / "in", std::string("a -r ") + c.switches + " ../set/" + c.first),
              0);
    if (c.upper_case) {
      for (const std::string& name : entries(dir.path() / "set")) {
        if (name != c.first)
          fs::rename(dir.path() / "set" / name, dir.path() / "set" / upper(name));
      }
    }
    std::vector<std::string> volumes = entries(dir.path() / "set");
    ASSERT_GE(volumes.size(), 4u);
    std::vector<std::string> expected = {c.first};
    for (size_t i = 1; i < volumes.size(); ++i) {
      expected.push_back(c.later + std::string(i < 10 ? "0" : "") + std::to_string(i));
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(volumes, expected);
    Password password(c.password);
    MemberListing listing = list_archive_file(arj_format, dir.path() / "set" / c.first);
    ASSERT_TRUE(listing.opened) << listing.open_error;
    EXPECT_EQ(listing.end_error, "");
    for (const auto& m : listing.members) {
      EXPECT_TRUE(m.ok) << m.info.path << ": " << m.error;
      // A split member's size is the whole file's, summed over its pieces.
      EXPECT_EQ(m.info.size, m.data.size()) << m.info.path;
    }
    EXPECT_EQ(files_of(listing), files_under(dir.path() / "in"));
  }
}

// Past .A99 the volumes count in three digits (NAME.100), as they do throughout in a set named
// NAME.001; a set read from a later volume goes on from that volume's number.
TEST(ArjVolumes, VolumeNumbersPastNinetyNine) {
  TempDir dir;
  write_file(dir.path() / "in" / "n.bin", noise_data(1100000, 35));
  write_file(dir.path() / "in" / "z.txt", "last\n");
  ASSERT_EQ(run_arj(dir.path() / "in", "a -v10K -m0 ../m.arj n.bin z.txt"), 0);
  ASSERT_EQ(run_arj(dir.path() / "in", "a -v10K -m0 ../d.001 n.bin z.txt"), 0);
  ASSERT_TRUE(fs::exists(dir.path() / "m.a99"));
  ASSERT_TRUE(fs::exists(dir.path() / "m.110"));
  ASSERT_TRUE(fs::exists(dir.path() / "d.110"));
  for (const char* first : {"m.arj", "d.001"}) {
    SCOPED_TRACE(first);
    MemberListing listing = list_archive_file(arj_format, dir.path() / first, 65536);
    EXPECT_EQ(listing.end_error, "");
    ASSERT_EQ(listing.members.size(), 2u);
    EXPECT_TRUE(listing.members[0].ok) << listing.members[0].error;
    EXPECT_TRUE(listing.members[0].data == noise_data(1100000, 35));
    EXPECT_EQ(listing.members[1].data, "last\n");
  }
  for (const char* later : {"m.a50", "m.105", "d.050"}) {
    SCOPED_TRACE(later);
    MemberListing listing = list_archive_file(arj_format, dir.path() / later, 65536);
    EXPECT_EQ(listing.end_error, "");
    ASSERT_EQ(listing.members.size(), 2u);
    EXPECT_FALSE(listing.members[0].ok);
    EXPECT_EQ(listing.members[0].error,
              "continued from an earlier volume of a multi-volume archive: not extracted (extract "
              "from the set's first volume)");
    EXPECT_EQ(listing.members[1].data, "last\n");
  }
}

// A set that cannot be read whole never reads as complete: a missing or damaged volume ends
// the archive with a message; damaged data fails its member.
TEST(ArjVolumes, MissingOrDamagedVolumesFail) {
  const char* missing_a01 =
      "the next volume t.a01 is missing: the archive goes on in it (put every volume beside "
      "t.arj)";
  struct Case {
    const char* what;
    const char* switches;
    const char* volume;  // the one changed
    int cut;             // keep this many bytes of it; -1 removes it unless flip is set
    int flip;            // flip a bit of this byte of it
    const char* end_error;
    const char* member_error;  // of the member split across the volume, if one fails
  } cases[] = {
      {"missing .a01", "-v30K -m0", "t.a01", -1, -1, missing_a01, missing_a01},
      {"missing .a01 of whole files", "-v30K -vw -m0", "t.a01", -1, -1, missing_a01, nullptr},
      {"missing last", "-v30K -m1", "t.a03", -1, -1,
       "the next volume t.a03 is missing: the archive goes on in it (put every volume beside "
       "t.arj)",
       "the next volume t.a03 is missing: the archive goes on in it (put every volume beside "
       "t.arj)"},
      {"main header of .a02", "-v30K -m0", "t.a02", -1, 10, "header CRC error at offset 0 in t.a02",
       "header CRC error at offset 0 in t.a02"},
      {"data in .a02", "-v30K -m0", "t.a02", -1, 20000, "", "corrupt data: CRC error"},
      {"cut .a02", "-v30K -m0", "t.a02", 15000, -1, "truncated inside a member's data in t.a02",
       "the archive is truncated inside this member's data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    make_volume_tree(dir.path() / "in");
    ASSERT_EQ(run_arj(dir.path() / "in", std::string("a -r ") + c.switches + " ../t.arj"), 0);
    fs::path volume = dir.path() / c.volume;
    ASSERT_TRUE(fs::exists(volume));
    if (c.cut < 0 && c.flip < 0) {
      fs::remove(volume);
    } else {
      std::string bytes = read_file(volume);
      if (c.cut >= 0) bytes.resize(c.cut);
      if (c.flip >= 0) bytes[c.flip] = static_cast<char>(bytes[c.flip] ^ 0x20);
      write_file(volume, bytes);
    }
    MemberListing listing = list_archive_file(arj_format, dir.path() / "t.arj");
    ASSERT_TRUE(listing.opened) << listing.open_error;
    EXPECT_EQ(listing.end_error, c.end_error);
    std::vector<std::string> errors;
    for (const auto& m : listing.members) {
      if (!m.ok) errors.push_back(m.error);
    }
    EXPECT_EQ(errors, c.member_error ? std::vector<std::string>{c.member_error}
                                     : std::vector<std::string>{});
    EXPECT_FALSE(errors.empty() && listing.end_error.empty());
  }
}

// The same set held in memory, as the fuzz target reads volumes: split members join, and a
// later volume that does not continue the member ends the archive.
TEST(ArjVolumes, VolumesBesideEachOtherInMemory) {
  TempDir dir;
  write_file(dir.path() / "in" / "big.bin", noise_data(25000, 40));
  ASSERT_EQ(run_arj(dir.path() / "in", "a -v10K -m0 ../m.arj big.bin"), 0);
  MemoryVolume::Files files;
  for (const std::string& name : entries(dir.path())) {
    if (name != "in") files.push_back({name, read_file(dir.path() / name)});
  }
  ASSERT_EQ(files.size(), 3u);
  MemoryVolume first(files, 2);
  ASSERT_EQ(first.name(), "m.arj");
  MemberListing listing = list_members(arj_format, first);
  ASSERT_EQ(listing.members.size(), 1u);
  EXPECT_TRUE(listing.members[0].ok) << listing.members[0].error;
  EXPECT_EQ(listing.members[0].data, noise_data(25000, 40));
  EXPECT_EQ(listing.end_error, "");

  std::swap(files[0].second, files[1].second);  // m.a01 and m.a02 in the wrong order
  MemoryVolume swapped(files, 2);
  MemberListing wrong = list_members(arj_format, swapped);
  ASSERT_EQ(wrong.members.size(), 1u);
  EXPECT_FALSE(wrong.members[0].ok);
  EXPECT_EQ(wrong.end_error, "volume m.a01 does not continue big.bin");
}

// A set with any volume cut short, at any byte, never reads as complete.
TEST(ArjVolumes, CutVolumesNeverReadAsComplete) {
  TempDir dir;
  write_file(dir.path() / "in" / "a.bin", noise_data(15000, 41));
  write_file(dir.path() / "in" / "b.txt", text_data(60000, 42));
  ASSERT_EQ(run_arj(dir.path() / "in", "a -v10K -m1 ../c.arj a.bin b.txt"), 0);
  MemoryVolume::Files whole;
  for (const std::string& name : entries(dir.path())) {
    if (name != "in") whole.push_back({name, read_file(dir.path() / name)});
  }
  ASSERT_EQ(whole.size(), 3u);  // c.a01, c.a02, c.arj
  {
    MemoryVolume first(whole, 2);
    MemberListing listing = list_members(arj_format, first);
    ASSERT_EQ(listing.members.size(), 2u);
    EXPECT_TRUE(listing.members[0].ok && listing.members[1].ok);
    EXPECT_EQ(listing.end_error, "");
  }
  for (size_t volume = 0; volume < whole.size(); ++volume) {
    size_t step = volume == 1 ? 1 : 13;  // every byte of the last volume
    for (size_t cut = 0; cut < whole[volume].second.size(); cut += step) {
      MemoryVolume::Files files = whole;
      files[volume].second.resize(cut);
      MemoryVolume first(files, 2);
      MemberListing listing = list_members(arj_format, first);
      bool all_ok = listing.opened;
      for (const auto& m : listing.members) all_ok = all_ok && m.ok;
      ASSERT_FALSE(all_ok && listing.end_error.empty()) << files[volume].first << " cut at " << cut;
    }
  }
}

// A self-extractor's main header is found behind its stub, by its header CRC.
TEST(ArjReader, SelfExtractorsAreRead) {
  TempDir dir;
  write_file(dir.path() / "in" / "a.txt", text_data(5000, 50));
  ASSERT_EQ(run_arj(dir.path() / "in", "a -je ../s.exe a.txt"), 0);
  ASSERT_EQ(run_arj(dir.path() / "in", "a ../p.arj a.txt"), 0);
  std::string plain = read_file(dir.path() / "p.arj");
  std::string fake_header = "\x60\xEA\x29\x00" + std::string(0x29 + 4, 'x');  // no valid CRC
  struct Case {
    const char* what;
    std::string bytes;
    bool found;
  } cases[] = {
      {"arj -je", read_file(dir.path() / "s.exe"), true},
      {"a stub of noise", noise_data(30000, 51) + plain, true},
      {"a false header in front", "MZ" + fake_header + plain, true},
      {"beyond the first megabyte", std::string((1 << 20) + 1, '\0') + plain, false},
      {"noise alone", noise_data(30000, 52), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_FALSE(arj_format.matches(reinterpret_cast<const uint8_t*>(c.bytes.data()), 64));
    EXPECT_EQ(arj_format.found_inside(source), c.found);
    if (!c.found) continue;
    MemberListing listing = list_members(arj_format, c.bytes);
    ASSERT_TRUE(listing.opened) << listing.open_error;
    ASSERT_EQ(listing.members.size(), 1u);
    EXPECT_TRUE(listing.members[0].ok) << listing.members[0].error;
    EXPECT_EQ(listing.members[0].data, text_data(5000, 50));
  }
}

// A chapter archive gives what arj x gives: the files of its last chapter.
TEST(ArjReader, ChapterArchivesGiveTheLastChapter) {
  TempDir dir;
  fs::path in = dir.path() / "in";
  write_file(in / "a.txt", "one\n");
  write_file(in / "b.txt", "b in chapter 1 only\n");
  ASSERT_EQ(run_arj(in, "a -jb ../c.arj a.txt b.txt"), 0);
  write_file(in / "c.txt", "c from chapter 2 on\n");
  ASSERT_EQ(run_arj(in, "ac ../c.arj a.txt c.txt"), 0);
  write_file(in / "a.txt", "a changed in chapter 3\n");
  struct utimbuf later = {time(nullptr) + 10, time(nullptr) + 10};
  ASSERT_EQ(utime((in / "a.txt").c_str(), &later), 0);
  ASSERT_EQ(run_arj(in, "ac ../c.arj a.txt c.txt"), 0);
  fs::create_directories(dir.path() / "arj");
  ASSERT_EQ(run_arj(dir.path() / "arj", "x ../c.arj"), 0);

  MemberListing listing = list_archive_file(arj_format, dir.path() / "c.arj");
  ASSERT_TRUE(listing.opened) << listing.open_error;
  EXPECT_EQ(listing.end_error, "");
  std::map<std::string, std::string> expected = {{"a.txt", "a changed in chapter 3\n"},
                                                 {"c.txt", "c from chapter 2 on\n"}};
  EXPECT_EQ(files_of(listing), expected);
  EXPECT_EQ(files_under(dir.path() / "arj"), expected);
}

// Garbled members of every method, with the password from KELVO_PASSWORD, without it and
// with a wrong one.
TEST(ArjReader, GarbledMembersNeedThePassword) {
  const std::string needed =
      "garbled with a password: a password is needed, read from KELVO_PASSWORD";
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE(method);
    TempDir dir;
    write_file(dir.path() / "in" / "a.txt", text_data(40000, 60));
    write_file(dir.path() / "in" / "b.bin", run_data(30000, 61));
    ASSERT_EQ(run_arj(dir.path() / "in",
                      "a -m" + std::to_string(method) + " -gsecret ../g.arj a.txt b.bin"),
              0);
    struct Case {
      const char* password;
      const char* error;  // after the common start; nullptr when it reads
    } cases[] = {
        {"secret", nullptr},
        {nullptr, ", which is not set"},
        {"", ", which is not set"},
        {"Secret", ", and the one set there does not decode this member"},
    };
    for (const auto& c : cases) {
      Password password(c.password);
      MemberListing listing = list_archive_file(arj_format, dir.path() / "g.arj");
      ASSERT_EQ(listing.members.size(), 2u);
      EXPECT_EQ(listing.end_error, "");
      for (const auto& m : listing.members) {
        EXPECT_EQ(m.ok, c.error == nullptr) << m.info.path;
        EXPECT_EQ(m.error, c.error ? needed + c.error : "") << m.info.path;
        if (m.ok) {
          EXPECT_EQ(m.data, m.info.path == "a.txt" ? text_data(40000, 60) : run_data(30000, 61));
        }
        EXPECT_EQ(m.error.find("ecret"), std::string::npos);
      }
    }
  }
}

// Members packed on UNIX carry their mode and their exact time.
TEST(ArjReader, UnixModesAndTimes) {
  TempDir dir;
  fs::path in = dir.path() / "in";
  write_file(in / "run.sh", "#!/bin/sh\n");
  write_file(in / "secret.txt", "mine\n");
  fs::create_directories(in / "bin");
  ASSERT_EQ(chmod((in / "run.sh").c_str(), 0755), 0);
  ASSERT_EQ(chmod((in / "secret.txt").c_str(), 0600), 0);
  ASSERT_EQ(chmod((in / "bin").c_str(), 0750), 0);
  time_t odd = 1718000001;  // an odd second, which a DOS time cannot hold
  struct utimbuf times = {odd, odd};
  ASSERT_EQ(utime((in / "run.sh").c_str(), &times), 0);
  ASSERT_EQ(run_arj(in, "a -r -a1 ../u.arj '*'"), 0);
  MemberListing listing = list_archive_file(arj_format, dir.path() / "u.arj");
  std::map<std::string, const MemberInfo*> by_path;
  for (const auto& m : listing.members) by_path[m.info.path] = &m.info;
  ASSERT_EQ(by_path.size(), 3u);
  EXPECT_TRUE(by_path["run.sh"]->has_unix_mode);
  EXPECT_EQ(by_path["run.sh"]->unix_mode, 0755u);
  EXPECT_EQ(by_path["secret.txt"]->unix_mode, 0600u);
  EXPECT_EQ(by_path["bin"]->unix_mode, 0750u);
  EXPECT_TRUE(by_path["run.sh"]->has_unix_time);
  EXPECT_EQ(by_path["run.sh"]->unix_time, odd);

  // -2o adds an extended header with the owner, passed over; -2d writes a DOS host's header,
  // with a DOS time and no mode.
  ASSERT_EQ(run_arj(in, "a -2o ../o.arj run.sh"), 0);
  ASSERT_EQ(run_arj(in, "a -2d ../d.arj run.sh"), 0);
  MemberListing owner = list_archive_file(arj_format, dir.path() / "o.arj");
  ASSERT_EQ(owner.members.size(), 1u);
  EXPECT_TRUE(owner.members[0].ok) << owner.members[0].error;
  EXPECT_EQ(owner.members[0].info.unix_mode, 0755u);
  EXPECT_EQ(owner.members[0].info.unix_time, odd);
  MemberListing dos = list_archive_file(arj_format, dir.path() / "d.arj");
  ASSERT_EQ(dos.members.size(), 1u);
  EXPECT_FALSE(dos.members[0].info.has_unix_mode);
  EXPECT_FALSE(dos.members[0].info.has_unix_time);
  uint16_t date = 0, time = 0;
  ASSERT_TRUE(dos_time_from_unix(odd - 1, &date, &time));
  EXPECT_EQ(dos.members[0].info.dos_date, date);
  EXPECT_EQ(dos.members[0].info.dos_time, time);
}

// Corrupt packed data whose match reaches back before the member's first byte fails the
// member; it never copies what the window held before.
TEST(ArjDecode, MatchBeforeTheStartIsCorrupt) {
  struct Case {
    const char* what;
    std::string packed;
    uint64_t size;
    const char* error;  // nullptr: decodes to data
    std::string data;
  } cases[] = {
      // length code 1 0 0 (3 bytes), position code 0 then 000000100: distance 5
      {"at the start", std::string("\x80\x20", 2), 3,
       "corrupt data: a match reaches back before the start of the member", ""},
      // the literal 'a' (0 then 01100001), then a match of 3 at distance 1
      {"after one literal", std::string("\x30\xc0\x00", 3), 4, nullptr, "aaaa"},
      // the literal 'a', then a match of 3 at distance 2
      {"past the one literal", std::string("\x30\xc0\x04", 3), 4,
       "corrupt data: a match reaches back before the start of the member", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(reinterpret_cast<const uint8_t*>(c.packed.data()), c.packed.size());
    MemberInput input(source, c.packed.size());
    std::string err;
    auto decoder = make_fastest_stage(input, c.size);
    uint8_t out[16];
    size_t got = 0;
    bool ok = decoder->read(out, sizeof out, &got, &err);
    EXPECT_EQ(ok, c.error == nullptr);
    EXPECT_EQ(err, c.error ? c.error : "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), ok ? got : 0), c.data);
  }
}
