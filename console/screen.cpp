/*
 * Draws into an in-memory array of 80 x 25 cells and passes it to the terminal when keys are read
 * or a refresh is asked for. Writes, boxes and blanks change only the cells; present hands them
 * over. Counter texts may wait in console.held, so the drawing calls settle them first to keep
 * writes in their order. The message panels sit on top: they write row 25, wait for a key and
 * blank the row, or pass the text to messageSink and go on at once.
 */
#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "platform/ending_signal.h"
#include "platform/locale.h"
#include "state/end_run.h"
#include "state/settings.h"

namespace console {

ConsoleState console;

namespace {

// Turns 1-based screen positions into 0-based indexes without a range check; storeCell calls
// inside first.
platform::Cell* cellAt(int row, int column) {
  return &console.screen.cells[row - 1][column - 1];
}

bool inside(int row, int column) {
  return row >= 1 && row <= platform::ScreenRows && column >= 1 &&
         column <= platform::ScreenColumns;
}

// A position off the screen is dropped, so a box or block that is partly outside is clipped. The
// glyph is zeroed so that a file-name character shown there earlier does not stay with the new
// one.
void storeCell(int row, int column, std::uint8_t ch, std::uint8_t colour, bool keepAttr) {
  if (!inside(row, column)) return;
  platform::Cell* cell = cellAt(row, column);
  cell->ch = ch;
  cell->glyph = 0;
  if (!keepAttr) cell->attr = colour;
}

void present(bool now) {
  if (!console.terminal) return;
  // Held texts are settled only when the terminal is going to draw; otherwise they stay held and
  // the poll costs no cell writes.
  if (console.holding && console.terminal->drawsNow(now)) settleScreen();
  console.terminal->present(console.screen, now);
}

}  // namespace

namespace {

// The code points of a text that is valid UTF-8 (no overlong forms, no surrogates); false for
// any other text.
bool decodeUtf8(std::string_view text, std::u32string& characters) {
  characters.clear();
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3, c = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F;
    } else if (lead >= 0x80) {
      return false;
    }
    // A name that ends inside a character fails here, before the loop below could read past its
    // end.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Indexed by length, the smallest code point that needs that many bytes. E0 82 A2 would give
    // 0xA2, below 0x800, and is refused as overlong.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    characters.push_back(c);
    i += length;
  }
  return true;
}

}  // namespace

// One unsuitable character sends the whole name back as plain bytes; the two forms are not mixed
// within a name.
std::string shownName(std::string_view name) {
  if (!platform::localeIsUtf8()) return std::string(name);
  std::u32string characters;
  if (!decodeUtf8(name, characters)) return std::string(name);
  std::string shown;
  for (char32_t c : characters) {
    if (!platform::oneColumnWide(c)) return std::string(name);
    if (c < 0x80) {
      shown += static_cast<char>(c);
      continue;
    }
    // Three groups of seven bits hold 21 bits, enough for 0x10FFFF. U+00E9 becomes 00 80 81 E9:
    // high part 0, middle part 1, low part 0x69, each with bit 7 set.
    shown += WideMark;
    shown += static_cast<char>(0x80 | ((c >> 14) & 0x7F));
    shown += static_cast<char>(0x80 | ((c >> 7) & 0x7F));
    shown += static_cast<char>(0x80 | (c & 0x7F));
  }
  return shown;
}

// Steps by whole cells, so the cut does not split a marked character. A mark with fewer than four
// bytes left counts as one ordinary cell. The result points into the caller's text.
std::string_view cellPrefix(std::string_view text, std::size_t cells) {
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < cells && i < text.size(); ++taken)
    i += text[i] == WideMark && text.size() - i >= WideMarkSize ? WideMarkSize : 1;
  return text.substr(0, i);
}

// Must step exactly as cellPrefix does: cellsPadded subtracts this count from `cells`, and a
// larger count would wrap the unsigned result.
std::size_t cellCount(std::string_view text) {
  std::size_t cells = 0;
  for (std::size_t i = 0; i < text.size(); ++cells)
    i += text[i] == WideMark && text.size() - i >= WideMarkSize ? WideMarkSize : 1;
  return cells;
}

std::string cellsPadded(std::string_view text, std::size_t cells) {
  std::string padded(cellPrefix(text, cells));
  padded.append(cells - cellCount(padded), ' ');
  return padded;
}

void holdElsewhere(unsigned slot, std::string_view text, int row, int column, std::uint8_t colour) {
  HeldText& held = console.held[slot];
  // An empty text leaves the slot empty, and a text beyond the slot's 12 bytes is cut.
  const std::size_t length = std::min(text.size(), sizeof held.text);
  // A text held for another place goes to the screen first, as it would have.
  if (held.length != 0 &&
      (held.row != row || held.column != column || held.colour != colour || held.length != length))
    settleScreen();
  if (length != 0) std::memcpy(held.text, text.data(), length);
  held.length = static_cast<std::uint8_t>(length);
  held.row = row;
  held.column = column;
  held.colour = colour;
  if (length != 0) console.holding = true;
}

void settleScreen() {
  if (!console.holding) return;
  // Cleared before the loop because writeAt settles while the flag is set; left on, the two would
  // call each other without end.
  console.holding = false;
  for (HeldText& held : console.held) {
    if (held.length == 0) continue;
    writeAt(std::string_view(held.text, held.length), held.row, held.column, held.colour);
    held.length = 0;
  }
}

void writeAt(std::string_view text, int row, int column, std::uint8_t colour) {
  if (console.screenless) return;
  if (console.holding) settleScreen();
  if (row < 1 || column < 1) return;
  // Text that runs past column 80 goes on at the start of the next row; past row 25, column 80
  // it is cut.
  long r = row - 1, c = column - 1;
  // A start column beyond 80 is carried into later rows: row 3, column 85 becomes row 4, column 5.
  r += c / platform::ScreenColumns;
  c %= platform::ScreenColumns;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (r >= platform::ScreenRows) break;
    platform::Cell& cell = console.screen.cells[r][c];
    cell.ch = static_cast<unsigned char>(text[i]);
    cell.glyph = 0;
    cell.attr = colour;
    // Reverses the packing of shownName: the seven low bits of three bytes are joined into the
    // code point, while ch keeps the 0 of the mark. The loop's own step then passes the fourth
    // byte.
    if (text[i] == WideMark && text.size() - i >= WideMarkSize) {
      for (std::size_t k = 1; k < WideMarkSize; ++k)
        cell.glyph = (cell.glyph << 7) | (static_cast<unsigned char>(text[i + k]) & 0x7F);
      i += WideMarkSize - 1;
    }
    if (++c == platform::ScreenColumns) {
      c = 0;
      ++r;
    }
  }
}

void drawBox(int top, int left, int bottom, int right, int style, std::uint8_t colour) {
  if (console.screenless) return;
  std::uint8_t h, v, tl, tr, bl, br;
  // Style 3 joins the horizontals of style 2 to the verticals of style 1, and style 4 does the
  // opposite. Any other style is itself the character for the whole frame. The inside of the box
  // is left untouched.
  switch (style) {
    case 1:
      h = 0xC4, v = 0xB3, tl = 0xDA, tr = 0xBF, bl = 0xC0, br = 0xD9;
      break;
    case 2:
      h = 0xCD, v = 0xBA, tl = 0xC9, tr = 0xBB, bl = 0xC8, br = 0xBC;
      break;
    case 3:
      h = 0xCD, v = 0xB3, tl = 0xD5, tr = 0xB8, bl = 0xD4, br = 0xBE;
      break;
    case 4:
      h = 0xC4, v = 0xBA, tl = 0xD6, tr = 0xB7, bl = 0xD3, br = 0xBD;
      break;
    default:
      h = v = tl = tr = bl = br = static_cast<std::uint8_t>(style);
      break;
  }
  if (console.holding) settleScreen();
  const bool keep = colour == KeepAttributes;
  storeCell(top, left, tl, colour, keep);
  for (int c = left + 1; c < right; ++c) storeCell(top, c, h, colour, keep);
  storeCell(top, right, tr, colour, keep);
  for (int r = top + 1; r < bottom; ++r) {
    storeCell(r, left, v, colour, keep);
    storeCell(r, right, v, colour, keep);
  }
  storeCell(bottom, left, bl, colour, keep);
  for (int c = left + 1; c < right; ++c) storeCell(bottom, c, h, colour, keep);
  storeCell(bottom, right, br, colour, keep);
}

void clearBlock(int top, int left, int bottom, int right, std::uint8_t colour) {
  if (console.screenless) return;
  if (console.holding) settleScreen();
  // Colour 255 is reserved to mean that cells keep their colours, so it cannot be used as a colour
  // here or in drawBox.
  const bool keep = colour == KeepAttributes;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) storeCell(r, c, ' ', colour, keep);
}

void clearScreen() {
  clearBlock(1, 1, platform::ScreenRows, platform::ScreenColumns, console.ScreenColour);
  moveCursor(1, 1);
}

std::uint8_t getScreenColour() {
  return console.ScreenColour;
}
void setScreenColour(std::uint8_t colour) {
  console.ScreenColour = colour;
}

void moveCursor(int row, int column) {
  if (!inside(row, column)) return;
  console.screen.cursorRow = row;
  console.screen.cursorColumn = column;
}

void cursorOn() {
  console.screen.cursorVisible = true;
}
void cursorOff() {
  console.screen.cursorVisible = false;
}

void beep() {
  if (console.terminal) console.terminal->beep();
}

KeyCode waitKey() {
  if (beforeKeyWait) beforeKeyWait();
  // With no terminal there is nobody to answer, so the caller gets Esc at once instead of
  // blocking.
  if (!console.terminal) return state::Settings::EscKey;
  // Discarding comes before the draw, so a key typed earlier cannot answer a question not yet
  // shown.
  console.terminal->discardTypeAhead();
  present(true);
  return console.terminal->readKey();
}

KeyCode readKey() {
  if (beforeKeyWait) beforeKeyWait();
  if (!console.terminal) return state::Settings::EscKey;
  present(true);
  return console.terminal->readKey();
}

KeyCode pollKey() {
  // A batch run that got an ending signal stops here, between two lines of the pass.
  if (platform::endingSignal() != 0) state::endRun();
  if (!console.terminal) return 0;
  // Returns before present, so quiet polls draw nothing and leave held counters waiting.
  if (console.terminal->quietPolls) return platform::Key::None;
  present(false);
  return console.terminal->pollKey();
}

void refresh() {
  present(true);
}

void setMessageLine(std::string_view text) {
  std::string line(text.substr(0, MessageLineWidth));
  line.resize(MessageLineWidth, ' ');
  console.MessageLine = line;
}

namespace {

// The panel from step 3 on (showMessage and showPrompt) or from step 4 (waitToContinue).
void panel(bool withText) {
  const state::Settings& s = state::settings;
  if (beforeKeyWait) beforeKeyWait();
  // Nothing waits on this path. ExtraBeeps is cleared so it does not carry over to a later panel,
  // and LastKey becomes Enter as if the user had confirmed.
  if (console.messageSink) {
    if (withText) console.messageSink(console.StatusText);
    console.ExtraBeeps = false;
    console.LastKey = platform::Key::Enter;
    return;
  }
  if (withText) writeAt(console.StatusText, 25, 1, console.PanelColour);
  beep();
  // A 52-character message ends at column 52, so it stays clear of this text at 55 to 63 and the
  // next from 64.
  writeAt(" [ENTER] ", 25, 55, s.ReverseColour);
  writeAt(" to Continue ...", 25, 64, s.HighlightColour);
  // Two more bells make three in all; the flag serves one panel only.
  if (console.ExtraBeeps) {
    console.ExtraBeeps = false;
    beep();
    beep();
  }
  console.LastKey = waitKey();
  clearBlock(25, 1, 25, 80, s.NormalColour);
}

}  // namespace

void showMessage() {
  console.PanelColour = state::settings.AlertColour;
  console.ExtraBeeps = true;
  console.StatusText = console.MessageLine;
  panel(true);
}

void showMessageWithDetail(std::string_view text, std::string_view detail) {
  // Bypasses setMessageLine, which would cut the text to 52 characters; MessageLine and StatusText
  // keep their former contents.
  if (console.messageSink) {
    std::string message(text);
    if (!detail.empty()) message.append(": ").append(detail);
    console.PanelColour = state::settings.AlertColour;
    if (beforeKeyWait) beforeKeyWait();
    console.messageSink(message);
    console.ExtraBeeps = false;
    console.LastKey = platform::Key::Enter;
    return;
  }
  setMessageLine(text);
  showMessage();
  if (detail.empty()) return;
  setMessageLine(detail);
  showMessage();
}

// Shows StatusText as it stands, not MessageLine, so the caller must set it first; after
// showMessage it still holds that message.
void showPrompt() {
  console.PanelColour = state::settings.PromptColour;
  panel(true);
}

// Leaves the start of row 25 as already drawn, adds the Enter hint and blanks the whole row after
// the key. A messageSink receives nothing.
void waitToContinue() {
  panel(false);
}

}  // namespace console
