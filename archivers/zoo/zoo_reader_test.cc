#include "archivers/zoo/zoo_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archivers/kit/byte_source.h"
#include "archivers/kit/crc16.h"
#include "archivers/kit/little_endian.h"
#include "archivers/test_data.h"
#include "archivers/zoo/zoo_fixture_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

ZooFixtureMember member(std::string name, unsigned method, Bytes data, std::string dir = "") {
  ZooFixtureMember m;
  m.name = std::move(name);
  m.method = method;
  m.data = std::move(data);
  m.directory = std::move(dir);
  return m;
}

ZooFixtureMember lh5_member(std::string name, Bytes data) {
  ZooFixtureMember m = member(std::move(name), 2, std::move(data));
  Bytes stream;
  std::string err;
  EXPECT_TRUE(lh5_stream_from_jlha(m.data, &stream, &err)) << err;
  m.packed = stream;
  return m;
}

constexpr size_t first_entry = 42;

TEST(ZooReader, MixedMethodsDirectoriesAndADeletedEntry) {
  Bytes text = to_bytes(text_data(30000, 1));
  Bytes binary = to_bytes(noise_data(3000, 2));
  Bytes lh5_text = to_bytes(text_data(20000, 3));
  ZooFixtureMember deleted = member("GONE.TXT", 1, to_bytes(text_data(500, 4)));
  deleted.deleted = true;
  std::vector<ZooFixtureMember> members = {
      member("A.TXT", 1, text),
      member("B.BIN", 0, binary),
      deleted,
      lh5_member("C.TXT", lh5_text),
      member("EMPTY1", 1, {}),
      member("EMPTY0", 0, {}),
      member("README.TXT", 1, to_bytes(text_data(700, 5)), "docs/sub"),
      member("a long file name.text", 0, to_bytes(text_data(100, 6)), "Long Dir"),
  };
  members[0].dos_date = (15 << 9) | (3 << 5) | 9;
  members[0].dos_time = (10 << 11) | (30 << 5) | 2;
  MemberListing l = list_members(zoo_format, make_zoo_archive(members));
  EXPECT_EQ(l.end_error, "");
  ASSERT_EQ(l.members.size(), 7u);
  struct Want {
    const char* path;
    const char* method;
    const Bytes* data;
  };
  Bytes empty;
  Bytes readme = to_bytes(text_data(700, 5));
  Bytes long_one = to_bytes(text_data(100, 6));
  const Want want[] = {{"A.TXT", "LZW", &text},
                       {"B.BIN", "stored", &binary},
                       {"C.TXT", "-lh5-", &lh5_text},
                       {"EMPTY1", "LZW", &empty},
                       {"EMPTY0", "stored", &empty},
                       {"docs/sub/README.TXT", "LZW", &readme},
                       {"Long Dir/a long file name.text", "stored", &long_one}};
  for (size_t i = 0; i < 7; ++i) {
    const ListedMember& e = l.members[i];
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(e.info.path, want[i].path);
    EXPECT_EQ(e.info.method, want[i].method);
    EXPECT_EQ(e.info.size, want[i].data->size());
    EXPECT_FALSE(e.info.is_directory);
    EXPECT_TRUE(e.read_ok) << e.error;
    EXPECT_TRUE(e.ok) << e.error;
    EXPECT_TRUE(to_bytes(e.data) == *want[i].data);
  }
  EXPECT_TRUE(l.members[0].info.has_time);
  EXPECT_EQ(l.members[0].info.dos_date, (15 << 9) | (3 << 5) | 9);
  EXPECT_EQ(l.members[0].info.dos_time, (10 << 11) | (30 << 5) | 2);
}

TEST(ZooReader, LargeMemberPassesSeveralTableClears) {
  Bytes big = to_bytes(text_data(450 * 1024, 7));
  unsigned clears = 0;
  zoo_lzw_compress(big, &clears);
  EXPECT_GE(clears, 3u);
  Bytes archive = make_zoo_archive({member("BIG.TXT", 1, big), member("AFTER", 0, {'x'})});
  // Through a file, in chunks that do not divide the strings.
  std::string path = ::testing::TempDir() + "zoo_big_" + std::to_string(getpid()) + ".zoo";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()),
             static_cast<std::streamsize>(archive.size()));
  std::string err;
  auto source = FileSource::open(path, &err);
  ASSERT_TRUE(source) << err;
  MemberListing l = list_members(zoo_format, *source, 4093);
  std::filesystem::remove(path);
  ASSERT_EQ(l.members.size(), 2u);
  EXPECT_TRUE(l.members[0].ok) << l.members[0].error;
  EXPECT_TRUE(to_bytes(l.members[0].data) == big);
  EXPECT_TRUE(l.members[1].ok);
  EXPECT_EQ(l.end_error, "");
}

TEST(ZooReader, LzwStringsStayAtHandPastTheDecodersHistory) {
  // Megabytes from tables that are never cleared. Text fills its table within the first
  // hundred KB and names those strings to the end; a run of one byte first makes strings so
  // long that the first ones are no longer kept when the text that names them comes.
  Bytes text = to_bytes(text_data(3 << 20, 11));
  Bytes runs(700 << 10, 'a');
  Bytes mixed = to_bytes(text_data(1 << 20, 12));
  for (size_t i = 0; i < mixed.size(); i += 97) mixed[i] = 'a';
  runs.insert(runs.end(), mixed.begin(), mixed.end());
  for (const Bytes* data : {&text, &runs}) {
    unsigned clears = 0;
    ZooFixtureMember m = member("BIG.TXT", 1, *data);
    m.packed = zoo_lzw_compress(*data, &clears, false);
    EXPECT_EQ(clears, 0u);
    MemberListing l = list_members(zoo_format, make_zoo_archive({m}), 8191);
    ASSERT_EQ(l.members.size(), 1u);
    EXPECT_TRUE(l.members[0].ok) << l.members[0].error;
    EXPECT_TRUE(to_bytes(l.members[0].data) == *data);
  }
}

TEST(ZooReader, LzwStreamsOfEveryShape) {
  Bytes all_bytes;
  for (int round = 0; round < 40; ++round) {
    for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<uint8_t>(b));
  }
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"one byte", {'Q'}},
      {"a long run", Bytes(100000, 'a')},                 // codes that name the entry being made
      {"random bytes", to_bytes(noise_data(120000, 9))},  // the table fills fast
      {"all byte values", all_bytes},
      {"text", to_bytes(text_data(65536, 10))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t chunk : {size_t{1}, size_t{777}, size_t{65536}}) {
      if (chunk == 1 && c.data.size() > 70000) continue;
      MemberListing l = list_members(zoo_format, make_zoo_archive({member("X", 1, c.data)}), chunk);
      ASSERT_EQ(l.members.size(), 1u);
      EXPECT_TRUE(l.members[0].ok) << l.members[0].error;
      EXPECT_TRUE(to_bytes(l.members[0].data) == c.data);
    }
  }
}

TEST(ZooReader, HostileChainsEndWithAnError) {
  Bytes a = to_bytes(text_data(2000, 11));
  ZooFixtureMember back = member("B", 1, a);
  back.next = ZooFixtureMember::Next::back;
  ZooFixtureMember past = member("B", 0, a);
  past.next = ZooFixtureMember::Next::past_end;
  Bytes cut = make_zoo_archive({member("A", 1, a), member("B", 1, a)});
  cut.resize(cut.size() - 56 - 30);  // into the second member's data: its entry stands
  Bytes no_entry = make_zoo_archive({member("A", 1, a), member("B", 1, a)});
  no_entry.resize(no_entry.size() - 40);  // into the closing entry
  const struct {
    const char* name;
    Bytes archive;
    size_t members;
    const char* end_error;
  } cases[] = {
      {"points back", make_zoo_archive({member("A", 1, a), back}), 2,
       "damaged archive: the directory entry at "},
      {"points past the end", make_zoo_archive({member("A", 1, a), past}), 2,
       "damaged archive: the directory entry at "},
      {"closing entry cut off", no_entry, 2, "damaged archive: the directory entry at "},
      {"member data cut off", cut, 2, "damaged archive: the directory entry at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemberListing l = list_members(zoo_format, c.archive);
    ASSERT_EQ(l.members.size(), c.members);
    EXPECT_TRUE(l.members[0].ok);
    EXPECT_EQ(l.end_error.rfind(c.end_error, 0), 0u) << l.end_error;
  }
  EXPECT_NE(list_members(zoo_format, cases[0].archive).end_error.find("points back to 42"),
            std::string::npos);
  // The cut member fails alone; the chain then ends at the missing closing entry.
  MemberListing l = list_members(zoo_format, cut);
  EXPECT_FALSE(l.members[1].read_ok);
  EXPECT_EQ(l.members[1].error, "the member's data lies past the end of the archive");
}

TEST(ZooReader, StoredDirectoriesAreReportedAsStored) {
  MemberListing l = list_members(
      zoo_format,
      make_zoo_archive({member("UP.TXT", 0, {'u'}, "../up"), member("ABS.TXT", 1, {'a'}, "/abs"),
                        member("DEEP.TXT", 0, {'d'}, "a/../../b/")}));
  ASSERT_EQ(l.members.size(), 3u);
  EXPECT_EQ(l.members[0].info.path, "../up/UP.TXT");
  EXPECT_EQ(l.members[1].info.path, "/abs/ABS.TXT");
  EXPECT_EQ(l.members[2].info.path, "a/../../b/DEEP.TXT");
  for (const auto& e : l.members) EXPECT_TRUE(e.ok);
}

TEST(ZooReader, OldEntriesHaveNoVariablePart) {
  Bytes text = to_bytes(text_data(1000, 16));
  Bytes archive = make_zoo_archive({member("A.TXT", 1, text, "DOCS")});
  archive[first_entry + 4] = 1;  // a ZOO 1.x entry: its directory is not read
  MemberListing l = list_members(zoo_format, archive);
  ASSERT_EQ(l.members.size(), 1u);
  EXPECT_EQ(l.members[0].info.path, "A.TXT");
  EXPECT_TRUE(l.members[0].ok);
  EXPECT_TRUE(to_bytes(l.members[0].data) == text);
}

TEST(ZooReader, DamagedEntriesAndHeaders) {
  Bytes good =
      make_zoo_archive({member("A", 1, to_bytes(text_data(300, 12))), member("B", 0, {'b'})});
  Bytes names_overrun = good;
  names_overrun[first_entry + 56] = 200;  // long name longer than the variable part
  Bytes bad_tag = good;
  bad_tag[first_entry] ^= 1;
  Bytes start_past_end = good;
  put32(start_past_end.data() + 24, static_cast<uint32_t>(good.size() + 1));
  Bytes not_zoo(good.begin(), good.begin() + 30);
  const struct {
    const char* name;
    Bytes archive;
    const char* end_error;
  } cases[] = {
      {"names overrun", names_overrun,
       "damaged archive: the names of the directory entry at 42 overrun it"},
      {"bad tag", bad_tag, "damaged archive: no directory entry at 42"},
      {"first entry past the end", start_past_end,
       "open: damaged archive: its first directory entry lies outside the file"},
      {"too short", not_zoo, "open: not a ZOO archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemberListing l = list_members(zoo_format, c.archive);
    EXPECT_EQ(l.members.size(), 0u);
    EXPECT_EQ(l.opened ? l.end_error : "open: " + l.open_error, c.end_error);
  }
}

TEST(ZooReader, ADamagedMemberFailsAlone) {
  Bytes text = to_bytes(text_data(5000, 13));
  ZooFixtureMember bad_crc = member("BADCRC", 1, text);
  bad_crc.bad_crc = true;
  ZooFixtureMember unknown = member("UNKNOWN", 7, text);
  ZooFixtureMember too_long = member("TOOLONG", 1, Bytes(text.begin(), text.begin() + 4000));
  unsigned clears;
  too_long.packed = zoo_lzw_compress(text, &clears);
  ZooFixtureMember lzw_cut = member("LZWCUT", 1, text);
  Bytes packed = zoo_lzw_compress(text, &clears);
  packed.resize(packed.size() / 2);
  lzw_cut.packed = packed;
  ZooFixtureMember lzw_beyond = member("BEYOND", 1, text);
  // After the clear and one literal, a code far beyond the table.
  lzw_beyond.packed = Bytes{0x00, 0x83, 0xFC, 0xFF, 0xFF};
  ZooFixtureMember lh5_bad = lh5_member("LH5BAD", text);
  for (size_t i = 4; i < lh5_bad.packed->size(); i += 7) (*lh5_bad.packed)[i] ^= 0xA5;

  std::vector<ZooFixtureMember> members = {
      member("GOOD1", 1, text), bad_crc, unknown, too_long, lzw_cut, lzw_beyond, lh5_bad,
      member("GOOD2", 0, text)};
  MemberListing l = list_members(zoo_format, make_zoo_archive(members));
  EXPECT_EQ(l.end_error, "");
  ASSERT_EQ(l.members.size(), members.size());
  EXPECT_TRUE(l.members[0].ok);
  EXPECT_TRUE(l.members[1].read_ok);
  EXPECT_FALSE(l.members[1].ok);
  EXPECT_EQ(l.members[1].error, "CRC error (the data is damaged)");
  EXPECT_FALSE(l.members[2].read_ok);
  EXPECT_EQ(l.members[2].error, "method 7 is not read");
  EXPECT_EQ(l.members[2].info.method, "method 7");
  // Data that goes on past the member's size is cut there: what the header describes is
  // written and checked.
  EXPECT_TRUE(l.members[3].ok) << l.members[3].error;
  EXPECT_EQ(l.members[3].data, std::string(text.begin(), text.begin() + 4000));
  EXPECT_FALSE(l.members[4].read_ok);
  EXPECT_EQ(l.members[4].error, "LZW data ends before its end code");
  EXPECT_FALSE(l.members[5].read_ok);
  EXPECT_EQ(l.members[5].error, "the data is corrupt (code 511 is not yet defined)");
  EXPECT_FALSE(l.members[6].read_ok && l.members[6].ok);
  EXPECT_TRUE(l.members[7].ok);
  EXPECT_TRUE(to_bytes(l.members[7].data) == text);
}

TEST(ZooReader, MatchesTheArchiveTag) {
  Bytes zoo = make_zoo_archive({});
  EXPECT_TRUE(zoo_format.matches(zoo.data(), 24));
  EXPECT_FALSE(zoo_format.matches(zoo.data(), 23));
  Bytes zip = {'P', 'K', 3, 4};
  zip.resize(64, 0);
  EXPECT_FALSE(zoo_format.matches(zip.data(), zip.size()));
  MemberListing l = list_members(zoo_format, zoo);
  EXPECT_EQ(l.members.size(), 0u);
  EXPECT_EQ(l.end_error, "");
}

TEST(ZooReader, CrcOfKnownData) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc16(0, check, sizeof check), 0xBB3D);
}

}  // namespace
