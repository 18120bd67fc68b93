// Reference capture: what a stored reference holds, the longest-name length, the progress
// counter, and the overflow notice of a full table with what it does to the listing, both on
// its own and in a whole run of the program.
#include "scanner/capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "console/screen.h"
#include "output/channel.h"
#include "output/file_ops.h"
#include "platform/scripted_terminal.h"
#include "run/startup.h"
#include "scanner/references.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "tests/support/test_support.h"

namespace {

using scanner::refs;
using testing_support::readFile;
using testing_support::TempDir;

constexpr std::uint8_t Normal = 19, Highlight = 27, Reverse = 48;  // the colour scheme

// A reference as it must be stored: the name as written (cut to 40), whether it defines the
// name, and the number of its line.
struct Stored {
  std::string name;
  bool definition;
  std::uint32_t line;
  bool operator==(const Stored&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stored& s) {
  return os << (s.definition ? "def " : "use ") << s.name << " on " << s.line;
}

Stored stored(int slot) {
  const scanner::Reference& r = refs.ReferenceTable[static_cast<std::size_t>(slot - 1)];
  return {std::string(refs.names.spelling(r.spelling)), r.isDefinition(), r.line()};
}

// The characters of `length` cells of a row from a column on.
std::string cellText(const platform::Screen& s, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c)
    text += static_cast<char>(s.cells[row - 1][c - 1].ch);
  return text;
}

// The screen as the terminal would be shown it: the counters held back written in.
const platform::Screen& shownScreen() {
  console::settleScreen();
  return console::console.screen;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run::resetAllState();
    state::Settings& s = state::settings;
    state::useColourScheme(s);
    state::makeScreenLines(s);
    state::makeMarginTexts(s);
    // The smallest table the program works with: 300 records of 64 bytes over the 6000 kept.
    ASSERT_TRUE(state::applyMemoryRule(s, 300 * 64 + 6000));
    ASSERT_EQ(s.MaxRefs, 300);
    console::console.terminal = &terminal;
    terminal.onRead = [this](const platform::Screen& screen) { screenAtKey = screen; };
    state::program.LineNumberText = "   5";
    state::program.LineCounter = 5;
  }
  void TearDown() override {
    run::resetAllState();
    console::console.terminal = nullptr;
  }

  // Fills the table to one slot below the overflow.
  void fillAllButLast() {
    for (int i = 1; i < state::settings.MaxRefs; ++i) scanner::captureReference("V", false);
    ASSERT_FALSE(refs.ScanAborted);
  }

  TempDir dir;
  platform::ScriptedTerminal terminal;
  platform::Screen screenAtKey;
};

TEST_F(CaptureTest, ReferencesHoldTheNameTheMarkAndTheLine) {
  struct Case {
    const char* token;
    bool definition;
    std::uint32_t line;
  };
  const Case cases[] = {
      {"Total%", false, 5},
      {"Start", true, 5},
      {"Total%", false, 123},
      {"Start", true, 123},
  };
  int slot = 1;
  for (const Case& c : cases) {
    state::program.LineCounter = static_cast<std::int32_t>(c.line);
    scanner::captureReference(c.token, c.definition);
    EXPECT_EQ(stored(slot), (Stored{c.token, c.definition, c.line})) << c.token;
    ++slot;
  }
  EXPECT_EQ(refs.NextRefIndex, 5);
  EXPECT_EQ(refs.ReferenceTable.size(), 4u);
  // One spelling, whatever its marks and lines; another letter case is another spelling.
  EXPECT_EQ(refs.ReferenceTable[0].spelling, refs.ReferenceTable[2].spelling);
  scanner::captureReference("TOTAL%", false);
  EXPECT_NE(refs.ReferenceTable[4].spelling, refs.ReferenceTable[0].spelling);
}

TEST_F(CaptureTest, TokenOf45CharactersIsStoredWithItsFirst40) {
  const std::string token = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs";
  ASSERT_EQ(token.size(), 45u);
  scanner::captureReference(token, false);
  EXPECT_EQ(stored(1), (Stored{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn", false, 5}));
  EXPECT_EQ(refs.LongestNameLength, 40);
}

TEST_F(CaptureTest, LongestNameLengthIsAtLeastEight) {
  for (const char* token : {"A", "ABCDEFGH", "AB"}) scanner::captureReference(token, false);
  EXPECT_EQ(refs.LongestNameLength, 8);
  scanner::captureReference("ABCDEFGHI", true);
  EXPECT_EQ(refs.LongestNameLength, 9);
  scanner::captureReference("ABC", false);
  EXPECT_EQ(refs.LongestNameLength, 9);
}

TEST_F(CaptureTest, ProgressCounterStandsUnderItsPassHeading) {
  scanner::captureReference("X", false);
  EXPECT_EQ(cellText(shownScreen(), 20, 30, 5), "    1");
  EXPECT_EQ(shownScreen().cells[19][29].attr, Normal);
  for (int i = 2; i <= 42; ++i) scanner::captureReference("X", false);
  EXPECT_EQ(cellText(shownScreen(), 20, 30, 5), "   42");

  // The second pass counts from 1 again, fifteen columns further right.
  state::program.PassIndex = 1;
  refs.NextRefIndex = 1;
  scanner::captureReference("X", false);
  EXPECT_EQ(cellText(shownScreen(), 20, 45, 5), "    1");
  EXPECT_EQ(cellText(shownScreen(), 20, 30, 5), "   42");
}

// The slot counter across its widths: each text below is worked out from the rule of the
// counters (the number right-aligned in five places, or all its digits when it has more, its
// last character at column 34 of row 20).
TEST_F(CaptureTest, SlotCounterTextAcrossItsWidthsAndAfterJumps) {
  state::settings.MaxRefs = 2000000;
  struct Case {
    int slot;
    const char* text;
    int column;
  };
  const Case counted[] = {{1, "    1", 30},     {9, "    9", 30},    {10, "   10", 30},
                          {99, "   99", 30},    {100, "  100", 30},  {999, "  999", 30},
                          {1000, " 1000", 30},  {9999, " 9999", 30}, {10000, "10000", 30},
                          {10001, "10001", 30}, {10010, "10010", 30}};
  std::size_t next = 0;
  for (int slot = 1; slot <= 10010; ++slot) {
    scanner::captureReference("V", false);
    if (counted[next].slot != slot) continue;
    EXPECT_EQ(std::string(refs.refNumberText()), counted[next].text) << "slot " << slot;
    EXPECT_EQ(cellText(shownScreen(), 20, 30, 5), counted[next].text);
    ++next;
  }
  EXPECT_EQ(next, std::size(counted));
  // Slots set from outside: the next pass starts at 1 again; jumps across the widths. A wider
  // number covers the narrower one before it, so the row reads as the number alone.
  const Case jumps[] = {{1, "    1", 30},       {2, "    2", 30},         {19999, "19999", 30},
                        {100000, "100000", 29}, {1048482, "1048482", 28}, {5, "    5", 30}};
  for (const Case& c : jumps) {
    refs.NextRefIndex = c.slot;
    scanner::captureReference("V", false);
    EXPECT_EQ(std::string(refs.refNumberText()), c.text) << "slot " << c.slot;
    EXPECT_EQ(cellText(shownScreen(), 20, c.column, 35 - c.column), c.text) << "slot " << c.slot;
  }
}

TEST_F(CaptureTest, OverflowNoticeShowsOnRows21To25) {
  fillAllButLast();
  EXPECT_EQ(terminal.presents, 0);
  state::program.LineNumberText = " 150";
  state::program.LineCounter = 150;
  terminal.pushTypeAhead('q');  // typed before the notice: discarded, it does not answer it
  terminal.push(platform::Key::Enter);
  scanner::captureReference("LAST", false);

  EXPECT_TRUE(refs.ScanAborted);
  EXPECT_EQ(refs.NextRefIndex, 301);
  EXPECT_EQ(stored(300), (Stored{"LAST", false, 150}));
  EXPECT_EQ(console::console.LastKey, platform::Key::Enter);

  struct Piece {
    int row, column;
    std::string text;
    std::uint8_t colour;
  };
  // Each row's text blanks its whole row; the numbers and key tags are written over it.
  const Piece pieces[] = {
      {21, 1, "   REF OVERFLOW at Line #           Ref #          :Maximum Refs is ", Normal},
      {22, 1, "   If List option is on and you hit [ENTER], listing will continue to print;",
       Normal},
      {23, 1, "   overflow line will be preceded by   \"=====================\".", Normal},
      {25, 1, "       [ESC] -To Abort...           [ENTER] -To Continue Printing...", Highlight},
      {21, 27, " 150", Highlight},
      {21, 43, "  300", Highlight},
      {21, 69, "  300", Highlight},
      {25, 7, " [ESC] ", Reverse},
      {25, 36, " [ENTER] ", Reverse},
  };
  platform::Screen want;
  for (int row = 21; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      want.cells[row - 1][column - 1] = {' ', row == 25 ? Highlight : Normal};
  for (const Piece& p : pieces) {
    ASSERT_LE(p.column - 1 + p.text.size(), 80u) << "row " << p.row;
    for (std::size_t i = 0; i < p.text.size(); ++i)
      want.cells[p.row - 1][p.column - 1 + i] = {static_cast<std::uint8_t>(p.text[i]), p.colour};
  }
  for (int row = 21; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const platform::Cell& w = want.cells[row - 1][column - 1];
      const platform::Cell& g = screenAtKey.cells[row - 1][column - 1];
      EXPECT_TRUE(w.ch == g.ch && w.attr == g.attr)
          << "(" << row << ", " << column << ") holds '" << g.ch << "'/" << int(g.attr)
          << ", expected '" << w.ch << "'/" << int(w.attr);
    }

  // After the key the five rows are blank; the counter still shows the slot before the last.
  for (int row = 21; row <= 25; ++row)
    EXPECT_EQ(cellText(shownScreen(), row, 1, 80), std::string(80, ' ')) << row;
  EXPECT_EQ(shownScreen().cells[24][79].attr, Normal);
  EXPECT_EQ(cellText(shownScreen(), 20, 30, 5), "  299");
}

// The slot counter and row 21 of the notice with counters at 9,999, 10,000 and 1,048,482 (the
// table of the default 64M budget) and beyond: every number whole, the counter ending at
// column 34 (49 in the second pass); on row 21 each number at its column of the row's text in
// at least four, five and five places, the words after a number moved right only where they
// would come closer than one blank (a line number of ten digits moves "Ref #" one column, a
// slot of nine digits moves ":Maximum Refs is" one column).
TEST_F(CaptureTest, CountersAndNoticeShowWholeNumbers) {
  struct Case {
    std::int32_t line;
    std::int32_t maxRefs;
    const char* counterText;  // row 20, columns 27 to 36, in the first pass: the slot before
    const char* row21;
  };
  const Case cases[] = {
      {9999, 9999, "    9998  ",
       "   REF OVERFLOW at Line # 9999      Ref #  9999    :Maximum Refs is  9999"},
      {10000, 10000, "    9999  ",
       "   REF OVERFLOW at Line # 10000     Ref # 10000    :Maximum Refs is 10000"},
      {10000, 10001, "   10000  ",
       "   REF OVERFLOW at Line # 10000     Ref # 10001    :Maximum Refs is 10001"},
      {524241, 1048482, " 1048481  ",
       "   REF OVERFLOW at Line # 524241    Ref # 1048482  :Maximum Refs is 1048482"},
      // More than seven places start at column 28.
      {1234567890, 123456789, " 123456788",
       "   REF OVERFLOW at Line # 1234567890 Ref # 123456789 :Maximum Refs is 123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row21);
    run::resetAllState();
    state::Settings& s = state::settings;
    state::useColourScheme(s);
    state::makeScreenLines(s);
    state::makeMarginTexts(s);
    s.MaxRefs = c.maxRefs;
    s.MaxRefsText = state::formatNumber5(c.maxRefs);
    console::console.terminal = &terminal;
    state::program.LineCounter = c.line;
    // The slot before the last one was filled on an earlier line.
    refs.NextRefIndex = c.maxRefs - 1;
    scanner::captureReference("V", false);
    ASSERT_FALSE(refs.ScanAborted);
    terminal.push(platform::Key::Enter);
    scanner::captureReference("LAST", false);
    ASSERT_TRUE(refs.ScanAborted);
    EXPECT_EQ(cellText(screenAtKey, 21, 1, 80),
              std::string(c.row21) + std::string(80 - std::strlen(c.row21), ' '));
    EXPECT_EQ(cellText(screenAtKey, 20, 27, 10), c.counterText);
  }
  // The same slots in the second pass end at column 49.
  for (const std::int32_t slot : {9999, 10000, 1048482}) {
    state::settings.MaxRefs = 2000000;
    state::program.PassIndex = 1;
    refs.NextRefIndex = slot;
    refs.ScanAborted = false;
    scanner::captureReference("V", false);
    const std::string text = std::to_string(slot);
    EXPECT_EQ(cellText(shownScreen(), 20, 50 - static_cast<int>(text.size()),
                       static_cast<int>(text.size())),
              text);
  }
}

const std::string Marker =
    "==================== Start of Ref Limit Overflow ====================\r\n";

// The listing file open as the program loop opens it, with a page begun.
void openListing(bool listingActive) {
  output::createFile("DEMO.LST");
  output::openFile("DEMO.LST", output::channel.ListingFile);
  ASSERT_GE(output::channel.ListingFile, 0);
  output::channel.OutputToFile = true;
  output::channel.ReportFileMode = false;
  output::channel.LineOnPage = 40;
  state::program.ListingActive = listingActive;
}

TEST_F(CaptureTest, OverflowKeyDecidesWhatBecomesOfTheListing) {
  struct Case {
    const char* name;
    bool listingActive;
    platform::KeyCode key;
    std::string listing;  // DEMO.LST afterwards
    bool stillOpen;
  };
  const Case cases[] = {
      {"Esc ends the listing", true, platform::Key::Esc, Marker + "\f\r\n", false},
      {"Enter lets it run on", true, platform::Key::Enter, Marker, true},
      {"any other key lets it run on", true, 'n', Marker, true},
      {"listing off: no marker, Esc closes the file", false, platform::Key::Esc, "", false},
      {"listing off: Enter leaves the file", false, platform::Key::Enter, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run::resetAllState();
    SetUp();
    openListing(c.listingActive);
    fillAllButLast();
    terminal.push(c.key);
    scanner::captureReference("LAST", false);
    EXPECT_TRUE(refs.ScanAborted);
    EXPECT_EQ(console::console.LastKey, c.key);
    EXPECT_EQ(output::channel.ListingFile >= 0, c.stillOpen);
    EXPECT_EQ(output::channel.LineOnPage, c.listingActive ? 41 : 40);
    output::closeOutput();
    EXPECT_EQ(readFile("DEMO.LST"), c.listing);
  }
}

TEST_F(CaptureTest, MarkerThatFillsThePageStartsAReportPage) {
  // The column heading of that page is as wide as the longest name stored so far in the pass:
  // "Line Labels", LongestNameLength + 4 - 11 blanks, six blanks and the heading.
  struct Case {
    const char* name;
    std::string firstName;   // stored on an earlier line of the pass
    int earlierReportWidth;  // the name width of a report made before, for another program
    int headingBlanks;
  };
  const Case cases[] = {
      {"names of up to eight characters", "SHORT", 8, 1 + 6},
      {"after a report of longer names", "SHORT", 20, 1 + 6},
      {"a name of 20 characters in the pass", std::string(20, 'N'), 8, 13 + 6},
      {"a name of 40 characters in the pass", std::string(45, 'N'), 12, 33 + 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run::resetAllState();
    SetUp();
    state::settings.DateTimeStamp = "12-22-2026 @ 17:45";
    state::program.SourceFileName = "DEMO.BAS";
    state::program.HeaderName = "DEMO.BAS";
    output::channel.ReportNameWidth = c.earlierReportWidth;
    openListing(true);
    output::channel.LineOnPage = 58;
    output::channel.PageNumber = 1;
    output::channel.FirstPageOfDocument = false;
    scanner::captureReference(c.firstName, false);
    for (int i = 2; i < state::settings.MaxRefs; ++i) scanner::captureReference("V", false);
    ASSERT_FALSE(refs.ScanAborted);
    terminal.push(platform::Key::Enter);
    scanner::captureReference("LAST", false);
    EXPECT_EQ(output::channel.LineOnPage, 5);
    output::closeOutput();
    EXPECT_EQ(readFile("DEMO.LST"),
              Marker + "\f\r\n" + "12-22-2026 @ 17:45" + std::string(16, ' ') +
                  "DEMO.BAS  [ QUERNAX ]\r\n" + std::string(62, ' ') + "Page  2\r\n" +
                  "Line Labels" + std::string(static_cast<std::size_t>(c.headingBlanks), ' ') +
                  "Line # References\r\n" + " \r\n");
  }
}

// Whole runs on a table of 300 references. Each line of DEMO.BAS holds two names, so with 150
// lines or more the table is full with the second name of line 150.
class OverflowRunTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QUERNAX_MEMORY", "25200", 1); }
  void TearDown() override {
    unsetenv("QUERNAX_MEMORY");
    run::resetAllState();
    console::console.terminal = nullptr;
  }

  // Picks DEMO.BAS of `lines` lines with the preset answers, answers the notice with `key`,
  // then Esc to whatever the program asks next. Returns the listing file.
  std::string runWith(int lines, const char* answers, platform::KeyCode key) {
    std::string program;
    for (int i = 1; i <= lines; ++i) program += "A = B\r\n";
    testing_support::writeFile("DEMO.BAS", program);
    terminal.push(platform::Key::Down);
    terminal.push(platform::Key::Enter);
    terminal.push(key);
    terminal.onRead = [this](const platform::Screen& s) {
      if (cellText(s, 21, 4, 12) == "REF OVERFLOW") ++noticesShown;
    };
    run::runQuernax(std::string("O=") + answers, terminal);
    return readFile("DEMO.LST");
  }

  static bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  TempDir dir;
  platform::ScriptedTerminal terminal;
  int noticesShown = 0;
};

TEST_F(OverflowRunTest, EnterListsToTheEndWithTheMarkerAndMakesNoReport) {
  const std::string listing = runWith(160, "YNYNF", platform::Key::Enter);
  EXPECT_EQ(noticesShown, 1);
  EXPECT_NE(listing.find(" 149  A = B\r\n" + Marker + " 150  A = B\r\n"), std::string::npos);
  EXPECT_TRUE(endsWith(listing, " 160  A = B\r\n\f\r\n"));
  EXPECT_FALSE(testing_support::fileExists("DEMO.XRF"));
}

TEST_F(OverflowRunTest, ExactlyMaxRefsReferencesStillOverflow) {
  const std::string listing = runWith(150, "YNYNF", platform::Key::Enter);
  EXPECT_EQ(noticesShown, 1);
  EXPECT_TRUE(endsWith(listing, " 149  A = B\r\n" + Marker + " 150  A = B\r\n\f\r\n"));
  EXPECT_FALSE(testing_support::fileExists("DEMO.XRF"));
}

TEST_F(OverflowRunTest, EscEndsTheListingAndTheRun) {
  const std::string listing = runWith(160, "YNYNF", platform::Key::Esc);
  EXPECT_EQ(noticesShown, 1);
  EXPECT_TRUE(endsWith(listing, " 149  A = B\r\n" + Marker + "\f\r\n"));
  EXPECT_FALSE(testing_support::fileExists("DEMO.XRF"));
  EXPECT_EQ(terminal.readsPastScript, 0);  // the run ended at once: no further key was asked
}

TEST_F(OverflowRunTest, WithoutListingAnyKeyEndsTheRun) {
  runWith(160, "NNYNF", platform::Key::Enter);
  EXPECT_EQ(noticesShown, 1);
  EXPECT_FALSE(testing_support::fileExists("DEMO.LST"));
  EXPECT_FALSE(testing_support::fileExists("DEMO.XRF"));
  EXPECT_EQ(terminal.readsPastScript, 0);
}

}  // namespace
