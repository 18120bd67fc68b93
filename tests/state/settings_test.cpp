// Command line, number formatter, print modes and the memory rule of the start-up settings.
#include "state/settings.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "console/screen.h"
#include "platform/scripted_terminal.h"
#include "run/startup.h"
#include "tests/support/test_support.h"

namespace state {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// One command tail with the state expected after parsing: the mode comes from printModeFrom and
// the word list name from the parse result, the rest is read from Settings.
struct CommandLineCase {
  const char* tail;
  const char* commandLine;  // CommandLine as kept
  bool monochrome;
  PrintMode mode;
  bool preset;
  const char* answers;  // PresetAnswerText when preset
  int margin;
  const char* wordList;  // the name after R=
};

constexpr PrintMode Std = PrintMode::Standard;
constexpr PrintMode Pcl = PrintMode::PclCompressed;
constexpr PrintMode Cond = PrintMode::EscpCondensed;
constexpr PrintMode Twelve = PrintMode::EscpTwelvePitch;

// The rows pin these rules: leading blanks go and letters are kept in upper case; the margin stays
// within 0 to 10, so 25 gives 10 and -3 gives 0; "1 2" also gives 10, as 12 capped would. In the
// preset answers a second Y turns to N after a first Y (YYYYP gives YNYYP) but stays after N, an
// unknown letter counts as N, and a last letter other than P becomes F.
const CommandLineCase CommandLineCases[] = {
    {"", "", false, Std, false, "", 0, ""},
    {" \t /m", "/M", true, Std, false, "", 0, ""},
    {"/XM", "/XM", true, Std, false, "", 0, ""},
    {"/M /T", "/M /T", true, Std, false, "", 0, ""},  // only the first "/" counts
    {"/D", "/D", false, Pcl, false, "", 0, ""},
    {"/DE", "/DE", false, Cond, false, "", 0, ""},
    {"/DT", "/DT", false, Twelve, false, "", 0, ""},
    {"/ted", "/TED", false, Twelve, false, "", 0, ""},
    {"/D M", "/D M", false, Pcl, false, "", 0, ""},  // the switch word ends at the blank
    {"O=Y", "O=Y", false, Std, true, "YNNNF", 0, ""},
    {"O=YYYYP", "O=YYYYP", false, Std, true, "YNYYP", 0, ""},
    {"O=NNNNP", "O=NNNNP", false, Std, true, "NNNNP", 0, ""},
    {"o=nyxyq", "O=NYXYQ", false, Std, true, "NYNYF", 0, ""},
    {"L=5", "L=5", false, Std, false, "", 5, ""},
    {"L=25", "L=25", false, Std, false, "", 10, ""},
    {"L=-3", "L=-3", false, Std, false, "", 0, ""},
    {"L=ABC", "L=ABC", false, Std, false, "", 0, ""},
    {"L=1 2", "L=1 2", false, Std, false, "", 10, ""},
    {"L=  7", "L=  7", false, Std, false, "", 7, ""},
    {"L=123456789012345678901234567890", "L=123456789012345678901234567890", false, Std, false, "",
     10, ""},
    {"L=", "L=", false, Std, false, "", 0, ""},
    {"L=3,O=Y", "L=3,O=Y", false, Std, true, "YNNNF", 3, ""},  // the comma ends the number
    {"R=MYWORDS /E", "R=MYWORDS /E", false, Cond, false, "", 0, "MYWORDS"},
    {"/mt,o=ynyyp,l=4,r=quernax.w1", "/MT,O=YNYYP,L=4,R=QUERNAX.W1", true, Twelve, true, "YNYYP", 4,
     "QUERNAX.W1"},
};

TEST(CommandLine, OptionsInAnyOrder) {
  for (const CommandLineCase& c : CommandLineCases) {
    // Fresh settings for each row, so that an option from one tail cannot satisfy the checks of
    // the next.
    Settings s;
    const CommandLineResult parsed = parseCommandLine(c.tail, s);
    SCOPED_TRACE(std::string("tail \"") + c.tail + "\"");
    EXPECT_EQ(s.CommandLine, c.commandLine);
    EXPECT_EQ(s.Monochrome, c.monochrome);
    EXPECT_EQ(printModeFrom(parsed), c.mode);
    EXPECT_EQ(s.PresetAnswers, c.preset);
    if (c.preset) {
      EXPECT_EQ(s.PresetAnswerText, c.answers);
    }
    EXPECT_EQ(s.LeftMargin, c.margin);
    EXPECT_EQ(parsed.wordListCandidate, c.wordList);
  }
}

// The width is a minimum, not a limit: 10292 in 4 positions keeps its five digits. A negative
// number prints as 0 in a field, while numberText keeps the sign and puts a blank in its place for
// 57.
TEST(NumberField, RightAlignsInItsPositionsWithAllTheDigits) {
  const struct {
    long long n;
    int width;
    const char* text;
  } cases[] = {
      {0, 5, "    0"},     {57, 5, "   57"},    {300, 5, "  300"},        {9999, 5, " 9999"},
      {10000, 5, "10000"}, {12345, 5, "12345"}, {99999, 5, "99999"},      {1048482, 5, "1048482"},
      {57, 4, "  57"},     {10292, 4, "10292"}, {1048482, 8, " 1048482"}, {-4, 5, "    0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberField(c.n, c.width), c.text) << c.n;
    // formatNumber5 takes no width, so only the rows of width 5 hold for it.
    if (c.width == 5) {
      EXPECT_EQ(formatNumber5(c.n), c.text) << c.n;
    }
  }
  EXPECT_EQ(numberText(57), " 57");
  EXPECT_EQ(numberText(-4), "-4");
}

// The arguments run year, month, day, but the text starts with the month; one-digit parts get a
// leading zero.
TEST(DateTimeStamp, MonthDayYearAtHoursMinutes) {
  EXPECT_EQ(makeDateTimeStamp(2026, 3, 7, 9, 5), "03-07-2026 @ 09:05");
  EXPECT_EQ(makeDateTimeStamp(1999, 12, 31, 23, 59), "12-31-1999 @ 23:59");
}

TEST(PrintModes, WidthGapAndPrinterStringsByModeAndMargin) {
  // Joined with + because a hex escape takes every hex digit after it: in one literal, the E of
  // the reset string would become part of the escape.
  const std::string esc = "\x1b";
  const struct {
    const char* tail;
    int listWidth;
    int headerGap;  // (W - margin) \ 2 - 18
    std::string setup, reset;
  } cases[] = {
      {"", 70, 16, "", ""},
      {"L=3", 67, 14, "", ""},  // 65 \ 2 = 32
      {"L=5", 65, 13, "", ""},
      {"L=10", 60, 11, "", ""},
      {"/D", 118, 40, esc + "E" + esc + "(s16.67H", esc + "E"},
      {"/D L=5", 113, 37, esc + "E" + esc + "(s16.67H", esc + "E"},  // 111 \ 2 = 55
      {"/D L=10", 108, 35, esc + "E" + esc + "(s16.67H", esc + "E"},
      {"/E", 118, 40, esc + "@\x0f", esc + "@"},
      {"/E L=10", 108, 35, esc + "@\x0f", esc + "@"},
      {"/T", 84, 24, esc + "@" + esc + "M", esc + "@"},
      {"/T L=7", 77, 20, esc + "@" + esc + "M", esc + "@"},  // 77 \ 2 = 38
  };
  for (const auto& c : cases) {
    Settings s;
    s.DateTimeStamp = makeDateTimeStamp(2026, 1, 2, 3, 4);
    const CommandLineResult parsed = parseCommandLine(c.tail, s);
    // parseCommandLine has filled in the margin by now; the mode must be stored as well before
    // derivePrintSettings, since the expected widths depend on both.
    s.Mode = printModeFrom(parsed);
    derivePrintSettings(s);
    makeMarginTexts(s);
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(s.ListWidth, c.listWidth);
    EXPECT_EQ(s.HeaderGap, c.headerGap);
    EXPECT_EQ(s.PrinterSetupString, c.setup);
    EXPECT_EQ(s.PrinterResetString, c.reset);
    // In standard mode the reset string is empty, which leaves the form feed alone.
    EXPECT_EQ(s.DocumentEndString, c.reset + "\f");
    EXPECT_EQ(s.MarginText, std::string(static_cast<std::size_t>(s.LeftMargin), ' '));
  }
}

TEST(MarginTexts, OverflowMarkerLineStartsWithTheMargin) {
  Settings s;
  s.LeftMargin = 2;
  makeMarginTexts(s);
  EXPECT_EQ(s.MarginText, "  ");
  EXPECT_EQ(s.OverflowMarkerLine,
            "  ==================== Start of Ref Limit Overflow "
            "====================");
}

// The whole start-up on a scripted terminal in a directory with one program, with
// QUERNAX_MEMORY set for the run.
class MemoryRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the setenv calls of the runs may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("QUERNAX_MEMORY")) saved_ = old;
    writeFile("GAME.BAS", "PRINT 1\r\n");
  }
  void TearDown() override {
    // An empty optional means the variable was not set at all, so it is removed rather than set to
    // an empty value.
    if (saved_) {
      setenv("QUERNAX_MEMORY", saved_->c_str(), 1);
    } else {
      unsetenv("QUERNAX_MEMORY");
    }
    // A run leaves its results in global state, which the tests read after it returns; clearing it
    // here keeps them from the next test.
    run::resetAllState();
    console::console = console::ConsoleState{};
  }

  // Runs with the budget, answering the first read with Esc; returns row 25, columns 1..52,
  // as it stood at each read.
  std::vector<std::string> runWithBudget(const std::optional<std::string>& budget) {
    if (budget) {
      setenv("QUERNAX_MEMORY", budget->c_str(), 1);
    } else {
      unsetenv("QUERNAX_MEMORY");
    }
    std::vector<std::string> rows;
    // The callback holds a reference to the local rows, so it is taken off the terminal again
    // before this method returns.
    terminal_.onRead = [&](const platform::Screen& screen) {
      std::string row;
      // Cells count from 0: index 24 is row 25, and 0 to 51 are columns 1 to 52.
      for (int c = 0; c < 52; ++c) row += static_cast<char>(screen.cells[24][c].ch);
      rows.push_back(row);
    };
    // Queued before the run starts, as runQuernax returns only when the program has ended; the
    // check on readsPastScript then shows that this one key was enough.
    terminal_.push(platform::Key::Esc);
    run::runQuernax("", terminal_);
    terminal_.onRead = nullptr;
    EXPECT_EQ(terminal_.readsPastScript, 0);
    return rows;
  }

  // Built before SetUp and destroyed after TearDown, so GAME.BAS and the runs stay inside the
  // temporary directory.
  TempDir dir_;
  platform::ScriptedTerminal terminal_;
  std::optional<std::string> saved_;
};

TEST_F(MemoryRuleTest, Room299EntriesIsNotEnough) {
  const auto rows = runWithBudget(std::to_string(6000 + 64 * 299));
  ASSERT_EQ(rows.size(), 1u);  // the message panel, then the end of the run
  // The message has 26 characters, and 26 blanks fill up the 52 columns read.
  EXPECT_EQ(rows[0], "Sorry, Not Enough Memory !" + std::string(26, ' '));
}

TEST_F(MemoryRuleTest, Room300EntriesGivesMaxRefs300) {
  // The rest of a record is no entry.
  const auto rows = runWithBudget(std::to_string(6000 + 64 * 300 + 63));
  ASSERT_EQ(rows.size(), 1u);  // the program pick; Esc there ends the run
  EXPECT_EQ(rows[0].find("Sorry"), std::string::npos);
  EXPECT_EQ(settings.MaxRefs, 300);
  EXPECT_EQ(settings.MaxRefsText, "  300");
}

TEST_F(MemoryRuleTest, BudgetWithUnitAndTheDefault) {
  runWithBudget("25K");  // 25600 bytes: (25600 - 6000) \ 64 = 306
  EXPECT_EQ(settings.MaxRefs, 306);
  EXPECT_EQ(settings.MaxRefsText, "  306");

  // Nothing is reset between the two runs, so this one must replace the 306 of the first. The
  // seven digits of the result outgrow the five positions of the text and are kept whole.
  runWithBudget(std::nullopt);  // 64M: (67108864 - 6000) \ 64
  EXPECT_EQ(settings.MaxRefs, 1048482);
  EXPECT_EQ(settings.MaxRefsText, "1048482");
}

}  // namespace
}  // namespace state
