#include "platform/console_fake.h"

#include <gtest/gtest.h>

#include <string>

TEST(FakeConsole, CarriageReturnAndLineFeedMoveTheCursorApart) {
  FakeConsole console;
  console.write("ab\ncd\rE");
  EXPECT_EQ(console.row_text(0), "ab");
  EXPECT_EQ(console.row_text(1), "E cd");
  EXPECT_EQ(console.row, 1);
  EXPECT_EQ(console.column, 1);
}

TEST(FakeConsole, BellIsCountedNotShown) {
  FakeConsole console;
  console.write("a\ab\a");
  EXPECT_EQ(console.row_text(0), "ab");
  EXPECT_EQ(console.bells, 2);
}

TEST(FakeConsole, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  FakeConsole console;
  console.write(std::string(80, 'x') + "y");
  EXPECT_EQ(console.row_text(0), std::string(80, 'x'));
  EXPECT_EQ(console.row_text(1), "y");
  console.clear_screen();
  for (int i = 0; i < 25; ++i) console.write("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(console.row_text(0), "line 1");
  EXPECT_EQ(console.row_text(23), "line 24");
  EXPECT_EQ(console.row_text(24), "");
  EXPECT_EQ(console.row, 24);
  EXPECT_EQ(console.column, 0);
}

TEST(FakeConsole, CellsKeepTheColoursTheyWereWrittenIn) {
  FakeConsole console;
  console.set_background_colour(0);
  console.set_text_colour(14);
  console.write("A");
  console.set_text_colour(3);
  console.write("B");
  EXPECT_EQ(console.screen[0][0].text, 14);
  EXPECT_EQ(console.screen[0][1].text, 3);
  EXPECT_EQ(console.screen[0][1].background, 0);
  std::vector<FakeConsole::Write> expected = {{14, 0, "A"}, {3, 0, "B"}};
  EXPECT_EQ(console.writes, expected);
}

TEST(FakeConsole, ClearBlanksTheScreenAndHomesTheCursor) {
  FakeConsole console;
  console.write("text\r\nmore");
  console.clear_screen();
  EXPECT_TRUE(console.screen_lines().empty());
  EXPECT_EQ(console.row, 0);
  EXPECT_EQ(console.column, 0);
  EXPECT_EQ(console.clears, 1);
}

TEST(FakeConsole, QueuedInputIsDeliveredInOrderThenEnds) {
  FakeConsole console;
  console.add_keys("1");
  console.add_line("UNBOX.EXE");
  console.add_key(27);
  EXPECT_EQ(console.read_key(), '1');
  EXPECT_EQ(console.read_line(), "UNBOX.EXE");
  EXPECT_EQ(console.row_text(0), "UNBOX.EXE");  // echoed, then Enter
  EXPECT_EQ(console.row, 1);
  EXPECT_EQ(console.read_key(), 27);
  EXPECT_EQ(console.read_key(), std::nullopt);
  EXPECT_EQ(console.read_line(), std::nullopt);
  EXPECT_FALSE(console.input_mismatch());
  EXPECT_EQ(console.reads.size(), 5u);
}

TEST(FakeConsole, ReadOfTheWrongKindEndsTheInput) {
  FakeConsole console;
  console.add_line("x");
  console.add_key('k');
  EXPECT_EQ(console.read_key(), std::nullopt);
  EXPECT_TRUE(console.input_mismatch());
  EXPECT_EQ(console.read_line(), std::nullopt);
}
