// The pick list and the answer editor, run on the cell array with scripted keys.
#include "console/pick_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/scripted_terminal.h"

namespace {

namespace K = platform::Key;
using platform::KeyCode;

constexpr std::uint8_t Normal = 0x1B;
constexpr std::uint8_t Bar = 0x30;
constexpr platform::Cell Untouched{'#', 0x77};

class PickListTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { console::console = console::ConsoleState{}; }

  // A fresh console and key script, every cell marked as not yet written.
  void reset() {
    terminal = platform::ScriptedTerminal{};
    console::console = console::ConsoleState{};
    console::console.terminal = &terminal;
    for (auto& row : console::console.screen.cells)
      for (auto& cell : row) cell = Untouched;
  }

  platform::ScriptedTerminal terminal;
};

// Compares the whole cell array with `expected` and names the first cell that differs.
void expectScreen(const platform::Screen& expected, const std::string& name) {
  for (int r = 1; r <= platform::ScreenRows; ++r)
    for (int c = 1; c <= platform::ScreenColumns; ++c) {
      const platform::Cell& want = expected.cells[r - 1][c - 1];
      const platform::Cell& got = console::console.screen.cells[r - 1][c - 1];
      if (!(want == got)) {
        ADD_FAILURE() << name << ": cell (" << r << ", " << c << ") holds '" << char(got.ch) << "'/"
                      << int(got.attr) << ", expected '" << char(want.ch) << "'/" << int(want.attr);
        return;
      }
    }
}

// The program's items: item 1 has 14 characters and fixes the width; the others are longer,
// and the element before item 1 is never shown.
std::string itemText(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "PROG%03d.BAS", n);
  return std::string(buf) + (n == 1 ? "   " : "   **");
}
// The characters of `length` cells from (row, column).
std::string textAt(const platform::Screen& s, int row, int column, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(s.cells[row - 1][column - 1 + i].ch);
  return text;
}

std::string shownText(int n) {
  return itemText(n).substr(0, 14);
}

std::vector<std::string> makeItems(int count) {
  std::vector<std::string> items{"never shown, element 0"};
  for (int n = 1; n <= count; ++n) items.push_back(itemText(n));
  return items;
}

struct PickCase {
  const char* name;
  int count;
  int startChoice;
  std::vector<KeyCode> keys;
  int wantCurrent;  // item under the bar on return
  KeyCode wantExit;
  int wantTop;            // item shown at position 0
  int barRow, barColumn;  // where the bar is, worked out by hand
  int rows = 15, columns = 3, gap = 3, topRow = 8, leftColumn = 12;
};

// 15 x 3, page 45 items, column pitch 14 + 3 = 17: columns start at 12, 29 and 46.
// clang-format off
const PickCase PickCases[] = {
  // name                        count start keys                    current exit    top  bar at
  {"FiftyShowsFortySixToNinety",   100,  50, {K::Enter},                  50, K::Enter, 46, 12, 12},
  {"DownFromFortyFiveMovesPage",   100,  45, {K::Down, K::Enter},         46, K::Enter, 16,  8, 46},
  {"RightOnTenOfTwentyStops",       20,  10, {K::Right, K::Esc},          20, K::Esc,    1, 12, 29},
  {"RightPastPageEndMovesPage",    100,  40, {K::Right, K::Enter},        55, K::Enter, 16, 17, 46},
  {"LeftInFirstColumnGoesToOne",   100,   7, {K::Left, K::Enter},          1, K::Enter,  1,  8, 12},
  {"LeftTwiceFromFiftyToTwenty",   100,  50, {K::Left, K::Left, 'a'},     20, 'a',      16, 12, 12},
  {"LeftOnTwentyBackToPageOne",    100,  50, {K::Left, K::Left, K::Left, K::Enter},
                                                                           5, K::Enter,  1, 12, 12},
  {"UpBeforePageMovesPageBack",    100,  46, {K::Up, K::Enter},           45, K::Enter, 31, 22, 12},
  {"UpOnItemOneChangesNothing",    100,   1, {K::Up, K::Up, K::Enter},     1, K::Enter,  1,  8, 12},
  {"DownOnLastChangesNothing",     100, 100, {K::Down, K::Esc},          100, K::Esc,   91, 17, 12},
  {"HomeEndsList",                 100,   3, {K::Down, K::Home},           4, -71,       1, 11, 12},
  {"EndEndsList",                  100,   3, {K::End},                     3, -79,       1, 10, 12},
  {"PgUpEndsList",                 100,   3, {K::PgUp},                    3, -73,       1, 10, 12},
  {"PgDnEndsList",                 100,   3, {K::PgDn},                    3, -81,       1, 10, 12},
  {"FunctionKeyEndsList",          100,   3, {K::F1},                      3, -59,       1, 10, 12},
  {"LetterEndsList",               100,   3, {'y'},                        3, 'y',       1, 10, 12},
  // The word-list pick's shape: one column (here 3 rows), gap 1, at row 8, column 34; the
  // page moves by 3 items.
  {"OneColumnMovesByRows",            7,   3, {K::Down, K::Enter},          4, K::Enter,  4,  8, 34,
   3, 1, 1, 8, 34},
};
// clang-format on

TEST_F(PickListTest, PickListCases) {
  for (const PickCase& pc : PickCases) {
    reset();
    for (KeyCode k : pc.keys) terminal.push(k);
    const std::vector<std::string> items = makeItems(pc.count);
    int count = pc.count;
    KeyCode exitKey = 0;
    console::pickFromList(items, 1, pc.startChoice, count, exitKey, Normal, Bar, pc.rows,
                          pc.columns, pc.gap, pc.topRow, pc.leftColumn);
    EXPECT_EQ(count, pc.wantCurrent) << pc.name;
    EXPECT_EQ(exitKey, pc.wantExit) << pc.name;
    EXPECT_EQ(terminal.readsPastScript, 0) << pc.name << ": the list read past its keys";

    const platform::Cell& barCell = console::console.screen.cells[pc.barRow - 1][pc.barColumn - 1];
    EXPECT_EQ(barCell.attr, Bar) << pc.name << ": bar cell";
    EXPECT_EQ(barCell.ch, 'P') << pc.name << ": bar cell";

    // The page: item top + p at position p, the current one in the bar colour, blanks after
    // the last item; gaps and everything around the list untouched.
    platform::Screen expected;
    for (auto& row : expected.cells)
      for (auto& cell : row) cell = Untouched;
    const int pitch = 14 + pc.gap;
    for (int p = 0; p < pc.rows * pc.columns; ++p) {
      const int item = pc.wantTop + p;
      const std::string text = item <= pc.count ? shownText(item) : std::string(14, ' ');
      const std::uint8_t attr = item == pc.wantCurrent ? Bar : Normal;
      for (int i = 0; i < 14; ++i)
        expected.cells[pc.topRow + p % pc.rows - 1][pc.leftColumn + (p / pc.rows) * pitch + i - 1] =
            {static_cast<std::uint8_t>(text[i]), attr};
    }
    expectScreen(expected, pc.name);
  }
}

TEST_F(PickListTest, PickListShowsEachMoveBeforeTheNextKey) {
  // After Down from 45 the screen presented for the next key shows the page from item 16.
  terminal.push(K::Down);
  terminal.push(K::Enter);
  std::vector<platform::Screen> seen;
  terminal.onRead = [&](const platform::Screen&) { seen.push_back(terminal.shown); };
  const std::vector<std::string> items = makeItems(100);
  int count = 100;
  KeyCode exitKey = 0;
  console::pickFromList(items, 1, 45, count, exitKey, Normal, Bar, 15, 3, 3, 8, 12);
  ASSERT_EQ(seen.size(), 2u);
  // First read: item 1 at (8, 12), the bar on 45 at (22, 46).
  EXPECT_EQ(textAt(seen[0], 8, 12, 14), "PROG001.BAS   ");
  EXPECT_EQ(textAt(seen[0], 22, 46, 14), "PROG045.BAS   ");
  EXPECT_EQ(seen[0].cells[21][45].attr, Bar);
  // Second read: item 16 at (8, 12), item 45 now at (22, 29) in the normal colour, bar on 46
  // at (8, 46).
  EXPECT_EQ(textAt(seen[1], 8, 12, 14), "PROG016.BAS   ");
  EXPECT_EQ(textAt(seen[1], 22, 29, 14), "PROG045.BAS   ");
  EXPECT_EQ(seen[1].cells[21][28].attr, Normal);
  EXPECT_EQ(textAt(seen[1], 8, 46, 14), "PROG046.BAS   ");
  EXPECT_EQ(seen[1].cells[7][45].attr, Bar);
}

TEST_F(PickListTest, CountBeyondTheItemsGivenStopsAtTheLastItem) {
  // Five items asked for, three given: the bar stops on item 3 and the rest of the page is blank.
  for (KeyCode k : {K::Down, K::Down, K::Down, K::Right, K::Enter}) terminal.push(k);
  const std::vector<std::string> items = makeItems(3);
  int count = 5;
  KeyCode exitKey = 0;
  console::pickFromList(items, 1, 1, count, exitKey, Normal, Bar, 15, 3, 3, 8, 12);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(exitKey, K::Enter);
  const platform::Screen& s = console::console.screen;
  EXPECT_EQ(textAt(s, 10, 12, 14), "PROG003.BAS   ");
  EXPECT_EQ(s.cells[9][11].attr, Bar);
  EXPECT_EQ(textAt(s, 11, 12, 14), std::string(14, ' '));
  EXPECT_EQ(s.cells[10][11].attr, Normal);
}

struct EditCase {
  const char* name;
  std::string text;
  std::vector<KeyCode> keys;
  std::string wantText;
  int wantIndex;  // cursor position in the field on return
};

// clang-format off
const EditCase EditCases[] = {
  // name                         text    keys                                    result index
  {"TypingReplacesOneCharacter",  "Y",    {'n', K::Enter},                         "n",    0},
  {"RightRightXXOverwritesLast",  "abc",  {K::Right, K::Right, 'x', 'x', K::Enter}, "abx",  2},
  {"RightStopsAtLastPosition",    "ab",   {K::Right, K::Right, K::Right, K::Enter}, "ab",   1},
  {"BackspaceDoesNotDelete",      "abc",  {K::Right, K::Backspace, 'z', K::Enter},  "zbc",  1},
  {"LeftAtStartStays",            "abc",  {K::Left, K::Backspace, 'q', K::Enter},   "qbc",  1},
  {"EscKeepsWhatWasTyped",        "NNNN", {'Y', 'Y', K::Esc},                       "YYNN", 2},
  {"KeysWithoutCharacterIgnored", "ab",   {K::Up, K::Home, K::F1, 'q', K::Esc},     "qb",   1},
  {"ControlCharactersAreStored",  "ab",   {K::Tab, K::Enter},                       "\tb",  1},
};
// clang-format on

TEST_F(PickListTest, EditInPlaceCases) {
  constexpr int Row = 12, Column = 37;
  constexpr std::uint8_t Colour = 0x30;
  for (const EditCase& ec : EditCases) {
    reset();
    for (KeyCode k : ec.keys) terminal.push(k);
    console::cursorOff();
    console::moveCursor(Row, Column);
    std::string text = ec.text;
    console::editInPlace(text, Colour);
    EXPECT_EQ(text, ec.wantText) << ec.name;
    EXPECT_EQ(terminal.readsPastScript, 0) << ec.name << ": the editor read past its keys";
    // The cursor is left visible where the last key put it.
    const platform::Screen& s = console::console.screen;
    EXPECT_TRUE(s.cursorVisible) << ec.name;
    EXPECT_EQ(s.cursorRow, Row) << ec.name;
    EXPECT_EQ(s.cursorColumn, Column + ec.wantIndex) << ec.name;
    // The field shows the text as it was before the ending key (Enter and Esc do not redraw,
    // and the last typed character has been drawn).
    platform::Screen expected;
    for (auto& row : expected.cells)
      for (auto& cell : row) cell = Untouched;
    for (std::size_t i = 0; i < ec.wantText.size(); ++i)
      expected.cells[Row - 1][Column - 1 + i] = {static_cast<std::uint8_t>(ec.wantText[i]), Colour};
    expectScreen(expected, ec.name);
  }
}

TEST_F(PickListTest, EditInPlaceShowsTypedCharacterWithCursorOnIt) {
  // One-character field: after n, the screen at the next read shows n with the cursor on it.
  terminal.push('n');
  terminal.push(K::Enter);
  std::vector<platform::Screen> seen;
  terminal.onRead = [&](const platform::Screen& shown) { seen.push_back(shown); };
  console::moveCursor(10, 37);
  std::string text = "Y";
  console::editInPlace(text, 0x30);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].cells[9][36], (platform::Cell{'Y', 0x30}));
  EXPECT_EQ(seen[1].cells[9][36], (platform::Cell{'n', 0x30}));
  EXPECT_EQ(seen[1].cursorColumn, 37);
  EXPECT_TRUE(seen[1].cursorVisible);
}

TEST_F(PickListTest, EditInPlaceOnEmptyTextReturnsAtOnce) {
  terminal.push('x');
  int reads = 0;
  terminal.onRead = [&](const platform::Screen&) { ++reads; };
  console::cursorOff();
  std::string text;
  console::editInPlace(text, 0x30);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(console::console.screen.cursorVisible);
}

}  // namespace
