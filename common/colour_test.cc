/*
 * Compares the sequence of each colour from 0 to 15 with a written-out table, bold from 8 on, and
 * prints the number that differs.
 */
#include "common/colour.h"

#include <gtest/gtest.h>

TEST(ColourSequence, EveryNumberGivesItsSequence) {
  const char* expected[16] = {
      "\x1b[0;40;30m", "\x1b[0;40;34m", "\x1b[0;40;32m", "\x1b[0;40;36m",
      "\x1b[0;40;31m", "\x1b[0;40;35m", "\x1b[0;40;33m", "\x1b[0;40;37m",
      "\x1b[1;40;30m", "\x1b[1;40;34m", "\x1b[1;40;32m", "\x1b[1;40;36m",
      "\x1b[1;40;31m", "\x1b[1;40;35m", "\x1b[1;40;33m", "\x1b[1;40;37m",
  };
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(colour_sequence(n), expected[n]) << n;
  }
}
