// Archives made by Debian's arc in a fresh directory, read back through the ARC reader and
// compared byte for byte with the files they were made from, and with what nomarch extracts.
#include "archivers/arc/arc_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archivers/kit/byte_source.h"
#include "archivers/test_data.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "arc_test.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Few distinct bytes, no repeats to speak of: Huffman codes beat LZW on it.
Bytes skewed_data(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(size, '\0');
  for (auto& c : out) c = "ACGT"[gen() % 4];
  return out;
}

// A few long runs: run-length packing beats everything else.
Bytes packable_data(int runs) {
  Bytes out;
  for (int i = 0; i < runs; ++i) out.append(200 + i, static_cast<char>('A' + i));
  return out;
}

std::map<std::string, Bytes> sample_files() {
  return {
      {"text.txt", text_data(36000, 600)},
      {"random.bin", noise_data(30000, 1)},
      {"runs.dat", run_data(45000, 2)},
      {"skew.dat", skewed_data(3000, 3)},
      {"pack.dat", packable_data(5)},
      {"empty.txt", ""},
      {"small.txt", "Hello, ARC!\r\n"},
      {"big.txt", text_data(1200000, 20000) + noise_data(5000, 4)},
  };
}

struct RoundTrip {
  const char* command;
  const char* archive;
  std::map<std::string, std::string> methods;  // the method arc chose for each file
};

void PrintTo(const RoundTrip& c, std::ostream* os) {
  *os << "arc " << c.command << " " << c.archive;
}

class ArcRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(ArcRoundTrip, ExtractsEveryMemberByteForByte) {
  const RoundTrip& c = GetParam();
  TempDir dir;
  auto files = sample_files();
  std::string names;
  for (const auto& [name, data] : files) {
    write_file(dir.path() / name, data);
    names += " " + name;
  }
  ASSERT_EQ(run("cd " + dir.path().string() + " && arc " + c.command + " " + c.archive + names), 0);
  MemberListing archive = list_archive_file(arc_format, dir.path() / c.archive);
  EXPECT_EQ(archive.end_error, "");
  ASSERT_EQ(archive.members.size(), files.size());
  for (const ListedMember& m : archive.members) {
    SCOPED_TRACE(m.info.path);
    ASSERT_EQ(files.count(m.info.path), 1u);
    EXPECT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.data, files[m.info.path]);
    EXPECT_EQ(m.info.method, c.methods.at(m.info.path));
    EXPECT_NE(m.info.dos_date, 0);
  }
}

const std::map<std::string, std::string> kCrunchMethods = {
    {"text.txt", "crunched"}, {"random.bin", "stored"}, {"runs.dat", "crunched"},
    {"skew.dat", "squeezed"}, {"pack.dat", "packed"},   {"empty.txt", "stored"},
    {"small.txt", "stored"},  {"big.txt", "crunched"},
};
const std::map<std::string, std::string> kSquashMethods = {
    {"text.txt", "squashed"}, {"random.bin", "stored"}, {"runs.dat", "squashed"},
    {"skew.dat", "squeezed"}, {"pack.dat", "packed"},   {"empty.txt", "stored"},
    {"small.txt", "stored"},  {"big.txt", "squashed"},
};
const std::map<std::string, std::string> kStoreMethods = {
    {"text.txt", "stored"},  {"random.bin", "stored"}, {"runs.dat", "stored"},
    {"skew.dat", "stored"},  {"pack.dat", "stored"},   {"empty.txt", "stored"},
    {"small.txt", "stored"}, {"big.txt", "stored"},
};

INSTANTIATE_TEST_SUITE_P(Arc, ArcRoundTrip,
                         testing::Values(RoundTrip{"a", "CRUNCH.ARC", kCrunchMethods},
                                         RoundTrip{"aq", "SQUASH.ARC", kSquashMethods},
                                         RoundTrip{"as", "STORE.ARC", kStoreMethods},
                                         RoundTrip{"a", "CRUNCH.PAK", kCrunchMethods},
                                         RoundTrip{"aq", "SQUASH.PAK", kSquashMethods},
                                         RoundTrip{"as", "STORE.PAK", kStoreMethods}),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                           std::string name = info.param.archive;
                           name[name.find('.')] = '_';
                           return name;
                         });

// Three stored members made by arc; offsets of their headers and data.
struct StoredArchive {
  Bytes bytes;
  std::vector<size_t> header_at;
};

StoredArchive make_stored_archive(const TempDir& dir) {
  write_file(dir.path() / "a.txt", text_data(1200, 20));
  write_file(dir.path() / "b.txt", text_data(1800, 30));
  write_file(dir.path() / "c.txt", text_data(2400, 40));
  EXPECT_EQ(run("cd " + dir.path().string() + " && arc as THREE.ARC a.txt b.txt c.txt"), 0);
  StoredArchive a;
  a.bytes = read_file(dir.path() / "THREE.ARC");
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    a.header_at.push_back(at);
    uint32_t stored = static_cast<uint8_t>(a.bytes[at + 15]) |
                      static_cast<uint8_t>(a.bytes[at + 16]) << 8 |
                      static_cast<uint8_t>(a.bytes[at + 17]) << 16;
    at += 29 + stored;
  }
  EXPECT_EQ(a.bytes.substr(at), Bytes("\x1a\x00", 2));
  return a;
}

TEST(ArcReader, CorruptMemberFailsAloneOnItsCrc) {
  TempDir dir;
  StoredArchive a = make_stored_archive(dir);
  Bytes bytes = a.bytes;
  bytes[a.header_at[1] + 29 + 5] ^= 0x20;
  MemberListing r = list_members(arc_format, bytes);
  EXPECT_EQ(r.end_error, "");
  ASSERT_EQ(r.members.size(), 3u);
  EXPECT_TRUE(r.members[0].ok);
  EXPECT_FALSE(r.members[1].ok);
  EXPECT_EQ(r.members[1].error, "CRC error (the data is damaged)");
  EXPECT_TRUE(r.members[2].ok);
  EXPECT_EQ(r.members[2].data, text_data(2400, 40));
}

TEST(ArcReader, CorruptCrunchedMemberFailsAlone) {
  TempDir dir;
  write_file(dir.path() / "a.txt", text_data(18000, 300));
  write_file(dir.path() / "b.txt", text_data(24000, 400));
  write_file(dir.path() / "c.txt", text_data(30000, 500));
  for (const char* command : {"a", "aq"}) {
    SCOPED_TRACE(command);
    fs::remove(dir.path() / "LZW.ARC");
    ASSERT_EQ(
        run("cd " + dir.path().string() + " && arc " + command + " LZW.ARC a.txt b.txt c.txt"), 0);
    Bytes bytes = read_file(dir.path() / "LZW.ARC");
    uint32_t first = static_cast<uint8_t>(bytes[15]) | static_cast<uint8_t>(bytes[16]) << 8;
    size_t second = 29 + first;
    for (size_t i = 0; i < 40; ++i) bytes[second + 29 + 100 + i] = static_cast<char>(0xA5 + i);
    MemberListing r = list_members(arc_format, bytes);
    EXPECT_EQ(r.end_error, "");
    ASSERT_EQ(r.members.size(), 3u);
    EXPECT_TRUE(r.members[0].ok);
    EXPECT_FALSE(r.members[1].ok);
    EXPECT_FALSE(r.members[1].error.empty());
    EXPECT_TRUE(r.members[2].ok) << r.members[2].error;
    EXPECT_EQ(r.members[2].data, text_data(30000, 500));
  }
}

// Damage that leaves no next header ends the archive with an error after the members before it.
TEST(ArcReader, DamagedOrTruncatedHeaderEndsTheArchive) {
  TempDir dir;
  StoredArchive a = make_stored_archive(dir);
  struct Case {
    const char* what;
    Bytes bytes;
    size_t sound_members;
    size_t members;
    std::string error;
  };
  Bytes bad_marker = a.bytes;
  bad_marker[a.header_at[1]] = 'X';
  Bytes no_name = a.bytes;
  no_name[a.header_at[2] + 2] = 0;
  std::vector<Case> cases = {
      {"bad marker", bad_marker, 1, 1,
       "the archive is damaged: no member header at offset " + std::to_string(a.header_at[1])},
      {"empty name", no_name, 2, 2,
       "the archive is damaged: the header at offset " + std::to_string(a.header_at[2]) +
           " has no valid name"},
      {"cut in a header", a.bytes.substr(0, a.header_at[2] + 10), 2, 2,
       "the archive is truncated inside the header at offset " + std::to_string(a.header_at[2])},
      {"cut in the data", a.bytes.substr(0, a.header_at[2] + 29 + 50), 2, 3,
       "the archive is truncated: the last member's data is cut short"},
      {"no end marker", a.bytes.substr(0, a.bytes.size() - 2), 3, 3,
       "the archive is truncated: its end marker is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemberListing r = list_members(arc_format, c.bytes);
    EXPECT_EQ(r.end_error, c.error);
    ASSERT_EQ(r.members.size(), c.members);
    for (size_t i = 0; i < c.members; ++i) EXPECT_EQ(r.members[i].ok, i < c.sound_members);
    if (c.members > c.sound_members) {
      EXPECT_EQ(r.members.back().error.rfind("data ends early (50 of ", 0), 0u)
          << r.members.back().error;
    }
  }
}

// A member of a method we do not decode fails with the method named; the rest are read.
TEST(ArcReader, UndecodedMethodsFailTheirMemberAlone) {
  TempDir dir;
  StoredArchive a = make_stored_archive(dir);
  struct Case {
    uint8_t method;
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {12, "method 12", "method 12 is not read"},
      {40, "method 40", "method 40 is not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = a.bytes;
    bytes[a.header_at[1] + 1] = static_cast<char>(c.method);
    MemberListing r = list_members(arc_format, bytes);
    EXPECT_EQ(r.end_error, "");
    ASSERT_EQ(r.members.size(), 3u);
    EXPECT_TRUE(r.members[0].ok);
    EXPECT_EQ(r.members[1].info.method, c.name);
    EXPECT_FALSE(r.members[1].ok);
    EXPECT_EQ(r.members[1].error, c.error);
    EXPECT_EQ(r.members[1].data, "");
    EXPECT_TRUE(r.members[2].ok);
  }
}

// A header whose original size disagrees with the data fails that member: the data ends
// before that size, or the member cut at that size fails its CRC.
TEST(ArcReader, SizeDisagreeingWithTheHeaderFailsTheMember) {
  TempDir dir;
  StoredArchive a = make_stored_archive(dir);
  Bytes longer = a.bytes;
  longer[a.header_at[0] + 25] = static_cast<char>(longer[a.header_at[0] + 25] + 1);
  Bytes shorter = a.bytes;
  shorter[a.header_at[0] + 25] = static_cast<char>(shorter[a.header_at[0] + 25] - 1);
  const size_t size = text_data(1200, 20).size();
  MemberListing r = list_members(arc_format, longer);
  EXPECT_EQ(r.members[0].error, "data ends early (" + std::to_string(size) + " of " +
                                    std::to_string(size + 1) + " bytes): truncated or corrupt");
  r = list_members(arc_format, shorter);
  EXPECT_EQ(r.members[0].error, "CRC error (the data is damaged)");
  EXPECT_TRUE(r.members[1].ok);
}

TEST(ArcReader, MatchesArcHeadersOnly) {
  const Bytes stored_header("\x1a\x02NAME.TXT\0\0\0\0\0\x05\0\0\0\0\0\0\0\0\0\x05\0\0\0", 29);
  const Bytes old_header("\x1a\x01NAME.TXT\0\0\0\0\0\x05\0\0\0\0\0\0\0\0\0", 25);
  struct Case {
    Bytes head;
    bool matches;
  };
  const Case cases[] = {
      {stored_header, true},
      {old_header, true},
      {Bytes("\x1a\x00", 2), true},
      {Bytes("\x1a\x00\x00", 3), false},
      {Bytes("\x1a\x0cNAME.TXT\0", 11), false},
      {Bytes("\x1a\x02\0AME.TXT\0", 11), false},
      {Bytes("\x1a\x08"
             "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
             32),
       false},
      {Bytes("PK\x03\x04", 4), false},
      {Bytes("ZOO 2.10 Archive.\x1a", 18), false},
      {Bytes("\x1a", 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.head));
    EXPECT_EQ(arc_format.matches(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()),
              c.matches);
  }
}

// Random files in random archives: our reader and nomarch extract the same bytes.
TEST(ArcReader, AgreesWithNomarchOnRandomArchives) {
  TempDir dir;
  std::mt19937 gen(20240);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    fs::path work = dir.path() / ("r" + std::to_string(round));
    fs::create_directory(work);
    fs::create_directory(work / "out");
    std::string names;
    int count = static_cast<int>(gen() % 5) + 2;
    for (int i = 0; i < count; ++i) {
      Bytes data;
      switch (gen() % 5) {
        case 0:
          data = text_data(gen() % 3000 * 60, 1);
          break;
        case 1:
          data = noise_data(gen() % 20000, gen());
          break;
        case 2:
          data = run_data(45000, gen());
          break;
        case 3:
          data = skewed_data(gen() % 8000, gen());
          break;
        default:
          data = packable_data(static_cast<int>(gen() % 20) + 1);
          break;
      }
      std::string name = "f" + std::to_string(i) + ".dat";
      write_file(work / name, data);
      names += " " + name;
    }
    const char* command = round % 3 == 0 ? "a" : round % 3 == 1 ? "aq" : "as";
    ASSERT_EQ(run("cd " + work.string() + " && arc " + command + " R.ARC" + names), 0);
    ASSERT_EQ(run("cd " + (work / "out").string() + " && nomarch ../R.ARC"), 0);
    MemberListing r = list_archive_file(arc_format, work / "R.ARC", 777);
    EXPECT_EQ(r.end_error, "");
    ASSERT_EQ(r.members.size(), static_cast<size_t>(count));
    for (const ListedMember& m : r.members) {
      SCOPED_TRACE(m.info.path + " " + m.info.method);
      EXPECT_TRUE(m.ok) << m.error;
      EXPECT_EQ(m.data, read_file(work / "out" / m.info.path));
      EXPECT_EQ(m.data, read_file(work / m.info.path));
    }
  }
}

// Arc no longer makes methods 5 to 7, so the test packs them itself, the way ARC 4 did, and
// checks the result against nomarch and arc as well as against the original.
class OldCruncher {
 public:
  explicit OldCruncher(bool new_hash) : new_hash_(new_hash) {
    for (int c = 0; c < 256; ++c) add(kNoPred, static_cast<uint8_t>(c));
  }

  Bytes crunch(const Bytes& in) {
    if (in.empty()) return out_;
    uint16_t pred = find(kNoPred, static_cast<uint8_t>(in[0]));
    for (size_t i = 1; i < in.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(in[i]);
      uint16_t code = find(pred, c);
      if (code != kNoPred) {
        pred = code;
        continue;
      }
      put(pred);
      if (room_ > 0) {
        add(pred, c);
        --room_;
      }
      pred = find(kNoPred, c);
    }
    put(pred);
    if (half_) out_ += static_cast<char>(pending_ << 4);
    return out_;
  }

 private:
  static constexpr uint16_t kNoPred = 0xFFFF;
  struct Entry {
    bool used = false;
    uint16_t next = 0, pred = 0;
    uint8_t follower = 0;
  };
  uint16_t home(uint16_t pred, uint8_t c) const {
    uint32_t key = (static_cast<uint32_t>(pred) + c) & 0xFFFF;
    if (new_hash_) return static_cast<uint16_t>((key * 15073u) & 0xFFF);
    key |= 0x800;
    return static_cast<uint16_t>(((key * key) >> 6) & 0xFFF);
  }
  uint16_t find(uint16_t pred, uint8_t c) const {
    uint16_t slot = home(pred, c);
    if (!table_[slot].used) return kNoPred;
    for (;;) {
      if (table_[slot].pred == pred && table_[slot].follower == c) return slot;
      if (table_[slot].next == 0) return kNoPred;
      slot = table_[slot].next;
    }
  }
  void add(uint16_t pred, uint8_t c) {
    uint16_t slot = home(pred, c);
    if (table_[slot].used) {
      while (table_[slot].next != 0) slot = table_[slot].next;
      uint16_t free_slot = (slot + 101) & 0xFFF;
      while (table_[free_slot].used) free_slot = (free_slot + 1) & 0xFFF;
      table_[slot].next = free_slot;
      slot = free_slot;
    }
    table_[slot] = Entry{true, 0, pred, c};
  }
  void put(uint16_t code) {
    if (!half_) {
      out_ += static_cast<char>(code >> 4);
      pending_ = code & 0xF;
    } else {
      out_ += static_cast<char>(pending_ << 4 | code >> 8);
      out_ += static_cast<char>(code & 0xFF);
    }
    half_ = !half_;
  }

  bool new_hash_;
  Entry table_[4096];
  int room_ = 4096 - 256;
  Bytes out_;
  bool half_ = false;
  uint8_t pending_ = 0;
};

// Runs of three or more as byte, 0x90, count; the flag byte itself as 0x90 0.
Bytes rle_pack(const Bytes& in) {
  Bytes out;
  for (size_t i = 0; i < in.size();) {
    char c = in[i];
    size_t run = 1;
    while (i + run < in.size() && in[i + run] == c && run < 255) ++run;
    if (c == '\x90') {
      out += Bytes("\x90\x00", 2);
      ++i;
    } else if (run >= 3) {
      out += c;
      out += '\x90';
      out += static_cast<char>(run);
      i += run;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

uint16_t crc16(const Bytes& data) {
  uint16_t crc = 0;
  for (char ch : data) {
    crc ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

void put_le(Bytes* out, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) *out += static_cast<char>(v >> (8 * i));
}

Bytes arc_member(const std::string& name, int method, const Bytes& packed, const Bytes& data) {
  Bytes out("\x1a", 1);
  out += static_cast<char>(method);
  Bytes field = name;
  field.resize(13, '\0');
  out += field;
  put_le(&out, static_cast<uint32_t>(packed.size()), 4);
  put_le(&out, 0x5A21, 2);  // 1 January 2025
  put_le(&out, 0x6000, 2);  // 12:00
  put_le(&out, crc16(data), 2);
  put_le(&out, static_cast<uint32_t>(data.size()), 4);
  return out + packed;
}

TEST(ArcReader, OldCrunchedMethodsAgreeWithArcAndNomarch) {
  TempDir dir;
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"text.txt", text_data(24000, 400)},
      {"runs.dat", run_data(45000, 5)},
      {"random.bin", noise_data(5000, 6)},
      {"full.txt", text_data(150000, 2500) + noise_data(3000, 7)},  // fills the table
      {"one.txt", "x"},
  };
  for (int method : {5, 6, 7}) {
    SCOPED_TRACE(method);
    Bytes archive;
    for (const auto& [name, data] : files) {
      Bytes input = method == 5 ? data : rle_pack(data);
      archive += arc_member(name, method, OldCruncher(method == 7).crunch(input), data);
    }
    archive += Bytes("\x1a\x00", 2);
    fs::path work = dir.path() / std::to_string(method);
    fs::create_directories(work / "nomarch");
    fs::create_directories(work / "arc");
    write_file(work / "OLD.ARC", archive);
    MemberListing r = list_archive_file(arc_format, work / "OLD.ARC");
    EXPECT_EQ(r.end_error, "");
    ASSERT_EQ(r.members.size(), files.size());
    ASSERT_EQ(run("cd " + (work / "arc").string() + " && arc x ../OLD.ARC"), 0);
    // nomarch lacks method 7.
    const bool nomarch_knows = method != 7;
    if (nomarch_knows) {
      ASSERT_EQ(run("cd " + (work / "nomarch").string() + " && nomarch ../OLD.ARC"), 0);
    }
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].first);
      EXPECT_EQ(r.members[i].info.method, "crunched");
      EXPECT_TRUE(r.members[i].ok) << r.members[i].error;
      EXPECT_EQ(r.members[i].data, files[i].second);
      EXPECT_EQ(read_file(work / "arc" / files[i].first), files[i].second);
      if (nomarch_knows) {
        EXPECT_EQ(read_file(work / "nomarch" / files[i].first), files[i].second);
      }
    }
  }
}

// Method 1's header stops before the original size; the next member follows it directly.
TEST(ArcReader, ReadsTheOldShortHeaderOfMethodOne) {
  TempDir dir;
  const Bytes first = text_data(1800, 30), second = "second member\r\n";
  Bytes old = arc_member("OLD.TXT", 1, first, first);
  old.resize(old.size() - first.size() - 4);
  Bytes archive = old + first + arc_member("NEW.TXT", 2, second, second) + Bytes("\x1a\x00", 2);
  write_file(dir.path() / "OLD.ARC", archive);
  MemberListing r = list_archive_file(arc_format, dir.path() / "OLD.ARC");
  EXPECT_EQ(r.end_error, "");
  ASSERT_EQ(r.members.size(), 2u);
  EXPECT_EQ(r.members[0].info.path, "OLD.TXT");
  EXPECT_EQ(r.members[0].info.method, "stored");
  EXPECT_TRUE(r.members[0].ok) << r.members[0].error;
  EXPECT_EQ(r.members[0].data, first);
  EXPECT_EQ(r.members[1].info.path, "NEW.TXT");
  EXPECT_TRUE(r.members[1].ok) << r.members[1].error;
  EXPECT_EQ(r.members[1].data, second);
  fs::create_directory(dir.path() / "out");
  ASSERT_EQ(run("cd " + (dir.path() / "out").string() + " && nomarch -U ../OLD.ARC"), 0);
  EXPECT_EQ(read_file(dir.path() / "out" / "OLD.TXT"), first);
}

// The 13-byte field holds a name: a '/' or '\' in it makes no directory, and the CP/M
// attribute bits on its letters and digits are no part of it. A byte of code page 437 stays.
// nomarch gives the first two the same names.
TEST(ArcReader, NamesAreNamesNotPaths) {
  TempDir dir;
  const Bytes names[] = {"STRTRK/1.BAS", "BIOSTIME.Z8\xC4",
                         "\xD2\xC5"
                         "AD\\ME.TXT",
                         "\x9A"
                         "BER.TXT"};
  Bytes archive;
  for (const Bytes& name : names) archive += arc_member(name, 2, name, name);
  write_file(dir.path() / "NAMES.ARC", archive + Bytes("\x1a\x00", 2));
  MemberListing r = list_archive_file(arc_format, dir.path() / "NAMES.ARC");
  EXPECT_EQ(r.end_error, "");
  ASSERT_EQ(r.members.size(), 4u);
  EXPECT_EQ(r.members[0].info.path, "STRTRK_1.BAS");
  EXPECT_EQ(r.members[1].info.path, "BIOSTIME.Z8D");
  EXPECT_EQ(r.members[2].info.path, "READ_ME.TXT");
  EXPECT_EQ(r.members[3].info.path,
            "\x9A"
            "BER.TXT");
  for (const ListedMember& m : r.members) EXPECT_TRUE(m.ok) << m.error;
  fs::create_directory(dir.path() / "out");
  ASSERT_EQ(run("cd " + (dir.path() / "out").string() + " && nomarch -U ../NAMES.ARC"), 0);
  EXPECT_EQ(read_file(dir.path() / "out" / "STRTRK_1.BAS"), names[0]);
  EXPECT_EQ(read_file(dir.path() / "out" / "BIOSTIME.Z8D"), names[1]);
}

}  // namespace

// Squeezed data without an end code, as Debian's arc writes it: the zero bits that pad its
// last byte decode as more of the shortest code. The member ends at its header's size, as
// nomarch has it.
TEST(ArcReader, SqueezedMembersEndAtTheirSize) {
  TempDir dir;
  // One node: bit 0 is 'a', bit 1 is 'b'. Codes are read from the low bit up.
  const Bytes tree("\x01\x00\x9e\xff\x9d\xff", 6);
  struct Case {
    Bytes data;
    Bytes codes;
  } cases[] = {
      {"aaab", Bytes("\x08", 1)},           // four padding bits, each an 'a'
      {"ba", Bytes("\x01", 1)},             // six
      {"abbbbbbb", Bytes("\xfe", 1)},       // none
      {"bbbbbbbba", Bytes("\xff\x00", 2)},  // seven
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Bytes archive = arc_member("sq.txt", 4, tree + c.codes, c.data) + Bytes("\x1a\x00", 2);
    write_file(dir.path() / "SQ.ARC", archive);
    fs::remove_all(dir.path() / "out");
    fs::create_directory(dir.path() / "out");
    ASSERT_EQ(run("cd " + (dir.path() / "out").string() + " && nomarch ../SQ.ARC"), 0);
    EXPECT_EQ(read_file(dir.path() / "out" / "sq.txt"), c.data);
    MemberListing r = list_archive_file(arc_format, dir.path() / "SQ.ARC", 1);
    EXPECT_EQ(r.end_error, "");
    ASSERT_EQ(r.members.size(), 1u);
    EXPECT_EQ(r.members[0].info.method, "squeezed");
    EXPECT_TRUE(r.members[0].ok) << r.members[0].error;
    EXPECT_EQ(r.members[0].data, c.data);
  }
}

// Members that Debian's arc squeezes with no end code and whose last byte's padding decodes
// as more data: skewed random bytes from these seeds (about 1 in 80 such members), read as
// nomarch reads them.
TEST(ArcReader, SqueezedMembersFromArcAgreeWithNomarch) {
  TempDir dir;
  write_file(dir.path() / "make.py", R"(
import os, random, sys
for seed in map(int, sys.argv[1:]):
    r = random.Random(seed * 7919)
    n = r.choice([r.randint(1, 100), r.randint(100, 5000), r.randint(5000, 100000)])
    lam = r.choice([0.005, 0.02, 0.1, 0.5, 2.0])
    base = r.getrandbits(8)
    data = bytes((base + min(255, int(r.expovariate(lam)))) & 255 for _ in range(n))
    os.makedirs('s%d/out' % seed)
    open('s%d/f.dat' % seed, 'wb').write(data)
)");
  const int seeds[] = {117, 249, 529, 895, 1315, 1451};
  std::string args;
  for (int seed : seeds) args += " " + std::to_string(seed);
  ASSERT_EQ(run("cd " + dir.path().string() + " && python3 make.py" + args), 0);
  for (int seed : seeds) {
    SCOPED_TRACE(seed);
    fs::path work = dir.path() / ("s" + std::to_string(seed));
    ASSERT_EQ(run("cd " + work.string() + " && arc aq S.ARC f.dat"), 0);
    ASSERT_EQ(run("cd " + (work / "out").string() + " && nomarch ../S.ARC"), 0);
    Bytes original = read_file(work / "f.dat");
    ASSERT_EQ(read_file(work / "out" / "f.dat"), original);
    MemberListing r = list_archive_file(arc_format, work / "S.ARC", 4096);
    EXPECT_EQ(r.end_error, "");
    ASSERT_EQ(r.members.size(), 1u);
    EXPECT_EQ(r.members[0].info.method, "squeezed");
    EXPECT_TRUE(r.members[0].ok) << r.members[0].error;
    EXPECT_TRUE(r.members[0].data == original);
  }
}
