// Screen, keyboard and message line: direct writes into the 80 x 25 cell array, boxes, blank
// rectangles, cursor, bell, the two ways of reading keys, and the row-25 message panels. Owns
// the console state; every screen of the program draws and reads keys through here.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace console {

using platform::KeyCode;

constexpr std::uint8_t KeepAttributes = 255;
constexpr std::size_t MessageLineWidth = 52;

// A text held back from the screen: the counters a pass shows on every line wait here and are
// written into the cells only when something is about to read or change the screen (a draw,
// any other write, a copy of the screen), so that a line costs no screen writes.
struct HeldText {
  char text[12];
  std::uint8_t length = 0;  // 0: nothing held
  int row = 0;
  int column = 0;
  std::uint8_t colour = 0;
};

struct ConsoleState {
  platform::Screen screen;                 // what video memory would hold
  platform::Terminal* terminal = nullptr;  // where the screen is shown and keys come from
  std::uint8_t ScreenColour = 7;           // colour clearScreen uses
  std::string MessageLine = std::string(MessageLineWidth, ' ');  // the 52-character message
  std::string StatusText;                                        // text the panel writes on row 25
  std::uint8_t PanelColour = 0;                                  // colour of the panel text
  bool ExtraBeeps = false;  // showMessage asks for two more beeps
  KeyCode LastKey = 0;      // key that ended the last panel or poll
  // Batch mode: when set, panels do not draw or wait; the message texts go here instead.
  std::function<void(const std::string&)> messageSink;
  // Batch mode: no one sees the screen, so writes, boxes and blanks store nothing in it (the
  // terminal is still told to present, for the progress line it makes of the counters).
  bool screenless = false;
  HeldText held[2];      // by slot: the pass's line counter, its reference counter
  bool holding = false;  // a slot holds a text
};

extern ConsoleState console;

// Called before every key wait and every message panel: the output channel sets it to write
// out the listing lines it holds, so the file is complete whenever the user is asked anything.
inline void (*beforeKeyWait)() = nullptr;

// A character of a file name that the screen shows as itself rather than as a code-page-437
// glyph: a NUL byte, then the character's code point in three bytes of seven bits each (high
// part first, each with bit 7 set) fill one cell. Only shownName makes such texts; a file name
// never holds a NUL, and the three bytes after it never hold a byte below 128.
constexpr char WideMark = '\0';
constexpr std::size_t WideMarkSize = 4;

// The text of a file name for the screen: when the locale's character set is UTF-8 and the name
// is valid UTF-8 whose every character takes one column of the terminal, each character beyond
// ASCII becomes one marked cell (WideMark); otherwise (names that are no such UTF-8, other
// locales) each byte is one code-page-437 glyph, as it always was.
std::string shownName(std::string_view name);

// The cells a screen text fills (a marked character counts once).
std::size_t cellCount(std::string_view text);

// The first `cells` cells of a screen text (all of it when it is shorter).
std::string_view cellPrefix(std::string_view text, std::size_t cells);

// The first `cells` cells of a screen text, padded with blanks to that many.
std::string cellsPadded(std::string_view text, std::size_t cells);

// Stores each character with the colour from (row, column) on, running on into the next row;
// nothing is stored past row 25, column 80. A marked character (WideMark) fills one cell.
void writeAt(std::string_view text, int row, int column, std::uint8_t colour);
// holdAt when the slot holds nothing or a text of another place or length.
void holdElsewhere(unsigned slot, std::string_view text, int row, int column, std::uint8_t colour);

// writeAt, held back (see HeldText): the text, at most 12 characters, takes the place of what
// `slot` held.
inline void holdAt(unsigned slot, std::string_view text, int row, int column, std::uint8_t colour) {
  HeldText& held = console.held[slot];
  if (held.length == text.size() && held.row == row && held.column == column &&
      held.colour == colour) {
    if (!text.empty()) std::memcpy(held.text, text.data(), text.size());
    console.holding = true;
    return;
  }
  holdElsewhere(slot, text, row, column, colour);
}
// Writes the held texts into the screen; every write and every draw does this first.
void settleScreen();
void drawBox(int top, int left, int bottom, int right, int style, std::uint8_t colour);
void clearBlock(int top, int left, int bottom, int right, std::uint8_t colour);
void clearScreen();
std::uint8_t getScreenColour();
void setScreenColour(std::uint8_t colour);
void moveCursor(int row, int column);
void cursorOn();
void cursorOff();
void beep();

// Discards waiting keys, shows the screen, waits for a key.
KeyCode waitKey();
// A waiting key or 0 at once; lets the terminal redraw now and then while the program works.
KeyCode pollKey();
// Waits for the next key without discarding type-ahead (the pick list and the editor).
KeyCode readKey();

// MessageLine = text, padded or cut to 52 characters.
void setMessageLine(std::string_view text);

// The row-25 panels; the key that ends them is left in LastKey.
void showMessage();
void showPrompt();

// showMessage with `text`, then, when `detail` is not empty, a second panel with the detail (cut
// to the message line). Without a screen (messageSink) the two are one message: the text, ": "
// and the detail, uncut.
void showMessageWithDetail(std::string_view text, std::string_view detail);
void waitToContinue();

// Shows the screen as it stands now (before a long wait outside the console).
void refresh();

}  // namespace console
