// The text screen as an 80 x 25 array of cells (a character byte in code page 437, or a Unicode
// character of a file name, and a PC attribute byte), plus the cursor. The console writes it
// exactly as video memory would be written; a Terminal shows it. No I/O here.
#pragma once

#include <cstdint>

namespace platform {

constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  // Not 0: the cell shows this Unicode character instead of the glyph of ch (a character of a
  // file name shown in a UTF-8 locale).
  char32_t glyph = 0;
  bool operator==(const Cell&) const = default;
};

struct Screen {
  Cell cells[ScreenRows][ScreenColumns];  // [row - 1][column - 1]
  int cursorRow = 1;                      // 1..25
  int cursorColumn = 1;                   // 1..80
  bool cursorVisible = true;
};

}  // namespace platform
