// PKZIP 1.x's methods: our packers' output decoded by our stages, checked by each member's
// CRC-32, and for shrink and implode by Debian's unzip too.
#include "archivers/zip/pkzip1_methods.h"

#include <gtest/gtest.h>

#include "archivers/kit/byte_source.h"
#include "archivers/kit/checked_member.h"
#include "archivers/kit/crc32.h"
#include "archivers/test_data.h"
#include "archivers/zip/zip_fixture_writer.h"
#include "tests/support.h"

namespace {

struct Decoded {
  bool ok = false;
  Bytes data;
  std::string err;
};

// Decodes packed with a method's stage through the checked member, as the ZIP reader does.
Decoded decode(uint16_t method, uint16_t flags, const Bytes& packed, uint64_t size, uint32_t crc) {
  MemorySource source(packed.data(), packed.size());
  MemberInput in(source, packed.size());
  std::string err;
  std::unique_ptr<Stage> stage;
  if (method == 1) {
    stage = make_shrink_stage(in, size, &err);
  } else if (method == 6) {
    stage = make_implode_stage(in, flags, size, &err);
  } else {
    stage = make_reduce_stage(in, method - 1, size, &err);
  }
  Decoded d;
  if (!stage) {
    d.err = err;
    return d;
  }
  CheckedMember member(in, std::move(stage), size, MemberCheck::crc32, crc);
  uint8_t buf[7000];  // not a power of two: reads end anywhere in a match
  size_t got = 0;
  while ((d.ok = member.read(buf, sizeof buf, &got, &d.err)) && got > 0) {
    d.data.insert(d.data.end(), buf, buf + got);
  }
  if (d.ok) d.ok = member.verify(&d.err);
  return d;
}

Bytes pack(uint16_t method, uint16_t flags, const Bytes& data) {
  if (method == 1) return shrink_compress(data);
  if (method == 6) return implode_compress(data, flags);
  return reduce_compress(data, method - 1);
}

struct MethodCase {
  const char* name;
  uint16_t method;
  uint16_t flags;
};

const MethodCase kMethods[] = {
    {"shrink", 1, 0},
    {"reduce1", 2, 0},
    {"reduce2", 3, 0},
    {"reduce3", 4, 0},
    {"reduce4", 5, 0},
    {"implode_4k_2trees", 6, 0},
    {"implode_8k_2trees", 6, 2},
    {"implode_4k_3trees", 6, 4},
    {"implode_8k_3trees", 6, 6},
};

struct DataCase {
  const char* name;
  Bytes data;
};

std::vector<DataCase> data_cases() {
  return {
      {"empty", {}},
      {"one byte", {0x90}},
      {"text", to_bytes(text_data(100000, 1))},
      // Random bytes fill shrink's table many times over, so it is partly cleared often.
      {"random", to_bytes(noise_data(150000, 2))},
      {"runs", to_bytes(run_data(60000, 3))},
  };
}

TEST(Pkzip1Methods, EveryMethodDecodesWhatItsPackerWrote) {
  for (const MethodCase& m : kMethods) {
    for (const DataCase& c : data_cases()) {
      SCOPED_TRACE(std::string(m.name) + " / " + c.name);
      Bytes packed = pack(m.method, m.flags, c.data);
      uint32_t crc = crc32_update(0, c.data.data(), c.data.size());
      Decoded d = decode(m.method, m.flags, packed, c.data.size(), crc);
      EXPECT_TRUE(d.ok) << d.err;
      EXPECT_TRUE(d.data == c.data) << d.data.size() << " of " << c.data.size() << " bytes";
    }
  }
}

TEST(Pkzip1Methods, DamagedOrCutDataFailsItsMember) {
  const Bytes data = to_bytes(text_data(30000, 3));
  const uint32_t crc = crc32_update(0, data.data(), data.size());
  for (const MethodCase& m : kMethods) {
    SCOPED_TRACE(m.name);
    Bytes packed = pack(m.method, m.flags, data);
    Bytes cut(packed.begin(), packed.begin() + packed.size() / 2);
    Decoded d = decode(m.method, m.flags, cut, data.size(), crc);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.err.rfind("data ends early (", 0), 0u) << d.err;
    EXPECT_LT(d.data.size(), data.size());

    Bytes flipped = packed;
    for (size_t i = packed.size() / 3; i < packed.size(); i += 97) flipped[i] ^= 0x5A;
    d = decode(m.method, m.flags, flipped, data.size(), crc);
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(d.err.empty());
  }
}

TEST(Pkzip1Methods, DamagedHeadersAreNamed) {
  const uint64_t size = 100;
  struct Case {
    const char* name;
    uint16_t method;
    uint16_t flags;
    Bytes packed;
    std::string err;
  };
  // A tree of 65 values where 64 belong; the first follower set says 63.
  const std::vector<Case> cases = {
      {"implode tree",
       6,
       0,
       {0x00, 0xF3, 0x00, 0xF3},
       "the imploded data is damaged (its length tree does not hold 64 values)"},
      {"implode trees cut", 6, 4, {0x05, 0x11}, "the imploded data ends inside its trees"},
      {"follower set", 2, 0, {0x3F}, "the reduced data is damaged (a follower set of 63)"},
      {"reduce factor", 7, 0, {}, "reduce has no compression factor 6"},
  };
  // An empty member needs no trees.
  for (uint16_t method : {2, 6}) {
    Decoded d = decode(method, 6, {}, 0, 0);
    EXPECT_TRUE(d.ok) << d.err;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.method, c.flags, c.packed, size, 0);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.err, c.err);
  }
}

// Debian's unzip reads shrink and implode: what it makes of our packers' output is the check
// that they, and so the decoders that agree with them, follow the format.
TEST(Pkzip1Methods, UnzipReadsWhatOurPackersWrite) {
  TempDir dir;
  std::vector<Pkzip1Member> members;
  std::vector<DataCase> cases = data_cases();
  for (const MethodCase& m : kMethods) {
    if (m.method != 1 && m.method != 6) continue;
    for (const DataCase& c : cases) {
      std::string name = std::string(m.name) + "_" + c.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      members.push_back({name, m.method, m.flags, c.data});
    }
  }
  Bytes zip = make_pkzip1_archive(members);
  write_file(dir / "old.zip", std::string(zip.begin(), zip.end()));
  RunResult test = run_program({"unzip", "-t", "old.zip"}, dir.path());
  EXPECT_EQ(test.status, 0) << test.out << test.err;
  for (const Pkzip1Member& m : members) {
    SCOPED_TRACE(m.name);
    RunResult r = run_program({"unzip", "-p", "old.zip", m.name}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == std::string(m.data.begin(), m.data.end()))
        << r.out.size() << " of " << m.data.size() << " bytes";
  }
}

}  // namespace
