/*
 * Runs menu_loop on scripted keys against a fake console and fake files, then checks what the
 * console recorded. Each read of a key adds a snapshot to reads, so reads[0] is the menu as it
 * stood at the first wait and later entries follow the course of the screens. The list of writes
 * is compared as well, which fixes the colour and the order of every call. A script ends with ESC
 * or simply runs out, which the program sees as the end of the input.
 */
#include "configure/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_fake.h"
#include "platform/fake_platform.h"

namespace {

constexpr int esc = 27;

// The same rows stand in configure/expected_screens.h, which is not included here, so a change to
// the menu text has to be made in both places.
const std::vector<std::string> menu_screen = {
    " Kelvo  Directory Unpacker Configuration Program v2.0",
    "Copyright (C) the Kelvo authors. Free software.",
    "",
    "   1.......Install External Unpacker",
    "   2.......Install Virus Scanner",
    "   3.......Insert Comment into configuration file",
    "   4.......Help!",
    "   ESC.....Quit",
};

const std::vector<std::string> help_screen = {
    " Kelvo  Directory Unpacker Configuration Program v2.0",
    "Copyright (C) the Kelvo authors. Free software.",
    "Kelvo Configuration Help:",
    "",
    "This program generates and/or modify the configuration file for Kelvo",
    "To make Kelvo use this file, enter '-F' as commandline switch. Remember to",
    "put the KELVO.CFG file in the same directory as KELVO.EXE...",
    "",
    "Install External Unpacker  This option let you install an external",
    "unpacking program. This is necessery to use other archive formats than",
    "the internaly supported formats (.ZIP .ARC .LZH .PAK .ARJ .ZOO).",
    "Also, this makes it possible to use other extensions than the default",
    "extensions for each archiver.",
    "Install Virus Scanner  let you install a Virus scanner, Kelvo will automaticly",
    "check all files for virus if this option is used. The use of an installed",
    "virus scanner may be suppressed at commandline by entering '-V' AFTER",
    "the '-f' switch is entered. Please note that Kelvo has built-in support",
    "for McAfee's excellent virus scanner ScanV (SCAN.EXE).",
    "Insert Comment let you insert a comment line into the",
    "KELVO.CFG (configuration) file.",
    "",
    "Hit any key...",
};

// The writes of one menu screen, banner first, each in its colour.
std::vector<FakeConsole::Write> menu_writes() {
  // Each entry gives text colour, background and text. Whole calls are compared, so joining the
  // title and the notice into one write would fail here even though the screen would look the
  // same.
  std::vector<FakeConsole::Write> writes = {
      {14, 0, " Kelvo  "},
      {3, 0, "Directory Unpacker Configuration Program v2.0\r\n"},
      {3, 0, "Copyright (C) the Kelvo authors. Free software.\r\n"},
  };
  for (std::string_view line : {
           "                                                    \r\n",
           "   1.......Install External Unpacker                \r\n",
           "   2.......Install Virus Scanner                    \r\n",
           "   3.......Insert Comment into configuration file   \r\n",
           "   4.......Help!                                    \r\n",
           "   ESC.....Quit                                     \r\n",
           "                                                    \r\n",
       }) {
    writes.push_back({15, 0, std::string(line)});
  }
  return writes;
}

// The bell goes out in colour 0 because menu_loop sets that colour before it waits for the key.
const FakeConsole::Write bell = {0, 0, "\a"};

// Members are initialised in the order they are declared, so both fakes must stand before the run
// that is built from them. Each test gets a new fixture, and with it empty files and no keys.
struct MenuTest : ::testing::Test {
  FakeConsole console;
  FakeDosFiles files;
  CfgRun run{console, files};
};

}  // namespace

TEST_F(MenuTest, EscSoundsTheBellOnceAndEndsWithZero) {
  console.add_key(esc);
  EXPECT_EQ(menu_loop(run), 0);
  EXPECT_EQ(console.bells, 1);
  EXPECT_EQ(console.clears, 1);
  std::vector<FakeConsole::Write> expected = menu_writes();
  expected.push_back(bell);
  EXPECT_EQ(console.writes, expected);
  EXPECT_FALSE(files.exists("KELVO.CFG"));
}

TEST_F(MenuTest, MenuScreenShowsTheBannerAndFiftyTwoColumnLinesInTheirColours) {
  console.add_key(esc);
  menu_loop(run);
  ASSERT_EQ(console.reads.size(), 1u);
  const FakeConsole::Snapshot& shown = console.reads[0];
  EXPECT_EQ(FakeConsole::screen_lines(shown.screen), menu_screen);
  // Two banner lines and seven menu lines each end in a line break, which puts the cursor at the
  // start of row 9.
  EXPECT_EQ(shown.row, 9);
  EXPECT_EQ(shown.column, 0);
  // The banner name is 8 characters long, the title 45, so it ends before column 53, and the
  // notice below is 47.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(shown.screen[0][c].text, 14) << c;
  for (int c = 8; c < 53; ++c) EXPECT_EQ(shown.screen[0][c].text, 3) << c;
  for (int c = 0; c < 47; ++c) EXPECT_EQ(shown.screen[1][c].text, 3) << c;
  // The seven menu lines, the blank first and last among them, are 52 cells of white on black.
  for (int r = 2; r < 9; ++r) {
    for (int c = 0; c < 52; ++c) {
      EXPECT_EQ(shown.screen[r][c].text, 15) << r << "," << c;
      EXPECT_EQ(shown.screen[r][c].background, 0) << r << "," << c;
    }
  }
}

TEST_F(MenuTest, OtherKeysSoundTheBellAndRedrawTheMenu) {
  for (int key :
       std::initializer_list<int>{'0', '5', '9', 'a', 'A', 'q', '\r', '\n', ' ', '!', 0, 72, 255}) {
    // This console and run hide the fixture's, so the counts start from zero for each key. The
    // files are shared, and the one check after the loop therefore covers all the keys.
    FakeConsole console;
    CfgRun run{console, files};
    console.add_key(key);
    console.add_key(esc);
    EXPECT_EQ(menu_loop(run), 0) << key;
    // One bell is for the key under test, the other for the ESC that ends the script.
    EXPECT_EQ(console.bells, 2) << key;
    EXPECT_EQ(console.clears, 2) << key;
    std::vector<FakeConsole::Write> expected = menu_writes();
    expected.push_back(bell);
    for (const FakeConsole::Write& write : menu_writes()) expected.push_back(write);
    expected.push_back(bell);
    EXPECT_EQ(console.writes, expected) << key;
    ASSERT_EQ(console.reads.size(), 2u);
    EXPECT_EQ(FakeConsole::screen_lines(console.reads[1].screen), menu_screen) << key;
  }
  EXPECT_FALSE(files.exists("KELVO.CFG"));
}

TEST_F(MenuTest, HelpScreenHasTwentyTwoLinesAndWaitsBehindHitAnyKey) {
  console.add_key('4');
  console.add_key('x');
  console.add_key(esc);
  EXPECT_EQ(menu_loop(run), 0);
  // The reads are the menu, the help and the menu again, so the help screen is reads[1].
  ASSERT_EQ(console.reads.size(), 3u);
  const FakeConsole::Snapshot& help = console.reads[1];
  EXPECT_EQ(FakeConsole::screen_lines(help.screen), help_screen);
  for (const std::string& line : FakeConsole::screen_lines(help.screen)) {
    // The longest row is the virus scanner heading with the text that follows it, exactly 78
    // characters.
    EXPECT_LE(line.size(), 78u) << line;
  }
  // The last of the 22 rows has index 21, and "Hit any key..." is 14 characters long, so the
  // cursor waits in column 14.
  EXPECT_EQ(help.row, 21);
  EXPECT_EQ(help.column, 14);
  EXPECT_EQ(help.screen[2][0].text, 12);
  EXPECT_EQ(help.screen[4][0].text, 7);
  EXPECT_EQ(help.screen[8][0].text, 15);
  // The pairs of checks from here on sit on both sides of a colour change: column 24 is the last
  // of the heading, column 25 the first of its text.
  EXPECT_EQ(help.screen[8][24].text, 15);
  EXPECT_EQ(help.screen[8][25].text, 7);
  EXPECT_EQ(help.screen[13][20].text, 15);
  EXPECT_EQ(help.screen[13][21].text, 7);
  EXPECT_EQ(help.screen[18][14].text, 15);
  EXPECT_EQ(help.screen[18][15].text, 7);
  EXPECT_EQ(help.screen[21][0].text, 7);
  EXPECT_EQ(FakeConsole::screen_lines(console.reads[2].screen), menu_screen);
  EXPECT_EQ(console.bells, 1);  // the ESC at the menu only
}

TEST_F(MenuTest, KeyThatEndsTheHelpIsNeverAMenuChoice) {
  for (int key : std::initializer_list<int>{esc, '1', '2', '3', '4'}) {
    FakeConsole console;
    CfgRun run{console, files};
    console.add_key('4');
    console.add_key(key);
    console.add_key(esc);
    EXPECT_EQ(menu_loop(run), 0) << key;
    EXPECT_EQ(console.clears, 3) << key;  // menu, help, menu
    EXPECT_EQ(console.bells, 1) << key;
    // All three keys must be used up. Had ESC in the help ended the program, the last key would
    // still be waiting.
    EXPECT_EQ(console.input_left(), 0u) << key;
    ASSERT_EQ(console.reads.size(), 3u) << key;
    EXPECT_EQ(FakeConsole::screen_lines(console.reads[2].screen), menu_screen) << key;
  }
  EXPECT_FALSE(files.exists("KELVO.CFG"));
}

TEST_F(MenuTest, EndOfInputEndsTheProgramWithZero) {
  // No key is queued, so the loop returns at its first read, before any bell.
  EXPECT_EQ(menu_loop(run), 0);
  EXPECT_EQ(console.bells, 0);

  FakeConsole at_help;
  CfgRun help_run{at_help, files};
  at_help.add_key('4');
  EXPECT_EQ(menu_loop(help_run), 0);
  EXPECT_EQ(at_help.clears, 2);
  // The second read finds no key but is still recorded. Two clears, menu and help, show that the
  // menu is not drawn again once the input has ended.
  EXPECT_EQ(at_help.reads.size(), 2u);
}
