// One whole session of the built program in a real terminal: pick a program with the arrow
// keys, answer the questions by typing, wait for the end of the program, leave with Esc; then
// the three documents, worked out here line by line from the listing, report and page rules.
#include <ctime>

#include "gtest/gtest.h"
#include "tests/terminal/terminal_run.h"

namespace {

using testing_support::crlfLines;
using testing_support::TerminalRun;

// The page-header stamp cannot be fixed from outside the program; every stamp is replaced by
// this before the comparison, and the stamps themselves are checked against the clock.
const std::string Stamp = "mm-dd-yyyy @ hh:mm";

std::string stampOf(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%m-%d-%Y @ %H:%M", &parts);
  return text;
}

std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

// Header line 1 (stamp, HeaderGap 16 blanks for standard print and margin 0, the file name,
// the tag) and line 2 (62 blanks, "Page ", the number with its leading blank).
std::vector<std::string> pageHeader(int page, bool first) {
  std::vector<std::string> lines;
  if (!first) lines.push_back("\f");
  lines.push_back(Stamp + blanks(16) + "PROG.BAS  [ QUERNAX ]");
  lines.push_back(blanks(62) + "Page  " + std::to_string(page));
  return lines;
}

// Section title (at least 11 wide in the user-label report), 12 - its length + 6 blanks, the
// column heading, a blank line; LongestNameLength is 8.
std::vector<std::string> reportHeader(int page, bool first, const std::string& title) {
  std::vector<std::string> lines = pageHeader(page, first);
  lines.push_back(title + blanks(12 - title.size() + 6) + "Line # References");
  lines.push_back(" ");
  return lines;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

// The document's lines with every stamp replaced; the stamps found go to `stamps`.
std::vector<std::string> masked(const std::string& bytes, std::vector<std::string>& stamps) {
  std::vector<std::string> lines = crlfLines(bytes);
  for (std::string& line : lines) {
    if (testing_support::startsWithStamp(line)) {
      stamps.push_back(line.substr(0, Stamp.size()));
      line = Stamp + line.substr(Stamp.size());
    }
  }
  return lines;
}

TEST(TerminalWholeRun, PickAnswerAndTheThreeDocuments) {
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  // PROG.BAS: a comment, two labels with a GOSUB between them, variables X and Y.
  run.writeProgramFile("PROG.BAS",
                       "' demo\r\nStart: X = 1\r\nGOSUB Show\r\nShow: PRINT X; Y\r\nRETURN\r\n");
  run.writeProgramFile("AAA.BAS", "PRINT 1\r\n");
  const std::time_t startTime = std::time(nullptr);
  // 64K of memory: MaxRefs = (65536 - 6000) \ 64 = 930.
  ASSERT_TRUE(run.launch("", "QUERNAX_MEMORY=64K"));
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  // The list: ...End Pgm...., AAA.BAS, PROG.BAS; the bar starts on the first.
  run.keys("Down Down Up Down Enter");
  ASSERT_TRUE(run.waitFor("[ OPTIONS ]")) << run.screen();
  EXPECT_NE(run.screen().find("Processing: PROG.BAS using reserved word list: Default"),
            std::string::npos);
  // Full listing Y (the selective question is skipped), user labels Y, reserved words Y
  // (its field starts as N), files.
  run.type("y");
  run.keys("Enter");
  run.type("y");
  run.keys("Enter");
  run.type("y");
  run.keys("Enter");
  run.type("f");
  run.keys("Enter");
  ASSERT_TRUE(run.waitFor(" End of current program X-Ref")) << run.screen();
  const std::vector<std::string> rows = run.rows();
  EXPECT_NE(rows[21].find("Output on: PROG.LST XRF RWD"), std::string::npos) << rows[21];
  EXPECT_NE(rows[12].find("->File: PROG.LST XRF RWD"), std::string::npos) << rows[12];
  EXPECT_NE(rows[9].find("Selective Listing : N"), std::string::npos) << rows[9];
  run.type("x");
  // Back in the list, PROG.BAS carries the done mark (code 251, shown as its glyph).
  ASSERT_TRUE(run.waitFor("\u221a PROG.BAS")) << run.screen();
  run.keys("Escape");
  EXPECT_EQ(run.waitForEnd(), 0);
  const std::time_t endTime = std::time(nullptr);
  run.expectTerminalRestored();

  // The listing: the empty set-up line, the header of page 1, the five lines numbered in four
  // columns and two blanks, the end line (reset string and form feed).
  std::vector<std::string> lst = {""};
  append(lst, pageHeader(1, true));
  append(lst, {"   1  ' demo", "   2  Start: X = 1", "   3  GOSUB Show", "   4  Show: PRINT X; Y",
               "   5  RETURN", "\f"});

  // User labels, sorted and matched: Show (defined on 4, used on 3) and Start (2) in the label
  // group; X (2, 4) and Y (4) in the variable group. 14 numbers fit a line; a group's last line
  // gets one more blank. Totals: names, title, references, MaxRefs. Pages run on from 2.
  const std::string limit = "      930 Total Ref Limit";
  std::vector<std::string> xrf = {""};
  append(xrf, reportHeader(2, true, "Line Labels"));
  append(xrf, {"Show        4    3  ", "Start       2  ", " ",
               " 2 Line Labels      3 References" + limit});
  append(xrf, reportHeader(3, false, "Variables  "));
  append(xrf, {"X           2    4  ", "Y           4  ", " ",
               " 2 Variables        3 References" + limit});
  append(xrf, reportHeader(4, false, "1 Ref Only "));
  append(xrf, {"   2  Start" + blanks(35), " ", "   4  Y" + blanks(39), "\f"});

  // Reserved words of the second pass: GOSUB (3), PRINT (4), RETURN (5); no single-reference
  // list; the page number runs on to 5.
  std::vector<std::string> rwd = {""};
  append(rwd, reportHeader(5, true, "Res Words"));
  append(rwd, {"GOSUB       3  ", "PRINT       4  ", "RETURN      5  ", " ",
               " 3 Res Words      3 References" + limit, "\f"});

  std::vector<std::string> stamps;
  EXPECT_EQ(masked(run.programFile("PROG.LST"), stamps), lst);
  EXPECT_EQ(masked(run.programFile("PROG.XRF"), stamps), xrf);
  EXPECT_EQ(masked(run.programFile("PROG.RWD"), stamps), rwd);
  // Every document ends with CR LF after its form feed.
  EXPECT_TRUE(run.programFile("PROG.RWD").ends_with("\f\r\n"));
  // One reading of the clock for the run: every header carries the same stamp, the time the
  // run started.
  ASSERT_EQ(stamps.size(), 5u);
  for (const std::string& s : stamps) EXPECT_EQ(s, stamps.front());
  EXPECT_TRUE(stamps.front() == stampOf(startTime) || stamps.front() == stampOf(endTime))
      << stamps.front();
  EXPECT_FALSE(run.fileThere("AAA.LST"));
}

}  // namespace

namespace {

// A lone Esc during a pass (the terminal sends the one byte; the program takes it as Esc after
// its short wait) cancels the program: the listing ends with the abort line and the program
// list comes back.
TEST(TerminalWholeRun, EscDuringThePassCancelsTheProgram) {
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  auto source = [](long n) { return "PRINT COS(" + std::to_string(n) + ")"; };
  std::string text;
  for (long n = 1; n <= 1000000; ++n) text += source(n) + "\r\n";
  run.writeProgramFile("BIG.BAS", text);
  ASSERT_TRUE(run.launch());
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  run.keys("Down Enter");
  ASSERT_TRUE(run.waitFor("[ OPTIONS ]")) << run.screen();
  run.keys("Enter Enter Enter Enter");
  ASSERT_TRUE(run.waitFor("[ ESC ] to cancel process on current program")) << run.screen();
  run.keys("Escape");
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  EXPECT_EQ(run.screen().find("End of current program"), std::string::npos);
  const std::string listing = run.programFile("BIG.LST");
  const std::string abort = "..............Aborted by User..............\f\r\n";
  ASSERT_TRUE(listing.ends_with(abort)) << listing.substr(listing.size() - 100);
  const long lines = testing_support::checkListingPrefix(
      listing.substr(0, listing.size() - abort.size()), "BIG.BAS", source, 7);
  EXPECT_LT(lines, 1000000);
  EXPECT_FALSE(run.fileThere("BIG.XRF"));
  run.keys("Escape");
  EXPECT_EQ(run.waitForEnd(), 0);
  run.expectTerminalRestored();
}

}  // namespace
