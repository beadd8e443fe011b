// PAK's own methods, crushed and distilled, read through the ARC reader: the pair of archives
// from a public test suite (testdata/), and crushed archives of our own packing that unar,
// which reads crushed data, unpacks too. Nothing in Debian reads distilled data: the test
// suite's file must give the very bytes its crushed twin gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archivers/arc/arc_reader.h"
#include "archivers/arc/pak_fixture_writer.h"
#include "archivers/kit/byte_source.h"
#include "archivers/test_data.h"
#include "tests/support.h"

namespace {

using Data = std::vector<uint8_t>;

// sha256 of the LICENSE file that both test-suite archives hold.
constexpr const char* kLicenseSha256 =
    "c71d239df91726fc519c6eb72d318ec65820627232b2f796219e87dcf35d0ab4";

Data file_bytes(const std::string& path) {
  std::string s = read_file(path);
  return Data(s.begin(), s.end());
}

std::string sha256_of(const TempDir& dir, const std::string& data) {
  write_file(dir / "hashed", data);
  RunResult r = run_program({"sha256sum", dir / "hashed"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, 64);
}

Data joined(std::initializer_list<Data> parts) {
  Data out;
  for (const Data& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string as_string(const Data& d) { return std::string(d.begin(), d.end()); }

TEST(PakMethods, TheTestSuitesCrushedAndDistilledTwinsGiveTheSameLicense) {
  TempDir dir;
  const std::string testdata = KELVO_SOURCE_DIR "/archivers/arc/testdata/";
  MemberListing crushed =
      list_members(arc_format, file_bytes(testdata + "license_crushed.pak"), 3000);
  MemberListing distilled =
      list_members(arc_format, file_bytes(testdata + "license_distilled.pak"), 3000);
  for (const MemberListing* a : {&crushed, &distilled}) {
    EXPECT_EQ(a->end_error, "");
    ASSERT_EQ(a->members.size(), 1u);
    EXPECT_EQ(a->members[0].info.path, "LICENSE");
    EXPECT_TRUE(a->members[0].ok) << a->members[0].error;
    EXPECT_EQ(a->members[0].data.size(), 11357u);
  }
  EXPECT_EQ(crushed.members[0].info.method, "crushed");
  EXPECT_EQ(distilled.members[0].info.method, "distilled");
  EXPECT_EQ(sha256_of(dir, crushed.members[0].data), kLicenseSha256);
  EXPECT_EQ(sha256_of(dir, distilled.members[0].data), kLicenseSha256);
  // And unar gives the crushed one's bytes too.
  RunResult r =
      run_program({"unar", "-q", "-f", "-o", dir / "unar", testdata + "license_crushed.pak"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(dir / "unar/LICENSE") == crushed.members[0].data);
}

// Text long enough to fill the string table many times over (and so to replace strings),
// noise that turns the codes back to flagged ones, runs that the run-length layer packs, and
// the small cases: each packed by us, unpacked by unar and by our reader. unar 1.10 is given
// one crushed member per archive, after a stored one: it refuses an archive whose first
// member grew in packing, and a second crushed member now and then crashes it (it goes on
// past the end code into a table entry it never set).
TEST(PakMethods, CrushedArchivesOfOurPackingAreReadByUnarAndByUs) {
  TempDir dir;
  Data runs;
  for (int i = 0; i < 400; ++i) {
    runs.insert(runs.end(), 1 + (i * 37) % 300, static_cast<uint8_t>(i % 3 ? 'a' + i % 7 : 0x90));
  }
  const std::pair<const char*, Data> cases[] = {
      {"TEXT.TXT", to_bytes(text_data(768000, 1))},
      {"MIXED.DAT", joined({to_bytes(text_data(96000, 2)), to_bytes(noise_data(40000, 3)),
                            to_bytes(text_data(192000, 4)), to_bytes(noise_data(3000, 5))})},
      {"RUNS.DAT", runs},
      {"NOISE.BIN", to_bytes(noise_data(70000, 6))},
      {"ONE", Data{'x'}},
      {"EMPTY", Data{}},
  };
  CrushCounts most;
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    Data packed;
    CrushCounts counts;
    std::string err;
    ASSERT_TRUE(crush_compress(rle90_pack(data), &packed, &counts, &err)) << err;
    most.filled = most.filled || counts.filled;
    most.replaced = std::max(most.replaced, counts.replaced);
    most.switches = std::max(most.switches, counts.switches);
    most.widest = std::max(most.widest, counts.widest);

    std::vector<PakFixtureMember> members(2);
    members[0].name = "FIRST.TXT";
    members[0].method = 2;
    members[0].data = Data{'1'};
    members[1].name = name;
    members[1].data = data;
    Data bytes;
    ASSERT_TRUE(make_pak_archive(members, &bytes, &err)) << err;
    const std::string archive = dir / (std::string(name) + ".PAK");
    write_file(archive, as_string(bytes));
    RunResult r = run_program({"unar", "-q", "-f", "-D", "-o", dir / name, archive});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Compared without printing: the data run to hundreds of kilobytes.
    EXPECT_TRUE(read_file(dir / name + "/" + name) == as_string(data));
    MemberListing ours = list_members(arc_format, bytes, 3000);
    EXPECT_EQ(ours.end_error, "");
    ASSERT_EQ(ours.members.size(), 2u);
    EXPECT_EQ(ours.members[1].info.method, "crushed");
    EXPECT_TRUE(ours.members[1].ok) << ours.members[1].error;
    EXPECT_TRUE(ours.members[1].data == as_string(data));
  }
  EXPECT_TRUE(most.filled);
  EXPECT_GT(most.replaced, 10000u);
  EXPECT_GE(most.switches, 2u);
  EXPECT_EQ(most.widest, 13u);
}

TEST(PakMethods, DamagedCrushedAndDistilledDataFailsItsMemberAlone) {
  const Data good = to_bytes(text_data(3200, 9));
  Data crushed;
  CrushCounts counts;
  std::string err;
  ASSERT_TRUE(crush_compress(rle90_pack(good), &crushed, &counts, &err)) << err;
  const Data license = file_bytes(KELVO_SOURCE_DIR "/archivers/arc/testdata/license_distilled.pak");
  // The test suite's distilled stream: it starts after the 29-byte header.
  const Data distilled(license.begin() + 29, license.begin() + 29 + 4246);
  // A distilled stream's tree: the node count, the bits per node, then the nodes.
  auto tree = [](std::vector<unsigned> nodes, unsigned width) {
    Data out = {static_cast<uint8_t>(nodes.size()), static_cast<uint8_t>(nodes.size() >> 8),
                static_cast<uint8_t>(width)};
    uint64_t acc = 0;
    unsigned count = 0;
    for (unsigned n : nodes) {
      acc |= uint64_t{n} << count;
      count += width;
      while (count >= 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc >>= 8;
        count -= 8;
      }
    }
    out.push_back(static_cast<uint8_t>(acc));
    return out;
  };
  struct Case {
    const char* what;
    uint8_t method;
    Data packed;
    size_t size;
    std::string error;
  } cases[] = {
      {"crushed, cut short", 10, Data(crushed.begin(), crushed.begin() + 100), good.size(),
       "the crushed data ends early"},
      // A flag and a one-bit string code of 1: the first string, before any is made.
      {"crushed, a string not yet made", 10, Data{0x03}, 10, "the crushed data is corrupt"},
      {"distilled, cut short", 11, Data(distilled.begin(), distilled.begin() + 2000), 11357,
       "the distilled data ends early"},
      {"distilled, cut in its tree", 11, Data(distilled.begin(), distilled.begin() + 100), 11357,
       "the distilled data's code tree is cut short"},
      {"distilled, no nodes", 11, tree({}, 10), 5, "the distilled data has an invalid code tree"},
      {"distilled, a node that is its own child", 11, tree({0, 2}, 10), 5,
       "the distilled data has an invalid code tree"},
      {"distilled, a branch reached twice", 11, tree({4, 5, 0, 0}, 10), 5,
       "the distilled data has an invalid code tree"},
      {"distilled, a symbol past the alphabet", 11, tree({2 + 65, 2 + 400}, 10), 5,
       "the distilled data's code tree has a symbol out of range"},
      {"distilled, nodes too wide", 11, tree({2 + 65, 2 + 66}, 17), 5,
       "the distilled data has an invalid code tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PakFixtureMember> members(3);
    members[0].name = "A.TXT";
    members[0].method = 2;
    members[0].data = Data{'a'};
    members[1].name = "BAD.DAT";
    members[1].method = c.method;
    members[1].data = Data(c.size, 'x');
    members[1].packed = c.packed;
    members[2] = members[0];
    members[2].name = "C.TXT";
    Data bytes;
    ASSERT_TRUE(make_pak_archive(members, &bytes, &err)) << err;
    MemberListing a = list_members(arc_format, bytes, 3000);
    EXPECT_EQ(a.end_error, "");
    ASSERT_EQ(a.members.size(), 3u);
    EXPECT_TRUE(a.members[0].ok);
    EXPECT_FALSE(a.members[1].ok);
    EXPECT_EQ(a.members[1].error, c.error);
    EXPECT_TRUE(a.members[2].ok);
  }
}

}  // namespace
