// The decoding kit's pieces, each against hand-made bytes whose decoding is known.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archivers/kit/bit_reader.h"
#include "archivers/kit/byte_source.h"
#include "archivers/kit/checked_member.h"
#include "archivers/kit/crc16.h"
#include "archivers/kit/crc32.h"
#include "archivers/kit/huffman_table.h"
#include "archivers/kit/lz_window.h"
#include "archivers/kit/lzw.h"
#include "archivers/kit/method_table.h"
#include "archivers/kit/shannon_fano.h"
#include "archivers/test_data.h"

namespace {

struct Bytes {
  explicit Bytes(std::vector<uint8_t> b) : data(std::move(b)), source(data.data(), data.size()) {}
  std::vector<uint8_t> data;
  MemorySource source;
};

// Packs codes of the given widths low bit first.
std::vector<uint8_t> pack_lsb(const std::vector<std::pair<unsigned, unsigned>>& codes) {
  BitPacker bits;
  for (auto [value, width] : codes) bits.put(value, width);
  return to_bytes(bits.bytes());
}

TEST(BitReaderTest, ReadsBothOrdersAndTellsAnOverrun) {
  Bytes b({0xB4, 0x0F, 0xFF});
  MemberInput in1(b.source, 3);
  LsbBitReader lsb(in1);
  EXPECT_EQ(lsb.get(3), 0x4u);   // 100
  EXPECT_EQ(lsb.get(7), 0x76u);  // 10110, then 11 above it
  lsb.align_to_byte();
  EXPECT_EQ(lsb.position(), 16u);
  EXPECT_EQ(lsb.get(8), 0xFFu);
  EXPECT_FALSE(lsb.overrun());
  EXPECT_EQ(lsb.get(4), 0u);
  EXPECT_TRUE(lsb.overrun());

  ASSERT_TRUE(b.source.seek(0, nullptr));
  MemberInput in2(b.source, 3);
  MsbBitReader msb(in2);
  EXPECT_EQ(msb.get(3), 0x5u);    // 101
  EXPECT_EQ(msb.get(9), 0x140u);  // 10100 0000
  EXPECT_EQ(msb.bits_left(), 12u);
  msb.drop(12);
  EXPECT_FALSE(msb.overrun());
  EXPECT_EQ(msb.bits_left(), 0u);
  msb.drop(1);
  EXPECT_TRUE(msb.overrun());
  EXPECT_EQ(msb.bits_left(), 0u);
}

// Long reads of every width, against the bits taken one at a time: the readers take eight
// bytes at once where they can, and single bytes near the end.
TEST(BitReaderTest, WideReadsAgreeWithBitByBitReading) {
  const std::vector<uint8_t> data = to_bytes(noise_data(3001, 7));
  std::mt19937 rng(8);
  std::vector<unsigned> widths;
  for (unsigned total = 0; total + 32 < data.size() * 8;) {
    unsigned w = 1 + rng() % 32;
    widths.push_back(w);
    total += w;
  }
  auto bit = [&](uint64_t i, bool lsb) { return (data[i / 8] >> (lsb ? i % 8 : 7 - i % 8)) & 1u; };
  for (bool lsb : {true, false}) {
    SCOPED_TRACE(lsb ? "LSB first" : "MSB first");
    Bytes b(data);
    MemberInput in1(b.source, data.size());
    MemberInput in2(b.source, data.size());
    LsbBitReader lsb_reader(in1);
    MsbBitReader msb_reader(in2);
    uint64_t at = 0;
    for (unsigned w : widths) {
      uint32_t want = 0;
      for (unsigned k = 0; k < w; ++k) {
        if (lsb) {
          want |= bit(at + k, true) << k;
        } else {
          want = want << 1 | bit(at + k, false);
        }
      }
      uint32_t got = lsb ? lsb_reader.get(w) : msb_reader.get(w);
      ASSERT_EQ(got, want) << "at bit " << at << ", " << w << " bits";
      at += w;
    }
    EXPECT_EQ(lsb ? lsb_reader.position() : msb_reader.position(), at);
    EXPECT_FALSE(lsb ? lsb_reader.overrun() : msb_reader.overrun());
  }
}

TEST(LzWindowTest, CopiesNearAndFarMatchesAcrossTheRingsEnd) {
  LzWindow w(4);  // 16 bytes
  std::string out;
  auto take_all = [&] {
    uint8_t buf[16];
    size_t n = w.take(buf, sizeof buf);
    out.append(reinterpret_cast<char*>(buf), n);
  };
  w.copy(3, 2);  // before the start: zeros
  for (char c : std::string("abcdef")) w.put(static_cast<uint8_t>(c));
  w.copy(1, 5);  // a run of f
  take_all();
  w.copy(8, 4);  // "deff", the ring wraps under it
  w.copy(11, 10);
  take_all();
  EXPECT_EQ(out, std::string("\0\0abcdefffffff", 13) + "deff" + "effffffdef");
  EXPECT_EQ(w.total(), 27u);
  EXPECT_EQ(w.pending(), 0u);
  w.put('x');
  w.discard_pending();  // never taken, but still there to be copied
  EXPECT_EQ(w.pending(), 0u);
  w.copy(1, 2);
  take_all();
  EXPECT_EQ(out.substr(27), "xx");
}

TEST(HuffmanTableTest, CanonicalCodesDecodeInBothOrders) {
  // Deflate's example: lengths 3 3 3 3 3 2 4 4 give F=00 A=010 B=011 ... G=1110 H=1111.
  const uint8_t lengths[] = {3, 3, 3, 3, 3, 2, 4, 4};
  HuffmanTable lsb_table, msb_table;
  std::string err;
  ASSERT_TRUE(lsb_table.build(lengths, 8, true, &err)) << err;
  ASSERT_TRUE(msb_table.build(lengths, 8, false, &err)) << err;
  EXPECT_TRUE(lsb_table.complete());
  // H G F A: 1111 1110 00 010, first bit first.
  std::vector<std::pair<unsigned, unsigned>> bits;
  for (char c : std::string("11111110000101")) bits.push_back({c == '1' ? 1u : 0u, 1u});
  Bytes lsb_bytes(pack_lsb(bits));
  MemberInput in1(lsb_bytes.source, lsb_bytes.data.size());
  LsbBitReader lsb(in1);
  std::vector<int> got;
  for (int i = 0; i < 4; ++i) got.push_back(lsb_table.decode(lsb));
  EXPECT_EQ(got, (std::vector<int>{7, 6, 5, 0}));

  Bytes msb_bytes({0xFE, 0x14});  // 11111110 00010100
  MemberInput in2(msb_bytes.source, 2);
  MsbBitReader msb(in2);
  got.clear();
  for (int i = 0; i < 4; ++i) got.push_back(msb_table.decode(msb));
  EXPECT_EQ(got, (std::vector<int>{7, 6, 5, 0}));
  // A table never built has no codes at all.
  HuffmanTable unbuilt;
  EXPECT_EQ(unbuilt.decode(msb), -1);
  EXPECT_EQ(unbuilt.decode(lsb), -1);
}

TEST(HuffmanTableTest, LongCodesGapsAndOversubscription) {
  // Codes of 1 to 15 bits and one of 16: the long ones go through second tables.
  std::vector<uint8_t> lengths;
  for (uint8_t len = 1; len <= 15; ++len) lengths.push_back(len);
  lengths.push_back(16);
  HuffmanTable table;
  std::string err;
  ASSERT_TRUE(table.build(lengths.data(), lengths.size(), true, &err)) << err;
  EXPECT_FALSE(table.complete());  // the all-ones code of 16 bits is left over
  // Symbol 15 is 1111111111111110, symbol 14 111111111111110, symbol 1 10; then the unused
  // 1111111111111111.
  std::vector<std::pair<unsigned, unsigned>> bits;
  for (int i = 0; i < 15; ++i) bits.push_back({1, 1});
  bits.push_back({0, 1});
  for (int i = 0; i < 14; ++i) bits.push_back({1, 1});
  bits.push_back({0, 1});
  bits.push_back({1, 1});
  bits.push_back({0, 1});
  for (int i = 0; i < 16; ++i) bits.push_back({1, 1});
  Bytes b(pack_lsb(bits));
  MemberInput in(b.source, b.data.size());
  LsbBitReader r(in);
  EXPECT_EQ(table.decode(r), 15);
  EXPECT_EQ(table.decode(r), 14);
  EXPECT_EQ(table.decode(r), 1);
  EXPECT_EQ(table.decode(r), -1);

  // The same bits, first bit highest.
  HuffmanTable msb_table;
  ASSERT_TRUE(msb_table.build(lengths.data(), lengths.size(), false, &err)) << err;
  Bytes m({0xFF, 0xFE, 0xFF, 0xFD, 0x7F, 0xFF, 0xFF});
  MemberInput in2(m.source, m.data.size());
  MsbBitReader r2(in2);
  EXPECT_EQ(msb_table.decode(r2), 15);
  EXPECT_EQ(msb_table.decode(r2), 14);
  EXPECT_EQ(msb_table.decode(r2), 1);
  EXPECT_EQ(msb_table.decode(r2), -1);

  const uint8_t too_many[] = {1, 1, 1};
  EXPECT_FALSE(table.build(too_many, 3, false, &err));
  EXPECT_EQ(err, "the code lengths over-subscribe the code space");
}

TEST(ShannonFanoTest, CodesCountUpFromTheLongestEnd) {
  // Sorted: B(2) C(2) A(3) D(3); D gets 000, A 001, C 01, B 10.
  const uint8_t lengths[] = {3, 2, 2, 3};
  uint16_t codes[4];
  std::string err;
  ASSERT_TRUE(shannon_fano_codes(lengths, 4, codes, &err)) << err;
  EXPECT_EQ(codes[3], 0b000);
  EXPECT_EQ(codes[0], 0b001);
  EXPECT_EQ(codes[2], 0b01);
  EXPECT_EQ(codes[1], 0b10);
  // Lengths that leave one code the prefix of another are refused.
  const uint8_t clash[] = {1, 3, 3};
  HuffmanTable table;
  EXPECT_FALSE(build_shannon_fano(clash, 3, &table, &err));
  const uint8_t overflow[] = {1, 1, 1, 1};
  EXPECT_FALSE(shannon_fano_codes(overflow, 4, codes, &err));
}

TEST(CrcTest, CheckValues) {
  const std::string text = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(crc16(0, p, text.size()), 0xBB3D);
  EXPECT_EQ(crc32_update(0, p, text.size()), 0xCBF43926u);
  EXPECT_EQ(crc32_update(crc32_update(0, p, 4), p + 4, 5), 0xCBF43926u);
}

// The CRC-32 bit by bit, as its definition reads.
uint32_t crc32_bitwise(uint32_t crc, const uint8_t* data, size_t size) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

TEST(CrcTest, Crc32OfEveryLengthStartAndSplit) {
  const std::vector<uint8_t> data = to_bytes(noise_data(300000, 17));
  // Every length around the 16- and 64-byte steps, from every alignment.
  for (size_t start = 0; start < 16; ++start) {
    for (size_t size = 0; size <= 260; ++size) {
      ASSERT_EQ(crc32_update(0, data.data() + start, size),
                crc32_bitwise(0, data.data() + start, size))
          << "start " << start << ", size " << size;
    }
  }
  const uint32_t whole = crc32_bitwise(0, data.data(), data.size());
  EXPECT_EQ(crc32_update(0, data.data(), data.size()), whole);
  for (size_t split : {1, 15, 63, 64, 65, 4097, 150001}) {
    const uint32_t first = crc32_update(0, data.data(), split);
    EXPECT_EQ(crc32_update(first, data.data() + split, data.size() - split), whole) << split;
  }
}

// Bit by bit from its definition, for data of every length and alignment, continued from
// every kind of earlier value: the fast paths take 16 bytes at a time.
TEST(CrcTest, Crc16AgreesWithItsDefinition) {
  auto by_bits = [](uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
  };
  const std::vector<uint8_t> data = to_bytes(noise_data(700, 5));
  for (size_t offset = 0; offset < 3; ++offset) {
    for (size_t size = 0; size + offset <= data.size(); size += 7) {
      for (uint16_t start : {0x0000, 0xFFFF, 0x8001}) {
        ASSERT_EQ(crc16(start, data.data() + offset, size),
                  by_bits(start, data.data() + offset, size))
            << "offset " << offset << " size " << size << " from " << start;
      }
    }
  }
}

// A stage that gives its text in pieces of three.
class TextStage : public Stage {
 public:
  explicit TextStage(std::string text) : text_(std::move(text)) {}
  bool read(uint8_t* buf, size_t size, size_t* got, std::string*) override {
    *got = std::min({size, size_t{3}, text_.size() - at_});
    std::copy_n(text_.data() + at_, *got, buf);
    at_ += *got;
    return true;
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

std::unique_ptr<Stage> make_text(MemberInput&, const std::string& text, std::string*) {
  return std::make_unique<TextStage>(text);
}

// Every format names its methods and words an unread one alike, by number or by text.
TEST(MethodTableTest, NamesAndRefusesMethods) {
  const MethodRow<uint16_t, MakeStage<std::string>> numbered[] = {
      {8, "deflated", make_text}, {98, "PPMd", nullptr}, {4, nullptr, make_text}};
  const MethodTable numbers(numbered);
  struct Case {
    uint16_t id;
    const char* label;
    const char* err;
  } cases[] = {
      {8, "deflated", ""},
      {4, "method 4", ""},
      {98, "PPMd", "method 98 (PPMd) is not read"},
      {77, "method 77", "method 77 is not read"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(numbers.label(c.id), c.label);
    EXPECT_EQ(numbers.maker(c.id, &err) != nullptr, c.err[0] == '\0') << c.id;
    EXPECT_EQ(err, c.err);
  }
  const MethodRow<std::string_view, MakeStage<std::string>> named[] = {
      {"-lh5-", nullptr, make_text}};
  const MethodTable texts(named);
  std::string err;
  EXPECT_EQ(texts.label("-lh5-"), "-lh5-");
  EXPECT_NE(texts.maker("-lh5-", &err), nullptr);
  EXPECT_EQ(texts.label("-lh9-"), "-lh9-");
  EXPECT_EQ(texts.maker("-lh9-", &err), nullptr);
  EXPECT_EQ(err, "method -lh9- is not read");
}

struct CheckedCase {
  std::string text;
  uint64_t size;
  uint32_t crc;
  std::string output;
  std::string read_error;
  std::string verify_error;
};

TEST(CheckedMemberTest, ClipsCountsAndChecks) {
  const uint32_t crc_hello = crc32_update(0, reinterpret_cast<const uint8_t*>("hello"), 5);
  const std::vector<CheckedCase> cases = {
      {"hello", 5, crc_hello, "hello", "", ""},
      {"hello world", 5, crc_hello, "hello", "", ""},
      {"hello", 5, crc_hello ^ 1, "hello", "", "CRC error (the data is damaged)"},
      {"hel", 5, crc_hello, "hel", "data ends early (3 of 5 bytes): truncated or corrupt",
       "data ends early (3 of 5 bytes): truncated or corrupt"},
  };
  Bytes none({});
  for (const CheckedCase& c : cases) {
    MemberInput in(none.source, 0);
    CheckedMember member(in, std::make_unique<TextStage>(c.text), c.size, MemberCheck::crc32,
                         c.crc);
    std::string out, err;
    uint8_t buf[4];
    size_t got = 0;
    bool ok;
    while ((ok = member.read(buf, sizeof buf, &got, &err)) && got > 0) {
      out.append(reinterpret_cast<char*>(buf), got);
    }
    EXPECT_EQ(out, c.output) << c.text;
    EXPECT_EQ(ok ? "" : err, c.read_error) << c.text;
    std::string verify_err;
    EXPECT_EQ(member.verify(&verify_err) ? "" : verify_err, c.verify_error) << c.text;
  }
}

std::string run_lzw(LzwDialect dialect, const std::vector<uint8_t>& data, std::string* err) {
  Bytes b(data);
  MemberInput in(b.source, b.data.size());
  LzwStage stage(in, dialect);
  std::string out;
  uint8_t buf[3];  // small, so that strings wait for later reads
  size_t got = 0;
  err->clear();
  while (stage.read(buf, sizeof buf, &got, err) && got > 0) {
    out.append(reinterpret_cast<char*>(buf), got);
  }
  return out;
}

TEST(LzwTest, ZooCodesWithARepeatOfTheLastString) {
  // clear, a, b, 258 (ab), 260 (aba: the entry being made), end; 261 is past it.
  std::string err;
  run_lzw(LzwDialect::zoo, pack_lsb({{256, 9}, {'a', 9}, {'b', 9}, {258, 9}, {261, 9}, {257, 9}}),
          &err);
  EXPECT_EQ(err, "the data is corrupt (code 261 is not yet defined)");
  EXPECT_EQ(run_lzw(LzwDialect::zoo,
                    pack_lsb({{256, 9}, {'a', 9}, {'b', 9}, {258, 9}, {260, 9}, {257, 9}}), &err),
            "abababa");
  EXPECT_EQ(err, "");
  run_lzw(LzwDialect::zoo, pack_lsb({{256, 9}, {'a', 9}}), &err);
  EXPECT_EQ(err, "LZW data ends before its end code");
}

TEST(LzwTest, ShrinkGrowsAndClearsOnItsEscapes) {
  // Entries 257 ab, 258 ba, 259 abb, 260 baa, 261 abbx; one bit wider after the first
  // escape; the partial clear frees the leaves 260 and 261, which the next entries take again:
  // 260 xy, 261 yx, and 262 (named before it is made) xyx.
  std::string err;
  std::vector<std::pair<unsigned, unsigned>> codes = {
      {'a', 9},  {'b', 9}, {257, 9},  {256, 9},  {1, 9},    {258, 10}, {259, 10}, {'x', 10},
      {256, 10}, {2, 10},  {'y', 10}, {260, 10}, {262, 10}, {259, 10}, {261, 10}};
  EXPECT_EQ(run_lzw(LzwDialect::shrink, pack_lsb(codes), &err),
            std::string("a") + "b" + "ab" + "ba" + "abb" + "x" + "y" + "xy" + "xyx" + "abb" + "yx");
  EXPECT_EQ(err, "");
  // A freed slot that is not the next to be made names nothing.
  codes.resize(12);
  codes.push_back({263, 10});
  run_lzw(LzwDialect::shrink, pack_lsb(codes), &err);
  EXPECT_EQ(err, "the data is corrupt (code 263 is not in use)");
}

}  // namespace
