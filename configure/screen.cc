#include "configure/screen.h"

namespace {

constexpr std::string_view cfg_banner_name = " Kelvo  ";
constexpr std::string_view cfg_banner_title = "Directory Unpacker Configuration Program v2.0\r\n";
constexpr std::string_view cfg_banner_notice =
    "Copyright (C) the Kelvo authors. Free software.\r\n";

}  // namespace

void write_texts(Console& console, ColourNumber colour, std::span<const std::string_view> texts) {
  console.set_text_colour(colour);
  for (std::string_view text : texts) console.write(text);
}

Flow wait_for_key(Console& console) {
  return console.read_key() ? Flow::go_on : Flow::end_of_input;
}

void clear_with_banner(CfgRun& run) {
  Console& console = run.console;
  console.clear_screen();
  console.set_background_colour(0);
  console.set_text_colour(14);
  console.write(cfg_banner_name);
  console.set_text_colour(3);
  console.write(cfg_banner_title);
  console.write(cfg_banner_notice);
}
