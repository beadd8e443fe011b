#include "archivers/kit/static_huffman.h"

#include <gtest/gtest.h>

#include <string>

#include "archivers/kit/byte_source.h"
#include "archivers/test_data.h"

namespace {

// Bits written most significant first, as the decoder reads them.
BitPacker Bits() { return BitPacker(BitPacker::Order::high_first); }

struct Result {
  bool ok;
  std::string data;
  std::string err;
};

Result decode(const std::string& packed, const StaticHuffmanParams& params, uint64_t size) {
  MemorySource source(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
  MemberInput input(source, packed.size());
  std::unique_ptr<Stage> stage = make_static_huffman_stage(input, params, size);
  Result r{true, "", ""};
  uint8_t buf[100];
  size_t got = 0;
  do {
    r.ok = stage->read(buf, sizeof buf, &got, &r.err);
    r.data.append(reinterpret_cast<char*>(buf), r.ok ? got : 0);
  } while (r.ok && got > 0);
  return r;
}

// One block of one code: every table sent as a single symbol in no bits. The literal table's
// symbol 258 is a match of 5; the distance code 1 reaches two bytes back.
std::string one_match_block() {
  return Bits()
      .put(1, 16)   // one code in the block
      .put(0, 5)    // the code-length table: a single symbol...
      .put(0, 5)    // ...0
      .put(0, 9)    // the literal table: a single symbol...
      .put(258, 9)  // ...a match of 5
      .put(0, 4)    // the distance table: a single symbol...
      .put(1, 4)    // ...1
      .bytes();
}

TEST(StaticHuffman, MatchBeforeTheStartCopiesTheInitialByte) {
  const StaticHuffmanParams lh5 = kLh5Params;
  Result spaces = decode(one_match_block(), lh5, 5);
  EXPECT_TRUE(spaces.ok) << spaces.err;
  EXPECT_EQ(spaces.data, "     ");
  StaticHuffmanParams zeros = lh5;
  zeros.initial_byte = 0;
  EXPECT_EQ(decode(one_match_block(), zeros, 5).data, std::string(5, '\0'));
  // Nothing is read for an empty member.
  Result empty = decode("", lh5, 0);
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.data, "");
}

TEST(StaticHuffman, DamagedOrShortStreamsFail) {
  const StaticHuffmanParams lh7 = kLh7Params;
  struct Case {
    const char* what;
    std::string packed;
    uint64_t size;
    const char* err;
  } cases[] = {
      // Three code lengths of 1 bit claim more codes than there are.
      {"oversubscribed",
       Bits().put(1, 16).put(3, 5).put(1, 3).put(1, 3).put(1, 3).put(0, 2).bytes(), 5,
       "the compressed data is damaged"},
      // A distance table that names more codes than the method has.
      {"too many distances",
       Bits().put(1, 16).put(0, 5).put(0, 5).put(0, 9).put(258, 9).put(18, 5).bytes(), 5,
       "the compressed data is damaged"},
      {"cut after the block's count", Bits().put(1, 16).bytes(), 5,
       "the compressed data ends early"},
      // The one block gives 5 bytes; the member says 6: the next block is past the end.
      {"longer than its codes", one_match_block(), 6, "the compressed data ends early"},
  };
  for (const Case& c : cases) {
    Result r = decode(c.packed, lh7, c.size);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

}  // namespace
