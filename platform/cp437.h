// Code page 437, the character set of the screen cells: the UTF-8 glyph that shows each of the
// 256 codes on a Unicode terminal, and the way back from a typed Unicode character to its code.
// Fixed tables, no state; the renderer and the key decoder call it.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The UTF-8 bytes of the glyph shown for `code`. Every code has a printable glyph, the control
// codes 1..31 and 127 included (so a cell can never send a control code to the terminal);
// code 0 shows as a blank.
std::string_view cp437Glyph(std::uint8_t code);

// The code whose glyph is the Unicode character `codePoint`: 32..126 for printable ASCII,
// 128..255 for the letters, symbols and line-drawing characters of the upper half, -1 for any
// other character. The glyphs of the control codes are not mapped back: typing a heart must not
// give the key code of Ctrl-C.
int cp437FromUnicode(char32_t codePoint);

}  // namespace platform
