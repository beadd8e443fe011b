#include "configure/menu.h"

#include <optional>
#include <string_view>

#include "configure/dialogs.h"
#include "configure/screen.h"

namespace {

constexpr std::string_view menu_lines[] = {
    "                                                    \r\n",
    "   1.......Install External Unpacker                \r\n",
    "   2.......Install Virus Scanner                    \r\n",
    "   3.......Insert Comment into configuration file   \r\n",
    "   4.......Help!                                    \r\n",
    "   ESC.....Quit                                     \r\n",
    "                                                    \r\n",
};

struct HelpText {
  ColourNumber colour;
  std::string_view text;
};

constexpr HelpText help_texts[] = {
    {12, "Kelvo Configuration Help:\r\n\n"},
    {7, "This program generates and/or modify the configuration file for Kelvo\r\n"},
    {7, "To make Kelvo use this file, enter '-F' as commandline switch. Remember to\r\n"},
    {7, "put the KELVO.CFG file in the same directory as KELVO.EXE...\n\n\r"},
    {15, "Install External Unpacker"},
    {7, "  This option let you install an external\r\n"},
    {7, "unpacking program. This is necessery to use other archive formats than\r\n"},
    {7, "the internaly supported formats (.ZIP .ARC .LZH .PAK .ARJ .ZOO).\r\n"},
    {7, "Also, this makes it possible to use other extensions than the default\r\n"},
    {7, "extensions for each archiver.\r\n"},
    {15, "Install Virus Scanner"},
    {7, "  let you install a Virus scanner, Kelvo will automaticly\r\n"},
    {7, "check all files for virus if this option is used. The use of an installed\r\n"},
    {7, "virus scanner may be suppressed at commandline by entering '-V' AFTER\r\n"},
    {7, "the '-f' switch is entered. Please note that Kelvo has built-in support\r\n"},
    {7, "for McAfee's excellent virus scanner ScanV (SCAN.EXE).\r\n"},
    {15, "Insert Comment "},
    {7,
     "let you insert a comment line into the\r\nKELVO.CFG (configuration) file.\r\n\nHit any "
     "key..."},
};

constexpr int key_esc = 27;

}  // namespace

Flow show_cfg_help(CfgRun& run) {
  Console& console = run.console;
  clear_with_banner(run);
  for (const HelpText& help : help_texts) {
    console.set_text_colour(help.colour);
    console.write(help.text);
  }
  // Any key returns to the menu; it is never taken as a menu choice.
  return wait_for_key(console);
}

int menu_loop(CfgRun& run) {
  Console& console = run.console;
  for (;;) {
    clear_with_banner(run);
    write_texts(console, 15, menu_lines);
    console.set_text_colour(0);
    std::optional<int> key = console.read_key();
    if (!key) return 0;
    Flow flow = Flow::go_on;
    switch (*key) {
      case '1':
        flow = install_external(run);
        break;
      case '2':
        flow = install_scanner(run);
        break;
      case '3':
        flow = insert_comment(run);
        break;
      case '4':
        flow = show_cfg_help(run);
        break;
      default:
        console.write("\a");
        break;
    }
    if (flow == Flow::end_of_input || *key == key_esc) return 0;
  }
}
