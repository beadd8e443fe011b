// Our inflater against zlib's deflate: every kind of block, the output taken in pieces of every
// size, and damaged streams, each failing with its reason.
#include "archivers/zip/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "archivers/kit/byte_source.h"
#include "archivers/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A raw deflate stream of data; with flushes, each block ends with a sync flush (an empty stored
// block) after the next of so many bytes, taken in turn.
Bytes deflated(const Bytes& data, int level, int strategy,
               const std::vector<size_t>& flushes = {}) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
  Bytes out(deflateBound(&s, data.size()) + 1024 + data.size() / 10);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  size_t at = 0;
  size_t turn = 0;
  do {
    const size_t n = flushes.empty() ? data.size() - at
                                     : std::min(flushes[turn++ % flushes.size()], data.size() - at);
    s.next_in = const_cast<uint8_t*>(data.data() + at);
    s.avail_in = static_cast<uInt>(n);
    at += n;
    EXPECT_NE(deflate(&s, at == data.size() ? Z_FINISH : Z_SYNC_FLUSH), Z_STREAM_ERROR);
  } while (at < data.size());
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

struct Inflated {
  Bytes data;
  bool ok = true;
  std::string err;
};

// Reads the whole stream through the stage, piece bytes at a time.
Inflated inflated(const Bytes& packed, size_t piece) {
  MemorySource source(packed.data(), packed.size());
  MemberInput in(source, packed.size());
  std::unique_ptr<Stage> stage = make_inflate_stage(in);
  Inflated result;
  Bytes buf(piece);
  for (;;) {
    size_t got = 0;
    if (!stage->read(buf.data(), buf.size(), &got, &result.err)) {
      result.ok = false;
      // A failure stays.
      std::string again;
      EXPECT_FALSE(stage->read(buf.data(), buf.size(), &got, &again));
      EXPECT_EQ(again, result.err);
      break;
    }
    if (got == 0) break;
    result.data.insert(result.data.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(got));
    if (result.data.size() > (64u << 20)) break;
  }
  return result;
}

// Runs of one byte and short periods: every copy width of the decoder.
Bytes periods(size_t size) {
  Bytes out;
  for (size_t period = 1; out.size() < size; period = period % 40 + 1) {
    for (size_t i = 0; i < 600 && out.size() < size; ++i) {
      out.push_back(static_cast<uint8_t>('A' + i % period));
    }
  }
  return out;
}

// Noise repeated 32,000 bytes later: matches near the longest distance, across the points where
// the decoder moves its window.
Bytes far_repeats(size_t size) {
  const Bytes block = to_bytes(noise_data(32000, 7));
  Bytes out;
  for (unsigned i = 0; out.size() < size; ++i) {
    out.insert(out.end(), block.begin(), block.end());
    out.push_back(static_cast<uint8_t>(i));
  }
  out.resize(size);
  return out;
}

TEST(InflateTest, DecodesWhatZlibWroteInEveryPieceSize) {
  struct Data {
    const char* name;
    Bytes bytes;
  };
  Bytes mixed = to_bytes(text_data(450000, 1));
  const Bytes more_noise = to_bytes(noise_data(100000, 2));
  mixed.insert(mixed.begin() + 200000, more_noise.begin(), more_noise.end());
  const Data data[] = {{"empty", {}},
                       {"one byte", {'x'}},
                       {"text", to_bytes(text_data(60000, 3))},
                       {"noise", to_bytes(noise_data(70000, 4))},
                       {"periods", periods(60000)},
                       {"far repeats", far_repeats(400000)},
                       {"text and noise", mixed}};
  struct Way {
    int level;
    int strategy;
    std::vector<size_t> flushes;
  };
  const Way ways[] = {{0, Z_DEFAULT_STRATEGY, {}},
                      {1, Z_DEFAULT_STRATEGY, {}},
                      {6, Z_DEFAULT_STRATEGY, {}},
                      {9, Z_DEFAULT_STRATEGY, {}},
                      {6, Z_FILTERED, {}},
                      {6, Z_HUFFMAN_ONLY, {}},
                      {6, Z_RLE, {}},
                      {9, Z_FIXED, {}},
                      {6, Z_DEFAULT_STRATEGY, {5000}},
                      // Long blocks with their own codes between runs of short fixed ones.
                      {6, Z_DEFAULT_STRATEGY, {6000, 40, 40, 40}}};
  for (const Data& d : data) {
    for (const Way& way : ways) {
      const Bytes packed = deflated(d.bytes, way.level, way.strategy, way.flushes);
      std::vector<size_t> pieces = {65536};
      if (d.bytes.size() <= 100000) pieces.insert(pieces.end(), {1, 7, 4093});
      if (d.bytes.size() > 100000) pieces.push_back(1 << 20);
      for (size_t piece : pieces) {
        SCOPED_TRACE(std::string(d.name) + ", level " + std::to_string(way.level) + ", strategy " +
                     std::to_string(way.strategy) + ", flushes " +
                     std::to_string(way.flushes.size()) + ", pieces of " + std::to_string(piece));
        const Inflated out = inflated(packed, piece);
        EXPECT_TRUE(out.ok) << out.err;
        EXPECT_TRUE(out.data == d.bytes);
      }
    }
  }
}

TEST(InflateTest, DamagedStreamsFailWithTheirReason) {
  const Bytes text = to_bytes(text_data(50000, 5));
  Bytes cut = deflated(text, 6, Z_DEFAULT_STRATEGY);
  cut.resize(cut.size() / 2);
  Bytes stored_cut = deflated(text, 0, Z_DEFAULT_STRATEGY);
  stored_cut.resize(stored_cut.size() - 10);
  // A fixed block: 'a', then a match of 3 at distance 2, then the end of the block.
  const Bytes too_far = to_bytes(
      BitPacker().put(1, 1).put(1, 2).code(0x30 + 'a', 8).code(1, 7).code(1, 5).code(0, 7).bytes());
  // A dynamic block whose code-length code has four codes of one bit.
  const Bytes over = to_bytes(BitPacker()
                                  .put(1, 1)
                                  .put(2, 2)
                                  .put(0, 5)
                                  .put(0, 5)
                                  .put(0, 4)
                                  .put(1, 3)
                                  .put(1, 3)
                                  .put(1, 3)
                                  .put(1, 3)
                                  .bytes());
  // A fixed block without its end: its last bits run out.
  const Bytes no_end = to_bytes(BitPacker().put(1, 1).put(1, 2).code(0x30 + 'a', 8).bytes());
  // A block that is not the last, and nothing after it.
  const Bytes no_last =
      to_bytes(BitPacker().put(0, 1).put(1, 2).code(0x30 + 'a', 8).code(0, 7).bytes());
  const struct {
    const char* name;
    Bytes packed;
    std::string err;
  } cases[] = {
      {"no data", {}, "the deflated data ends early"},
      {"cut in half", cut, "the deflated data ends early"},
      {"stored block cut", stored_cut, "the deflated data ends early"},
      {"block type 3", Bytes(20, 0xFF), "the deflated data is damaged: invalid block type"},
      {"stored lengths disagree",
       {0x01, 0x05, 0x00, 0x00, 0x00},
       "the deflated data is damaged: invalid stored block lengths"},
      {"distance before the start", too_far,
       "the deflated data is damaged: a distance too far back"},
      {"over-subscribed code", over, "the deflated data is damaged: over-subscribed code lengths"},
      {"no end of block", no_end, "the deflated data ends early"},
      {"no last block", no_last, "the deflated data ends early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Inflated out = inflated(c.packed, 65536);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.err, c.err);
  }
}

TEST(InflateTest, BytesAfterTheLastBlockArePassedOver) {
  const Bytes text = to_bytes(text_data(20000, 6));
  for (int level : {0, 6}) {
    Bytes packed = deflated(text, level, Z_DEFAULT_STRATEGY);
    packed.insert(packed.end(), 40, 0xFF);
    const Inflated out = inflated(packed, 65536);
    EXPECT_TRUE(out.ok) << out.err;
    EXPECT_TRUE(out.data == text);
  }
}

}  // namespace
