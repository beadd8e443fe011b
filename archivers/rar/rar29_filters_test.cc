// RAR 3's standard filters on blocks worked out by hand, and how programs are told apart.
#include "archivers/rar/rar29_filters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> run(Rar3Filter filter, std::vector<uint8_t> block, uint32_t file_offset,
                         std::array<uint32_t, 7> regs = {}) {
  std::vector<uint8_t> scratch;
  regs[4] = static_cast<uint32_t>(block.size());
  run_rar3_filter(filter, regs, file_offset, &block, &scratch);
  return block;
}

TEST(Rar3FiltersTest, CallsAndJumpsBackToRelative) {
  // At file offset 0x10: a call to 0x100 (relative to the byte after the E8, at 0x12); one to
  // -0x10, which the packer made 16 MB less; one to 16 MB, which no call in the file can
  // reach and stays; a jump; and a call in the last four bytes, which is left.
  const std::vector<uint8_t> in = {0x90, 0xe8, 0x00, 0x01, 0x00, 0x00, 0xe8, 0xf0, 0xff,
                                   0xff, 0xff, 0xe8, 0x00, 0x00, 0x00, 0x01, 0xe9, 0x00,
                                   0x02, 0x00, 0x00, 0x90, 0xe8, 0x00, 0x01, 0x00};
  std::vector<uint8_t> calls = in;
  calls[2] = 0xee;  // 0x100 - 0x12
  calls[3] = 0x00;
  calls[7] = 0xf0;  // -0x10 + 16 MB
  calls[10] = 0x00;
  EXPECT_EQ(run(Rar3Filter::e8, in, 0x10), calls);
  std::vector<uint8_t> jumps = calls;
  jumps[17] = 0xdf;  // 0x200 - 0x21
  jumps[18] = 0x01;
  EXPECT_EQ(run(Rar3Filter::e8e9, in, 0x10), jumps);
  // A negative address that stays before the file's start is left.
  const std::vector<uint8_t> before = {0xe8, 0x00, 0xff, 0xff, 0xff, 0x90};
  EXPECT_EQ(run(Rar3Filter::e8, before, 0x10), before);
}

TEST(Rar3FiltersTest, DeltaInterleavesItsChannels) {
  // Two channels of three bytes each, each byte stored as the one before less it.
  EXPECT_EQ(run(Rar3Filter::delta, {1, 2, 3, 0xff, 1, 1}, 0, {2}),
            (std::vector<uint8_t>{0xff, 0x01, 0xfd, 0x00, 0xfa, 0xff}));
  // Parameters a filter cannot take leave the block as it is.
  EXPECT_EQ(run(Rar3Filter::delta, {1, 2, 3}, 0, {0}), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(run(Rar3Filter::rgb, {1, 2, 3}, 0, {6, 3}), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(run(Rar3Filter::audio, {1, 2, 3}, 0, {0}), (std::vector<uint8_t>{1, 2, 3}));
  std::vector<uint8_t> big(kRar3FilterMemory / 2 + 1, 7);
  EXPECT_EQ(run(Rar3Filter::delta, big, 0, {1}), big);
}

TEST(Rar3FiltersTest, OnlyTheStandardProgramsAreKnown) {
  // A program's first byte is the exclusive or of the others.
  std::vector<uint8_t> code(53, 0);
  EXPECT_FALSE(rar3_standard_filter(code.data(), code.size()));
  EXPECT_FALSE(rar3_standard_filter(code.data(), 0));
  EXPECT_EQ(rar3_filter_name(reinterpret_cast<const uint8_t*>("123456789"), 9),
            "a filter program of 9 bytes with CRC-32 CBF43926");
}

}  // namespace
