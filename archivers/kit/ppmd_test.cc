// PPMd variant H against 7z's PPMd, which is variant H with 7z's own range coder: files that
// Debian's 7z packs at several orders and memory sizes (small memory makes the model restart
// many times), decoded through a range decoder of 7z's kind that only this test has. The
// carry-less decoder is the one ZIP's PPMd uses, checked with variant I by the ZIP tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archivers/kit/little_endian.h"
#include "archivers/kit/ppmd_h.h"
#include "archivers/kit/ppmd_i.h"
#include "archivers/test_data.h"
#include "tests/support.h"

namespace {

class BytesInput : public PpmdByteInput {
 public:
  explicit BytesInput(std::string data) : data_(std::move(data)) {}
  uint8_t next_byte() override {
    if (pos_ >= data_.size()) {
      ++past_end_;
      return 0;
    }
    return static_cast<uint8_t>(data_[pos_++]);
  }
  size_t pos() const { return pos_; }
  size_t past_end() const { return past_end_; }

 private:
  std::string data_;
  size_t pos_ = 0;
  size_t past_end_ = 0;
};

// 7z's range decoder: a leading zero byte, then the code in the whole 32-bit range, renewed
// a byte at a time whenever the range falls below 2^24.
class SevenZipDecoder : public PpmdRangeDecoder {
 public:
  explicit SevenZipDecoder(PpmdByteInput& in) : in_(in) {
    EXPECT_EQ(in_.next_byte(), 0);
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | in_.next_byte();
  }
  uint32_t threshold(uint32_t total) override { return code_ / (range_ /= total); }
  void decode(uint32_t start, uint32_t size) override {
    code_ -= start * range_;
    range_ *= size;
    normalize();
  }
  unsigned decode_bit(uint32_t size0) override {
    uint32_t bound = (range_ >> 14) * size0;
    unsigned bit = code_ >= bound;
    if (bit == 0) {
      range_ = bound;
    } else {
      code_ -= bound;
      range_ -= bound;
    }
    normalize();
    return bit;
  }

 private:
  void normalize() {
    while (range_ < (1u << 24)) {
      code_ = code_ << 8 | in_.next_byte();
      range_ <<= 8;
    }
  }
  PpmdByteInput& in_;
  uint32_t code_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
};

// The PPMd stream of a .7z that holds one file packed with -mhc=off: its first pack stream,
// from the end of the 32-byte start header to the next header.
std::string packed_stream(const std::string& archive) {
  if (archive.size() < 32) return "";
  uint64_t next_header = get64(reinterpret_cast<const uint8_t*>(archive.data()) + 12);
  if (next_header > archive.size() - 32) return "";
  return archive.substr(32, next_header);
}

std::string pack_7z(const TempDir& dir, const std::string& data, const std::string& method) {
  write_file(dir / "in.txt", data);
  std::remove((dir / "out.7z").c_str());
  RunResult r =
      run_program({"7z", "a", "-bd", "-mhc=off", "-m0=" + method, "out.7z", "in.txt"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return packed_stream(read_file(dir / "out.7z"));
}

struct Case {
  const char* method;
  uint32_t memory;
  unsigned order;
  size_t size;
};

TEST(PpmdH, DecodesWhat7zPacks) {
  const Case cases[] = {
      {"PPMd:o=2:mem=1m", 1 << 20, 2, 200000},
      {"PPMd:o=6:mem=16m", 16 << 20, 6, 400000},
      {"PPMd:o=16:mem=4m", 4 << 20, 16, 300000},
      {"PPMd:o=24:mem=2m", 2 << 20, 24, 300000},
      // The model runs out of memory and restarts many times.
      {"PPMd:o=8:mem=64k", 64 << 10, 8, 600000},
      {"PPMd:o=32:mem=192k", 192 << 10, 32, 600000},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string text = text_data(c.size, c.order);
    BytesInput input(pack_7z(dir, text, c.method));
    SevenZipDecoder coder(input);
    PpmdH model;
    std::string err;
    ASSERT_TRUE(model.start_model(c.memory, c.order, &err)) << err;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      int symbol = model.decode_symbol(coder);
      ASSERT_GE(symbol, 0) << "at byte " << i;
      out += static_cast<char>(symbol);
    }
    EXPECT_TRUE(out == text);
    EXPECT_EQ(input.past_end(), 0u);
  }
}

TEST(PpmdH, EveryByteValueAndNoise) {
  std::string data;
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
  uint32_t x = 7;
  for (int i = 0; i < 100000; ++i) {
    x = x * 69069 + 1;
    data += static_cast<char>(x >> 24);
  }
  TempDir dir;
  BytesInput input(pack_7z(dir, data, "PPMd:o=4:mem=1m"));
  SevenZipDecoder coder(input);
  PpmdH model;
  std::string err;
  ASSERT_TRUE(model.start_model(1 << 20, 4, &err)) << err;
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    int symbol = model.decode_symbol(coder);
    ASSERT_GE(symbol, 0) << "at byte " << i;
    out += static_cast<char>(symbol);
  }
  EXPECT_TRUE(out == data);
}

// A model kept across two streams decodes the second as a model of the first's text would,
// and one restarted decodes it afresh; 7z packs a file whose second half continues the first.
TEST(PpmdH, KeptOrRestartedBetweenStreams) {
  const std::string text = text_data(100000, 3);
  TempDir dir;
  const std::string whole = pack_7z(dir, text + text, "PPMd:o=6:mem=1m");
  const std::string alone = pack_7z(dir, text, "PPMd:o=6:mem=1m");
  PpmdH model;
  std::string err;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(model.start_model(1 << 20, 6, &err)) << err;
    BytesInput input(alone);
    SevenZipDecoder coder(input);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) out += static_cast<char>(model.decode_symbol(coder));
    EXPECT_TRUE(out == text);
  }
  // Started again with the same size: the memory is kept, the model is new.
  ASSERT_TRUE(model.start_model(1 << 20, 6, &err)) << err;
  BytesInput input(whole);
  SevenZipDecoder coder(input);
  std::string out;
  for (size_t i = 0; i < 2 * text.size(); ++i) {
    out += static_cast<char>(model.decode_symbol(coder));
  }
  EXPECT_TRUE(out == text + text);
}

TEST(PpmdH, RefusesSizesAndOrdersOutOfRange) {
  struct Bad {
    uint32_t memory;
    unsigned order;
    const char* error;
  };
  const Bad cases[] = {
      {(256u << 20) + 1, 6, "the PPMd model needs 257 MB of memory, more than the 256 MB allowed"},
      {300u << 20, 6, "the PPMd model needs 300 MB of memory, more than the 256 MB allowed"},
      {1000, 6, "the PPMd model's memory of 1000 bytes is too small"},
      {1 << 20, 1, "the PPMd model's order 1 is not one of 2 to 64"},
      {1 << 20, 65, "the PPMd model's order 65 is not one of 2 to 64"},
  };
  for (const Bad& c : cases) {
    PpmdH model;
    std::string err;
    EXPECT_FALSE(model.start_model(c.memory, c.order, &err));
    EXPECT_EQ(err, c.error);
    EXPECT_FALSE(model.model_started());
    EXPECT_EQ(model.decode_symbol(), -1);
  }
  PpmdH model;
  std::string err;
  EXPECT_TRUE(model.start_model(256u << 20, 64, &err)) << err;
}

// Bytes of no meaning never crash the model and never run it past its memory: each symbol is
// a byte or -1, after which the model stays stopped until started again.
TEST(PpmdH, DamagedDataGivesMinusOne) {
  const std::string text = text_data(50000, 9);
  TempDir dir;
  std::string packed = pack_7z(dir, text, "PPMd:o=8:mem=1m");
  for (size_t at : {size_t{40}, packed.size() / 2}) {
    std::string damaged = packed;
    for (size_t i = at; i < at + 16 && i < damaged.size(); ++i) damaged[i] ^= 0x5A;
    BytesInput input(damaged);
    SevenZipDecoder coder(input);
    PpmdH model;
    std::string err;
    ASSERT_TRUE(model.start_model(1 << 20, 8, &err)) << err;
    std::string out;
    int symbol = 0;
    for (size_t i = 0; i < text.size() && (symbol = model.decode_symbol(coder)) >= 0; ++i) {
      out += static_cast<char>(symbol);
    }
    EXPECT_FALSE(out == text);
    if (symbol < 0) {
      EXPECT_FALSE(model.model_started());
      EXPECT_EQ(model.decode_symbol(coder), -1);
    }
  }
  // The carry-less decoder over noise.
  const std::string noise = noise_data(20000, 1);
  for (unsigned order : {2u, 16u, 64u}) {
    BytesInput input(noise);
    PpmdH model;
    std::string err;
    ASSERT_TRUE(model.start_model(1 << 16, order, &err)) << err;
    model.start_decoder(input);
    int decoded = 0;
    while (decoded < 200000 && model.decode_symbol() >= 0) ++decoded;
    EXPECT_LE(input.pos(), noise.size());
  }
}

// Variant I is checked against 7z by the ZIP tests; here only what its start refuses.
TEST(PpmdI, RefusesSizesAndOrdersOutOfRange) {
  BytesInput input(std::string(16, '\0'));
  PpmdI model;
  std::string err;
  EXPECT_FALSE(model.start(257u << 20, 6, PpmdI::Restoration::restart, input, &err));
  EXPECT_EQ(err, "the PPMd model needs 257 MB of memory, more than the 256 MB allowed");
  EXPECT_FALSE(model.start(1 << 20, 17, PpmdI::Restoration::cut_off, input, &err));
  EXPECT_EQ(err, "the PPMd model's order 17 is not one of 2 to 16");
  EXPECT_EQ(model.decode_symbol(), -1);
  EXPECT_EQ(input.pos(), 0u);
}

TEST(PpmdH, NotStartedGivesMinusOne) {
  PpmdH model;
  EXPECT_EQ(model.decode_symbol(), -1);
  std::string err;
  ASSERT_TRUE(model.start_model(1 << 20, 6, &err)) << err;
  // The model stands, the decoder has no input yet.
  EXPECT_EQ(model.decode_symbol(), -1);
}

}  // namespace
