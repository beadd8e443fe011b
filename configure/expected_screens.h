// The screens kelvocfg shows, line by line with trailing blanks dropped, as its tests expect
// them on the fake console and in a real terminal.
#pragma once

#include <string>
#include <vector>

// The first menu line is blank and stays as the empty third entry because text follows it. The
// equally blank last menu line has nothing below it, so it leaves no entry here.
inline const std::vector<std::string> menu_screen = {
    " Kelvo  Directory Unpacker Configuration Program v2.0",
    "Copyright (C) the Kelvo authors. Free software.",
    "",
    "   1.......Install External Unpacker",
    "   2.......Install Virus Scanner",
    "   3.......Insert Comment into configuration file",
    "   4.......Help!",
    "   ESC.....Quit",
};

// Rows are counted as the screen shows them, not as the program writes them: a heading and the
// text after it are separate writes but share one entry, as in "Install External Unpacker  This
// option...". The wording must match help_texts in menu.cc letter for letter, spelling included,
// while colours are not held here and need checks of their own.
inline const std::vector<std::string> help_screen = {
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
