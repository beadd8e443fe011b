// ColourNumber: a console colour 0 to 15 in the PC text-attribute numbering.
#pragma once

#include <string>

using ColourNumber = int;

// The ANSI sequence that selects colour n on a black background: ESC [ bold ; 40 ; fg m.
// Numbers outside 0 to 15 are taken modulo 16.
std::string colour_sequence(ColourNumber n);

// The ANSI foreground code (30 to 37) and bold flag of colour n.
int colour_foreground_code(ColourNumber n);
bool colour_is_bright(ColourNumber n);
