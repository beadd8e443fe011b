// The decoders of RAR 1.5 to 4.x on real archives (testdata/README): every member against the
// size and CRC-32 its header states, read whole and in odd pieces; solid members; data cut
// short or damaged; and the refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archivers/kit/byte_source.h"
#include "archivers/kit/crc32.h"
#include "archivers/kit/little_endian.h"
#include "archivers/rar/rar_decoder.h"
#include "archivers/rar/rar_reader.h"

namespace {

// What the tests need of a file's header in an archive of RAR 1.5 to 4.x.
struct Member {
  std::string name;
  int version = 0;
  bool stored = false;
  bool solid = false;
  uint64_t dictionary = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
  size_t header_at = 0;
  size_t data_at = 0;
  size_t packed_size = 0;
};

struct Archive {
  std::vector<uint8_t> bytes;
  std::vector<Member> members;  // the files, not the directories
};

std::string testdata(const std::string& name) {
  return std::string(KELVO_SOURCE_DIR) + "/archivers/rar/testdata/" + name;
}

Archive load(const std::string& name) {
  std::ifstream f(testdata(name), std::ios::binary);
  Archive a;
  a.bytes.assign(std::istreambuf_iterator<char>(f), {});
  const std::vector<uint8_t>& d = a.bytes;
  // After the 7-byte marker, blocks: CRC, type, flags, size, and for a file its data after it.
  size_t at = 7;
  while (at + 11 <= d.size()) {
    const uint8_t* h = &d[at];
    uint8_t type = h[2];
    uint16_t flags = get16(h + 3);
    size_t size = get16(h + 5);
    uint64_t data = (flags & 0x8000) || type == 0x74 ? get32(h + 7) : 0;
    if (type == 0x74) {
      Member m;
      m.packed_size = get32(h + 7);
      m.size = get32(h + 11);
      m.crc = get32(h + 16);
      m.version = h[24];
      m.stored = h[25] == 0x30;
      size_t name_at = 32;
      if (flags & 0x100) {
        m.packed_size |= uint64_t{get32(h + 32)} << 32;
        m.size |= uint64_t{get32(h + 36)} << 32;
        name_at = 40;
      }
      m.name.assign(reinterpret_cast<const char*>(h + name_at), get16(h + 26));
      m.solid = (flags & 0x10) != 0;
      m.dictionary = uint64_t{0x10000} << ((flags >> 5) & 7);
      m.header_at = at;
      m.data_at = at + size;
      if (((flags >> 5) & 7) != 7) a.members.push_back(m);
    }
    if (type == 0x7b || size < 7) break;
    at += size + data;
  }
  return a;
}

struct Outcome {
  std::string name;
  std::string data;
  std::string error;
  bool whole = false;  // its size and CRC
};

struct Reading {
  size_t piece = 1 << 16;
  std::set<size_t> unread;      // started and left unread
  bool solid_as_stated = true;  // else every member starts afresh
  std::vector<uint8_t> bytes;   // the archive's bytes, if not as loaded
};

// The archive's bytes with each file header's unpack version set to the next of versions, and
// its CRC made right.
std::vector<uint8_t> with_versions(const Archive& a, const std::vector<int>& versions) {
  std::vector<uint8_t> bytes = a.bytes;
  for (size_t i = 0; i < a.members.size() && i < versions.size(); ++i) {
    uint8_t* h = &bytes[a.members[i].header_at];
    h[24] = static_cast<uint8_t>(versions[i]);
    uint32_t crc = crc32_update(0, h + 2, get16(h + 5) - 2u);
    h[0] = static_cast<uint8_t>(crc);
    h[1] = static_cast<uint8_t>(crc >> 8);
  }
  return bytes;
}

// Every member through the reader, as an extraction reads it, but those named in passed_over:
// the name of each that came out whole, else the name and why not.
std::vector<std::string> unpack(ByteSource& source, const std::set<std::string>& passed_over = {}) {
  std::string err;
  std::unique_ptr<ArchiveReader> reader = rar_format.open(source, &err);
  if (!reader) return {"cannot open: " + err};
  std::vector<std::string> out;
  MemberInfo info;
  while (reader->next_member(&info, &err)) {
    if (passed_over.count(info.path)) continue;
    std::vector<uint8_t> buf(4096);
    size_t got = 0;
    bool read = true;
    while ((read = reader->read_data(buf.data(), buf.size(), &got, &err)) && got > 0) {
    }
    out.push_back(read && reader->verify(&err) ? info.path : info.path + ": " + err);
  }
  return out;
}

// The packed members in order, through one decoder, as a reader of the archive meets them.
std::vector<Outcome> decode(const Archive& a, const Reading& reading = {}) {
  const std::vector<uint8_t>& bytes = reading.bytes.empty() ? a.bytes : reading.bytes;
  std::vector<Outcome> out;
  std::unique_ptr<RarDecoder> decoder;
  std::vector<std::unique_ptr<MemorySource>> sources;
  std::vector<std::unique_ptr<MemberInput>> inputs;
  for (size_t i = 0; i < a.members.size(); ++i) {
    const Member& m = a.members[i];
    if (m.stored) continue;
    Outcome o;
    o.name = m.name;
    if (!decoder) decoder = make_rar_decoder(m.version, m.dictionary, &o.error);
    sources.push_back(std::make_unique<MemorySource>(bytes.data() + m.data_at, m.packed_size));
    inputs.push_back(std::make_unique<MemberInput>(*sources.back(), m.packed_size));
    if (decoder &&
        decoder->start_member(*inputs.back(), m.size, m.solid && reading.solid_as_stated,
                              &o.error) &&
        !reading.unread.count(i)) {
      std::vector<uint8_t> buf(reading.piece);
      size_t got = 0;
      while (decoder->read(buf.data(), buf.size(), &got, &o.error) && got > 0) {
        o.data.append(reinterpret_cast<char*>(buf.data()), got);
        if (o.data.size() > m.size) break;
      }
      o.whole =
          o.error.empty() && o.data.size() == m.size &&
          crc32_update(0, reinterpret_cast<const uint8_t*>(o.data.data()), o.data.size()) == m.crc;
    }
    out.push_back(o);
  }
  return out;
}

const char* const kArchives[] = {"v15_Rar15.rar",     "v20_audio.rar",        "v20_lz.rar",
                                 "v20_solid.rar",     "v29_solid.rar",        "v29_solid9.rar",
                                 "v29_filters.rar",   "v29_made_filters.rar", "v29_audio_ppmd.rar",
                                 "v29_ppmd_kept.rar", "v29_ppmd_solid.rar"};

TEST(RarOldTest, EveryMemberComesOutWholeInAnyPieces) {
  for (const char* name : kArchives) {
    Archive a = load(name);
    ASSERT_FALSE(a.members.empty()) << name;
    for (size_t piece : {size_t{1} << 16, size_t{1}, size_t{4093}}) {
      Reading reading;
      reading.piece = piece;
      for (const Outcome& o : decode(a, reading)) {
        EXPECT_TRUE(o.whole) << name << ": " << o.name << " in pieces of " << piece << ": "
                             << o.error;
      }
    }
  }
}

// The sound of the audio archive, and the executable filtered by E8E9 and delta blocks.
TEST(RarOldTest, MultimediaAndFilteredMembersAreThere) {
  std::vector<Outcome> audio = decode(load("v20_audio.rar"));
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].name, "BoatModernEnglish.wav");
  EXPECT_EQ(audio[0].data.size(), 56464u);
  std::vector<Outcome> filtered = decode(load("v29_filters.rar"));
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0].data.size(), 204288u);
  EXPECT_EQ(filtered[0].data.substr(0, 2), "MZ");
}

TEST(RarOldTest, ASolidMemberGoesOnFromTheOneBefore) {
  Archive a = load("v29_solid9.rar");
  ASSERT_EQ(a.members.size(), 9u);
  // Left unread, the first member is decoded all the same when the second starts.
  Reading skip;
  skip.unread = {0, 3};
  std::vector<Outcome> o = decode(a, skip);
  for (size_t i : {1, 2, 4, 5, 6, 7, 8}) EXPECT_TRUE(o[i].whole) << o[i].name << o[i].error;
  // Started afresh, a member that goes on from the one before cannot come out.
  Reading fresh;
  fresh.solid_as_stated = false;
  o = decode(a, fresh);
  EXPECT_TRUE(o[0].whole);
  EXPECT_FALSE(o[1].whole);
  // A PPMd block that keeps the model needs one started before it.
  Archive ppmd = load("v29_ppmd_solid.rar");
  ppmd.members.erase(ppmd.members.begin());
  o = decode(ppmd);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].error, "the compressed data is damaged");
}

// RAR 1.5 marks no member solid: the archive's header says it, and every packed member after
// the first goes on from the ones before, whichever of them are read.
TEST(RarOldTest, TheMembersOfASolidArchiveOfRar15GoOnFromEachOther) {
  for (bool all : {true, false}) {
    std::string err;
    std::unique_ptr<FileSource> source = FileSource::open(testdata("v15_solid.rar"), &err);
    ASSERT_TRUE(source) << err;
    const std::vector<std::string> want =
        all ? std::vector<std::string>{"BEER1.TXT", "BEER2.TXT", "BEER3.TXT"}
            : std::vector<std::string>{"BEER3.TXT"};
    EXPECT_EQ(unpack(*source, all ? std::set<std::string>{}
                                  : std::set<std::string>{"BEER1.TXT", "BEER2.TXT"}),
              want);
  }
}

// The versions of one family are one stream: a solid member goes on from the decoder of the
// version before it when both are RAR 2.x's (20 and 26) or RAR 3's (29 and 36). A member of
// another family cannot, and nor can those after it.
TEST(RarOldTest, ASolidMemberGoesOnWithTheDecoderOfItsFamily) {
  std::string err;
  std::unique_ptr<FileSource> rar2 = FileSource::open(testdata("v20_solid.rar"), &err);
  ASSERT_TRUE(rar2) << err;
  EXPECT_EQ(unpack(*rar2), (std::vector<std::string>{"VERSE1.TXT", "VERSE2.TXT", "VERSE3.TXT"}));

  Archive a = load("v29_solid9.rar");
  ASSERT_EQ(a.members.size(), 9u);
  const std::string broken = ": follows a member that could not be decoded, in a solid archive";
  struct Case {
    std::vector<int> versions;
    std::vector<std::string> outcomes;
  } cases[] = {
      {{29, 36, 36, 29, 36, 29, 29, 36, 36},
       {"file1.txt", "file2.txt", "file3.txt", "file4.txt", "file5.txt", "file6.txt", "file7.txt",
        "file8.txt", "file9.txt"}},
      {{29, 29, 20, 29, 29, 29, 29, 29, 29},
       {"file1.txt", "file2.txt",
        "file3.txt: a solid member of another compression version than the one before it",
        "file4.txt" + broken, "file5.txt" + broken, "file6.txt" + broken, "file7.txt" + broken,
        "file8.txt" + broken, "file9.txt" + broken}},
      {{41, 29, 29, 29, 29, 29, 29, 29, 29},
       {"file1.txt: method 41 is not read", "file2.txt" + broken, "file3.txt" + broken,
        "file4.txt" + broken, "file5.txt" + broken, "file6.txt" + broken, "file7.txt" + broken,
        "file8.txt" + broken, "file9.txt" + broken}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = with_versions(a, c.versions);
    MemorySource source(bytes.data(), bytes.size());
    EXPECT_EQ(unpack(source), c.outcomes) << c.versions[1] << " after " << c.versions[0];
  }
}

TEST(RarOldTest, DataCutShortFailsSaying) {
  for (const char* name : {"v15_Rar15.rar", "v20_lz.rar", "v20_audio.rar", "v29_filters.rar"}) {
    Archive a = load(name);
    Reading reading;
    reading.bytes = a.bytes;
    for (Member& m : a.members) m.packed_size /= 2;
    for (const Outcome& o : decode(a, reading)) {
      EXPECT_FALSE(o.whole) << name << ": " << o.name;
      EXPECT_EQ(o.error, "the compressed data ends early") << name << ": " << o.name;
    }
  }
}

// Damage anywhere ends in an error or in wrong bytes, never in more bytes than the member has
// or in a hang (the sanitizers watch the rest).
TEST(RarOldTest, DamagedDataEndsCleanly) {
  std::mt19937 rng(25);
  for (const char* name : kArchives) {
    Archive a = load(name);
    for (int round = 0; round < 12; ++round) {
      Reading reading;
      reading.bytes = a.bytes;
      for (const Member& m : a.members) {
        if (m.stored || m.packed_size == 0) continue;
        for (int k = 0; k < 3; ++k) {
          reading.bytes[m.data_at + rng() % m.packed_size] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
      }
      std::vector<Outcome> o = decode(a, reading);
      size_t packed = 0;
      for (const Member& m : a.members) {
        if (m.stored) continue;
        EXPECT_LE(o[packed].data.size(), m.size) << name << ": " << m.name;
        ++packed;
      }
    }
  }
}

TEST(RarOldTest, Refusals) {
  std::string err;
  EXPECT_EQ(make_rar_decoder(29, 8 << 20, &err), nullptr);
  EXPECT_EQ(err,
            "the header states a dictionary of 8388608 bytes, more than RAR 1.5 to 4.x can use");
  for (int version : {0, 41, 80}) {
    EXPECT_EQ(make_rar_decoder(version, 1 << 16, &err), nullptr);
    EXPECT_EQ(err, "method " + std::to_string(version) + " is not read");
  }
  std::vector<Outcome> o = decode(load("v29_unknown_filter.rar"));
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].error,
            "the data uses a filter program of 2 bytes with CRC-32 C77C1C6A, which is not one of "
            "RAR's standard filters");
}

}  // namespace
