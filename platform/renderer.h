// Turns the 80 x 25 cell array into the bytes that make a terminal show it. Pure: renderFrame
// compares what the terminal shows now (a TerminalView) with the wanted Screen and returns the
// glyphs and escape sequences for the changed cells only, then records the new state in the
// view. TtyTerminal owns the view and writes each frame with one write().
//
// The bytes assume a terminal in raw mode (LF only moves down), glyphs one column wide and the
// usual deferred wrap after the last column.
#pragma once

#include <string>

#include "platform/screen.h"

namespace platform {

// What the terminal shows, as far as the renderer knows it.
struct TerminalView {
  Cell cells[ScreenRows][ScreenColumns];  // the top-left 80 x 25 cells, by screen row
  bool known = false;  // false: contents unknown, the next frame clears and repaints all
  int attr = -1;       // attribute whose colours are in effect, -1 unknown or default
  // The screen row the terminal does not show (0: none). A terminal of 24 rows leaves out row
  // 24, which no screen of the program ever writes; row 25 is then the terminal's row 24.
  int leftOutRow = 0;
  int row = 0;           // where the terminal cursor stands, in terminal rows: 1..25, 0 unknown
  int column = 0;        // 1..80, 81 after a glyph in column 80 (waiting to wrap), 0 unknown
  int cursorShown = -1;  // 1 shown, 0 hidden, -1 unknown
};

// Marks everything unknown (after a resize, a resume, or anything else drew on the terminal).
void forgetView(TerminalView& view);

// The bytes that change the terminal from `view` to `wanted`: the changed cells as code page
// 437 glyphs in UTF-8 (or the cell's own Unicode character), colours set only where they change
// (the 16 PC colours as ANSI colours, 8..15 as the bright ones, bit 7 of the attribute as a bright
// background), the cheapest cursor moves between them, and at the end the cursor put on wanted's
// cursor cell and shown or hidden. An unknown view is cleared and repainted whole. Empty when
// nothing changed.
std::string renderFrame(TerminalView& view, const Screen& wanted);

// The rows a terminal needs at least: 25, or 24 with row 24 left out (TerminalView).
constexpr int LeastTerminalRows = ScreenRows - 1;
constexpr int LeftOutRow = 24;

// The bytes of the note shown instead of the screen while the terminal is smaller than
// 80 x 24 (`rows` x `columns`): the terminal cleared, the cursor hidden, and centred on it the
// text saying that QUERNAX needs a terminal of at least 80 x 24. Forget the view after it.
std::string renderSizeNote(int rows, int columns);

}  // namespace platform
