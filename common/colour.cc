/*
 * Turns a PC console colour into its ANSI form: the low three bits pick the foreground code and
 * bit 3 sets bold, so 12 gives ESC[1;40;31m.
 */
#include "common/colour.h"

namespace {
// PC order blue-green-red differs from ANSI's red-green-blue.
constexpr int foreground_codes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
}  // namespace

int colour_foreground_code(ColourNumber n) { return foreground_codes[(n & 15) % 8]; }

bool colour_is_bright(ColourNumber n) { return (n & 15) >= 8; }

std::string colour_sequence(ColourNumber n) {
  std::string s = "\x1b[";
  s += colour_is_bright(n) ? '1' : '0';
  s += ";40;";
  s += std::to_string(colour_foreground_code(n));
  s += 'm';
  return s;
}
