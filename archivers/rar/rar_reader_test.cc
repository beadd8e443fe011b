// The parts of the RAR back end that its files cannot show one by one: BLAKE2sp against
// Python's BLAKE2s arranged as BLAKE2sp, and the names of a set's next volumes.
#include "archivers/rar/rar_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "archivers/rar/blake2sp.h"
#include "archivers/rar/rar_volumes.h"
#include "tests/support.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Bytes i * 7 + 3 of every length, as the script below makes them.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  return data;
}

TEST(Blake2sp, MatchesEightBlake2sLeavesAndTheirRoot) {
  const std::vector<size_t> lengths = {0, 1, 63, 64, 65, 511, 512, 513, 1000, 4096, 70001};
  TempDir dir;
  std::string script = R"(
import hashlib
def blake2sp(data):
    leaves = [hashlib.blake2s(digest_size=32, fanout=8, depth=2, node_offset=i, node_depth=0,
                              inner_size=32, last_node=(i == 7)) for i in range(8)]
    for at in range(0, len(data), 64):
        leaves[(at // 64) % 8].update(data[at:at + 64])
    root = hashlib.blake2s(digest_size=32, fanout=8, depth=2, node_offset=0, node_depth=1,
                           inner_size=32, last_node=True)
    for leaf in leaves:
        root.update(leaf.digest())
    return root.hexdigest()
for n in [)";
  for (size_t n : lengths) script += std::to_string(n) + ", ";
  script += R"(]:
    print(blake2sp(bytes((i * 7 + 3) & 255 for i in range(n))))
)";
  RunResult r = run_python(script, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream expected(r.out);
  for (size_t n : lengths) {
    std::string want;
    expected >> want;
    std::vector<uint8_t> data = pattern(n);
    // Whole, and in uneven pieces.
    for (size_t piece : {n + 1, size_t{37}, size_t{512}}) {
      Blake2sp hash;
      for (size_t at = 0; at < n; at += piece) {
        hash.update(data.data() + at, std::min(piece, n - at));
      }
      uint8_t digest[32];
      hash.final(digest);
      EXPECT_EQ(hex(digest, 32), want) << n << " bytes in pieces of " << piece;
    }
  }
}

TEST(RarVolumeNames, NextVolumeKeepsTheNumbersWidthAndTheNamesCase) {
  struct Case {
    const char* name;
    bool new_numbering;
    const char* next;
  } cases[] = {
      {"SET.part1.rar", true, "SET.part2.rar"},
      {"SET.part9.rar", true, "SET.part10.rar"},
      {"set.part0009.rar", true, "set.part0010.rar"},
      {"A.PART99.RAR", true, "A.PART100.RAR"},
      {"SET.part1.exe", true, "SET.part2.rar"},
      {"SET.PART1.EXE", true, "SET.PART2.RAR"},
      {"GAME.RAR", false, "GAME.R00"},
      {"game.rar", false, "game.r00"},
      {"GAME.R00", false, "GAME.R01"},
      {"GAME.R99", false, "GAME.S00"},
      {"game.exe", false, "game.r00"},
      {"noext", false, "noext.r00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rar_next_volume_name(c.name, c.new_numbering), c.next) << c.name;
  }
}

}  // namespace
