// Direct screen writes, boxes, blank rectangles, key reading and the row-25 message panels,
// checked on the cell array with a scripted terminal.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/locale.h"
#include "platform/scripted_terminal.h"
#include "state/settings.h"

namespace {

namespace Key = platform::Key;
using platform::Cell;
using platform::Screen;

// Every cell starts as '.' with an attribute of its own, so a kept or overwritten attribute
// shows.
Cell initialCell(int row, int column) {
  // The attribute runs from 4 at (1, 1) to 155 at (25, 80), so it fits a byte, and neighbours in a
  // row or column always differ. Cell (8, 6), for example, starts with 30.
  return {'.', static_cast<std::uint8_t>(row * 3 + column)};
}

// Gives both the screen a test starts from and the base of its expected screen, so a cell that
// neither side touches compares equal.
Screen initialScreen() {
  Screen s;
  // Rows and columns count from 1 in these tests as in the console calls, while the array counts
  // from 0, hence the -1 on each index.
  for (int r = 1; r <= platform::ScreenRows; ++r)
    for (int c = 1; c <= platform::ScreenColumns; ++c) s.cells[r - 1][c - 1] = initialCell(r, c);
  return s;
}

// Takes 1-based positions and does no range check, so callers must stay within 25 rows and 80
// columns.
void put(Screen& s, int row, int column, std::uint8_t ch, std::uint8_t attr) {
  s.cells[row - 1][column - 1] = {ch, attr};
}
// Leaves the attribute alone, which is what the cases drawn or cleared with attribute 255 expect.
void putChar(Screen& s, int row, int column, std::uint8_t ch) {
  s.cells[row - 1][column - 1].ch = ch;
}
// Does not wrap at column 80. An expectation that runs into the next row needs a second call for
// that row.
void putText(Screen& s, int row, int column, const std::string& text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i)
    put(s, row, column + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), attr);
}

// Names the first cell where `got` differs from `want`.
void expectCells(const Screen& want, const Screen& got, const std::string& name) {
  for (int r = 1; r <= platform::ScreenRows; ++r)
    for (int c = 1; c <= platform::ScreenColumns; ++c) {
      const Cell& w = want.cells[r - 1][c - 1];
      const Cell& g = got.cells[r - 1][c - 1];
      if (!(w == g)) {
        // The codes are cast to int because a stream would print a std::uint8_t as a character.
        // ADD_FAILURE does not end the test, so a table loop goes on to its next case.
        ADD_FAILURE() << name << ": cell (" << r << ", " << c << ") holds " << int(g.ch) << "/"
                      << int(g.attr) << ", expected " << int(w.ch) << "/" << int(w.attr);
        // Stopping here gives one message per comparison; a shifted text or box would otherwise
        // report a long run of cells.
        return;
      }
    }
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  // The global state points at this fixture's terminal, so it is replaced before that member is
  // destroyed.
  void TearDown() override { console::console = console::ConsoleState{}; }

  // Table tests call this again for each case. The fresh ConsoleState must come before the
  // terminal pointer and the cells are set, or it would wipe both.
  void reset() {
    state::settings = state::Settings{};
    // Has to follow the fresh settings, since the panel tests expect the colours of this scheme as
    // numbers: 64, 48, 27 and 19.
    state::useColourScheme(state::settings);
    // Replacing the whole terminal also drops the previous onRead callback, which may refer to
    // local variables of a loop pass that has ended.
    terminal = platform::ScriptedTerminal{};
    console::console = console::ConsoleState{};
    console::console.terminal = &terminal;
    console::console.screen = initialScreen();
  }

  platform::ScriptedTerminal terminal;
};

// The draw function works on the global console, while expect edits a separate copy of the initial
// screen. Any cell that expect does not mention must therefore come through unchanged.
struct DrawCase {
  const char* name;
  std::function<void()> draw;
  std::function<void(Screen&)> expect;  // the changes to the initial screen, by hand
};

// The frame of a box from (8, 6) to (14, 74): 67 horizontals on rows 8 and 14 (columns 7 to
// 73), verticals at columns 6 and 74 of rows 9 to 13.
void bigFrame(Screen& s, std::uint8_t h, std::uint8_t v, std::uint8_t tl, std::uint8_t tr,
              std::uint8_t bl, std::uint8_t br, std::uint8_t attr) {
  // The inside of the box is left out on purpose: it must keep its dots and its own attributes.
  put(s, 8, 6, tl, attr);
  put(s, 8, 74, tr, attr);
  put(s, 14, 6, bl, attr);
  put(s, 14, 74, br, attr);
  for (int c = 7; c <= 73; ++c) {
    put(s, 8, c, h, attr);
    put(s, 14, c, h, attr);
  }
  for (int r = 9; r <= 13; ++r) {
    put(s, r, 6, v, attr);
    put(s, r, 74, v, attr);
  }
}

const DrawCase DrawCases[] = {
    {"WriteAtRunsFromColumn80IntoNextRow", [] { console::writeAt("ABCDE", 1, 78, 0x1B); },
     [](Screen& s) {
       // Columns 78, 79 and 80 take three of the five characters, and the other two go on at
       // column 1 of row 2.
       putText(s, 1, 78, "ABC", 0x1B);
       putText(s, 2, 1, "DE", 0x1B);
     }},
    {"WriteAtEmptyTextChangesNothing", [] { console::writeAt("", 5, 5, 0x1B); }, [](Screen&) {}},
    {"WriteAtCutAfterRow25Column80", [] { console::writeAt("VWXYZ", 25, 78, 0x1B); },
     [](Screen& s) { putText(s, 25, 78, "VWX", 0x1B); }},
    // Held texts go into the cells just before the next write or draw, not at once.
    {"HeldTextWaitsForTheNextWrite", [] { console::holdAt(0, "  12", 19, 31, 0x13); },
     [](Screen&) {}},
    {"HeldTextGoesInBeforeAWrite",
     [] {
       console::holdAt(0, "  12", 19, 31, 0x13);
       console::writeAt("Z", 1, 1, 0x1B);
     },
     [](Screen& s) {
       putText(s, 19, 31, "  12", 0x13);
       put(s, 1, 1, 'Z', 0x1B);
     }},
    {"ClearAfterHeldTextBlanksWhatItCovers",
     [] {
       console::holdAt(1, "  345", 20, 30, 0x13);
       console::clearBlock(20, 30, 20, 32, 0x07);
     },
     [](Screen& s) {
       // The held text covers columns 30 to 34, with the 3 at column 32. Clearing 30 to 32 leaves
       // 45 from column 33 on; had the text gone in after the clearing, all five cells would show
       // it.
       putText(s, 20, 30, "   ", 0x07);
       putText(s, 20, 33, "45", 0x13);
     }},
    {"BoxAfterHeldTextDrawsOverIt",
     [] {
       console::holdAt(0, "AB", 1, 1, 0x13);
       console::drawBox(1, 2, 2, 3, 42, 0x1B);
     },
     [](Screen& s) {
       // The held B at (1, 2) is overwritten by the corner of the box, so only the A survives. A
       // box of two rows and two columns consists of its corners alone.
       put(s, 1, 1, 'A', 0x13);
       put(s, 1, 2, '*', 0x1B);
       put(s, 1, 3, '*', 0x1B);
       put(s, 2, 2, '*', 0x1B);
       put(s, 2, 3, '*', 0x1B);
     }},
    {"LaterHeldTextInTheSamePlaceReplacesTheEarlier",
     [] {
       console::holdAt(1, "   41", 20, 30, 0x13);
       console::holdAt(1, "   42", 20, 30, 0x13);
       console::settleScreen();
     },
     [](Screen& s) { putText(s, 20, 30, "   42", 0x13); }},
    {"HeldTextForAnotherPlaceGoesInFirst",
     [] {
       // Both calls use number 0 but different columns. The second pushes the first text into the
       // cells and stays held itself, so column 46 is still unchanged when the screens are
       // compared.
       console::holdAt(0, "  14", 19, 31, 0x13);
       console::holdAt(0, "  15", 19, 46, 0x13);
     },
     [](Screen& s) { putText(s, 19, 31, "  14", 0x13); }},
    {"DrawBoxStyle1", [] { console::drawBox(8, 6, 14, 74, 1, 0x1B); },
     [](Screen& s) { bigFrame(s, 0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0x1B); }},
    {"DrawBoxStyle42DrawsAsterisks", [] { console::drawBox(8, 6, 14, 74, 42, 0x1B); },
     [](Screen& s) { bigFrame(s, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x1B); }},
    {"DrawBoxStyle2KeepAttributes", [] { console::drawBox(1, 1, 3, 4, 2, 255); },
     [](Screen& s) {
       // Attribute 255 keeps the attribute of each cell, so only characters are set here. The dots
       // in the middle row equal the initial character and change nothing.
       const std::uint8_t rows[3][4] = {
           {0xC9, 0xCD, 0xCD, 0xBB}, {0xBA, '.', '.', 0xBA}, {0xC8, 0xCD, 0xCD, 0xBC}};
       for (int r = 1; r <= 3; ++r)
         for (int c = 1; c <= 4; ++c) putChar(s, r, c, rows[r - 1][c - 1]);
     }},
    {"DrawBoxStyle3", [] { console::drawBox(20, 1, 22, 3, 3, 0x1B); },
     [](Screen& s) {
       // The middle cell is skipped below because put would give it attribute 0x1B, whereas the
       // box must leave its inside alone.
       const std::uint8_t rows[3][3] = {{0xD5, 0xCD, 0xB8}, {0xB3, '.', 0xB3}, {0xD4, 0xCD, 0xBE}};
       for (int r = 0; r < 3; ++r)
         for (int c = 0; c < 3; ++c)
           if (r != 1 || c != 1) put(s, 20 + r, 1 + c, rows[r][c], 0x1B);
     }},
    {"DrawBoxStyle4", [] { console::drawBox(23, 78, 25, 80, 4, 0x1B); },
     [](Screen& s) {
       // This box ends at (25, 80), the last cell of the screen.
       const std::uint8_t rows[3][3] = {{0xD6, 0xC4, 0xB7}, {0xBA, '.', 0xBA}, {0xD3, 0xC4, 0xBD}};
       for (int r = 0; r < 3; ++r)
         for (int c = 0; c < 3; ++c)
           if (r != 1 || c != 1) put(s, 23 + r, 78 + c, rows[r][c], 0x1B);
     }},
    {"ClearBlockRow25InColour13h", [] { console::clearBlock(25, 1, 25, 80, 0x13); },
     [](Screen& s) { putText(s, 25, 1, std::string(80, ' '), 0x13); }},
    {"ClearBlockKeepAttributes", [] { console::clearBlock(24, 3, 25, 80, 255); },
     [](Screen& s) {
       // Columns 1 and 2 of both rows lie outside the block and keep their dots.
       for (int r = 24; r <= 25; ++r)
         for (int c = 3; c <= 80; ++c) putChar(s, r, c, ' ');
     }},
};

TEST_F(ScreenTest, DrawingOperations) {
  for (const DrawCase& dc : DrawCases) {
    // The cases rely on this to drop held texts too: one case ends with a text still held for (19,
    // 46), which the next draw would otherwise put on the screen.
    reset();
    dc.draw();
    Screen want = initialScreen();
    dc.expect(want);
    expectCells(want, console::console.screen, dc.name);
  }
}

TEST_F(ScreenTest, CursorOffThenOnShowsTheCursorWhereItWas) {
  console::moveCursor(10, 37);
  console::cursorOff();
  EXPECT_FALSE(console::console.screen.cursorVisible);
  console::cursorOn();
  EXPECT_TRUE(console::console.screen.cursorVisible);
  EXPECT_EQ(console::console.screen.cursorRow, 10);
  EXPECT_EQ(console::console.screen.cursorColumn, 37);
}

TEST_F(ScreenTest, MessageLineIsCutOrPaddedTo52) {
  const std::string sixty = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";
  // Guards the literal: the cut below only means something if the text is longer than 52.
  ASSERT_EQ(sixty.size(), 60u);
  console::setMessageLine(sixty);
  EXPECT_EQ(console::console.MessageLine, sixty.substr(0, 52));
  console::setMessageLine("Ten chars!");
  EXPECT_EQ(console::console.MessageLine, "Ten chars!" + std::string(42, ' '));
}

TEST_F(ScreenTest, ShowMessagePanel) {
  const struct {
    const char* name;
    std::string message;
    std::string shown;  // columns 1 to 52
  } cases[] = {
      {"TenCharacters", "No files!!", "No files!!" + std::string(42, ' ')},
      {"SixtyCharacters", std::string(50, 'm') + "0123456789", std::string(50, 'm') + "01"},
  };
  for (const auto& mc : cases) {
    reset();
    // Typed while the program was busy: the panel must not take these.
    terminal.pushTypeAhead('x');
    terminal.pushTypeAhead(Key::Enter);
    terminal.push(Key::Up);
    Screen atWait;
    // Stays at -1 if no key is ever read, so a panel that does not wait fails the beep check.
    int beepsAtWait = -1;
    // The panel has to be copied during the read, because showMessage blanks row 25 before it
    // returns.
    terminal.onRead = [&](const Screen& shown) {
      atWait = shown;
      beepsAtWait = terminal.beeps;
    };
    console::setMessageLine(mc.message);
    console::showMessage();

    Screen want = initialScreen();
    putText(want, 25, 1, mc.shown, 64);             // AlertColour
    // Nine characters fill columns 55 to 63 and the next text's sixteen fill 64 to 79, which
    // leaves column 80 alone.
    putText(want, 25, 55, " [ENTER] ", 48);         // ReverseColour
    putText(want, 25, 64, " to Continue ...", 27);  // HighlightColour
    expectCells(want, atWait, mc.name);             // columns 53, 54, 80 as they were
    EXPECT_EQ(beepsAtWait, 3) << mc.name;
    // This is the code of Up, the key that came during the wait; x or Enter here would mean that
    // type-ahead was taken.
    EXPECT_EQ(console::console.LastKey, -72) << mc.name;
    EXPECT_FALSE(console::console.ExtraBeeps) << mc.name;
    // The same count as at the wait, so no beep follows the key.
    EXPECT_EQ(terminal.beeps, 3) << mc.name;
    // Afterwards row 25 is blank in NormalColour, the rest untouched.
    Screen after = initialScreen();
    putText(after, 25, 1, std::string(80, ' '), 19);
    expectCells(after, console::console.screen, std::string(mc.name) + " after the key");
  }
}

TEST_F(ScreenTest, ShowPromptLeavesRestOfRowAndBeepsOnce) {
  // Shorter than the 52-column field on purpose: unlike the message line, the prompt text is not
  // padded, so the cells after column 38 must survive.
  const std::string text(38, 'p');
  console::console.StatusText = text;
  terminal.push('y');
  Screen atWait;
  int beepsAtWait = -1;
  terminal.onRead = [&](const Screen& shown) {
    atWait = shown;
    beepsAtWait = terminal.beeps;
  };
  console::showPrompt();
  Screen want = initialScreen();
  putText(want, 25, 1, text, 19);  // PromptColour; columns 39 to 54 as they were
  putText(want, 25, 55, " [ENTER] ", 48);
  putText(want, 25, 64, " to Continue ...", 27);
  expectCells(want, atWait, "prompt");
  EXPECT_EQ(beepsAtWait, 1);
  EXPECT_EQ(terminal.beeps, 1);
  EXPECT_EQ(console::console.LastKey, 'y');
}

TEST_F(ScreenTest, AnyKeyEndsWaitToContinue) {
  // The cast is needed because all elements of a braced list in a range-for must have one type,
  // and a plain 'q' is a char.
  for (platform::KeyCode key : {Key::Esc, Key::Enter, int('q'), Key::Up}) {
    reset();
    terminal.push(key);
    console::waitToContinue();
    EXPECT_EQ(console::console.LastKey, key);
    EXPECT_EQ(terminal.beeps, 1) << key;
    EXPECT_EQ(terminal.readsPastScript, 0) << key;
  }
}

TEST_F(ScreenTest, WaitKeyDiscardsTypeAheadAndWaitsForNewKey) {
  terminal.pushTypeAhead('a');
  terminal.pushTypeAhead('b');
  terminal.pushTypeAhead('c');
  // The first three keys are already waiting when waitKey is called; this one arrives only during
  // its wait.
  terminal.push('z');
  EXPECT_EQ(console::waitKey(), 'z');
  EXPECT_EQ(console::pollKey(), 0);  // nothing of the type-ahead is left
}

// A terminal that draws at once only when asked to (as the real one between frames).
class FrameSkippingTerminal : public platform::ScriptedTerminal {
 public:
  bool drawsNow(bool now) const override { return now; }
};

TEST_F(ScreenTest, HeldTextIsInEveryScreenTheTerminalReads) {
  console::holdAt(0, "  77", 19, 31, 0x13);
  console::pollKey();  // the scripted terminal reads every screen it is given
  Screen want = initialScreen();
  putText(want, 19, 31, "  77", 0x13);
  expectCells(want, terminal.shown, "scripted terminal");

  // The second half repeats the steps with a terminal that declines ordinary frames, to separate
  // holding a text from drawing it.
  FrameSkippingTerminal skipping;
  console::console.terminal = &skipping;
  console::holdAt(0, "  78", 19, 31, 0x13);
  console::pollKey();  // no frame due: the text stays held
  // The expected screen still has 77 at this place, since 78 has only been held; refresh then
  // forces the frame that brings it in.
  expectCells(want, console::console.screen, "no frame due");
  console::refresh();
  putText(want, 19, 31, "  78", 0x13);
  expectCells(want, skipping.shown, "frame drawn now");
}

TEST_F(ScreenTest, PollKeyReturnsAtOnce) {
  EXPECT_EQ(console::pollKey(), 0);
  terminal.pushTypeAhead(Key::Up);
  EXPECT_EQ(console::pollKey(), -72);
  // Polling with no key ready, as in the first call, does not count as reading past the script.
  EXPECT_EQ(terminal.readsPastScript, 0);
}

}  // namespace

namespace {

// A file name as the screen shows it: in a UTF-8 locale each character of a valid UTF-8 name
// whose characters all take one column fills one cell with that character; any other name, and
// every name in another locale, fills one cell a byte, the byte's code-page-437 glyph.
TEST(ShownName, Utf8NamesFillOneCellACharacterInAUtf8Locale) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string utf8Locale;  // the cells in C.UTF-8: own character, else the byte's code
    std::u32string cLocale;     // the cells in the C locale
  };
  // The name with the C1 control is split into two literals because a hex escape takes in every
  // hex digit that follows, and the 2 would become part of it.
  const Case cases[] = {
      {"ASCII", "GUESS.BAS", U"GUESS.BAS", U"GUESS.BAS"},
      {"two-byte letters", "\xc3\xa9t\xc3\xa9.bas", U"\u00e9t\u00e9.bas",
       U"\u00c3\u00a9t\u00c3\u00a9.bas"},
      {"Cyrillic", "\xd0\x96.BAS", U"\u0416.BAS", U"\u00d0\u0096.BAS"},
      {"a lone continuation byte", "\x80X.BAS", U"\u0080X.BAS", U"\u0080X.BAS"},
      {"an overlong form", "\xc0\xafX.BAS", U"\u00c0\u00afX.BAS", U"\u00c0\u00afX.BAS"},
      {"a cut sequence", "X\xe2\x82", U"X\u00e2\u0082", U"X\u00e2\u0082"},
      {"a double-width character", "\xe6\xbc\xa2.BAS", U"\u00e6\u00bc\u00a2.BAS",
       U"\u00e6\u00bc\u00a2.BAS"},
      {"a C1 control",
       "\xc2\x9b"
       "2J.BAS",
       U"\u00c2\u009b2J.BAS", U"\u00c2\u009b2J.BAS"},
      {"a combining accent", "e\xcc\x81.BAS", U"e\u00cc\u0081.BAS", U"e\u00cc\u0081.BAS"},
  };
  for (const char* locale : {"C.UTF-8", "C"}) {
    ASSERT_TRUE(platform::useLocaleCharacters(locale));
    const bool utf8 = std::string(locale) == "C.UTF-8";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + ": " + c.name);
      const std::u32string& expected = utf8 ? c.utf8Locale : c.cLocale;
      const std::string shown = console::shownName(c.bytes);
      EXPECT_EQ(console::cellCount(shown), expected.size());
      // This test has no fixture, so it clears the console itself; otherwise cells of a longer
      // earlier name would remain behind a shorter one.
      console::console = console::ConsoleState{};
      console::writeAt(shown, 3, 1, 7);
      std::u32string cells;
      // Reads one cell more than the name should fill, ten for GUESS.BAS, so that an overrun
      // shows.
      for (std::size_t i = 0; i < expected.size() + 1; ++i) {
        const Cell& cell = console::console.screen.cells[2][i];
        // A cell with its own character carries it in glyph; a zero glyph means that the byte in
        // ch stands for itself.
        cells += cell.glyph != 0 ? cell.glyph : static_cast<char32_t>(cell.ch);
      }
      EXPECT_EQ(cells, expected + U" ");  // nothing written past the name
      // Cut and padded by cells: the first two characters, then blanks to five cells.
      EXPECT_EQ(console::cellCount(console::cellsPadded(shown, 5)), 5u);
      // Every name in the table fills at least three cells, so the minimum is 2 throughout.
      EXPECT_EQ(console::cellCount(console::cellPrefix(shown, 2)),
                std::min<std::size_t>(2, expected.size()));
    }
  }
  // The chosen locale outlasts the call, so it is set back for tests that run later in the same
  // process.
  platform::useLocaleCharacters("C");
}

}  // namespace
