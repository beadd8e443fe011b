// The text console of the configuration program: colours, clearing, writes at the cursor and
// keyboard reads, as the DOS console library offers them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/colour.h"

class Console {
 public:
  virtual ~Console() = default;
  // Blanks the whole screen in the current colours; the cursor goes to the top left corner.
  virtual void clear_screen() = 0;
  // Colour 0 to 15 for the characters written afterwards.
  virtual void set_text_colour(ColourNumber colour) = 0;
  // Colour 0 to 7 for the background of the characters written afterwards.
  virtual void set_background_colour(ColourNumber colour) = 0;
  // Writes ready text at the cursor: "\r" returns to the first column, "\n" goes one line down
  // in the same column, character 7 sounds the bell; text wraps at the right edge and the screen
  // scrolls at the bottom. The text is never taken as a format.
  virtual void write(std::string_view text) = 0;
  // One key without echo: its code 0 to 255 (ESC is 27; a cursor or function key comes as two
  // codes, 0 and its DOS scan code). Nothing once the input has ended.
  virtual std::optional<int> read_key() = 0;
  // One line with echo, without its line end. Nothing once the input has ended.
  virtual std::optional<std::string> read_line() = 0;
};
