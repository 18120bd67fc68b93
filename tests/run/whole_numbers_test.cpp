// Numbers printed whole: programs of 9,999, 10,000 and 120,000 lines, whose listing number
// column, report fields and counters are read back and checked against the true line numbers,
// and small documents of a program of 10,002 lines worked out by hand from the layout rules.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/scripted_terminal.h"
#include "run/startup.h"
#include "tests/support/test_support.h"
#include "tests/xref/document_text.h"

namespace run {
namespace {

using namespace document_text;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;
namespace Key = platform::Key;

const Layout Standard = standardLayout();

// The text of a document split at CR LF.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

bool isPageLine(const std::string& l) {
  return l == "\f" || l.rfind(Stamp, 0) == 0 || l.find("Page  ") != std::string::npos ||
         l.find("Line # References") != std::string::npos ||
         l.find("Total Ref Limit") != std::string::npos || l == " " || l.empty();
}

// The line numbers of the one group `name` of a report whose name column is nine characters
// wide (longest name 8): each of its lines holds at most `perLine` fields of `width` places and
// a blank, the group's last line one blank more.
std::vector<long> groupNumbers(const std::string& report, const std::string& name, int width,
                               int perLine) {
  std::vector<long> numbers;
  bool inGroup = false;
  for (const std::string& l : linesOf(report)) {
    if (isPageLine(l)) continue;
    const std::string column = l.substr(0, 9);
    if (column == nameColumn(Standard, name))
      inGroup = true;
    else if (column != blanks(9))
      inGroup = false;
    if (!inGroup) continue;
    std::string fields = l.substr(9);
    const std::size_t field = static_cast<std::size_t>(width) + 1;
    if (fields.size() % field == 1 && fields.back() == ' ') fields.pop_back();  // the group ends
    EXPECT_EQ(fields.size() % field, 0u) << "'" << l << "'";
    EXPECT_LE(fields.size() / field, static_cast<std::size_t>(perLine)) << "'" << l << "'";
    for (std::size_t at = 0; at + field <= fields.size(); at += field) {
      const std::string text = fields.substr(at, field);
      const long n = std::stol(text);
      EXPECT_EQ(text, field == 5 ? document_text::field(n) : document_text::field(n, width))
          << "'" << l << "'";
      numbers.push_back(n);
    }
  }
  return numbers;
}

// The interactive program on T.BAS with the answers; the screen when it shows the end of the
// program.
platform::Screen screenAtTheEnd(const std::string& answers) {
  platform::ScriptedTerminal terminal({Key::Down, Key::Enter, Key::Enter});
  platform::Screen atEnd;
  terminal.onRead = [&atEnd](const platform::Screen& screen) {
    std::string row;
    for (int c = 6; c < 35; ++c) row += static_cast<char>(screen.cells[21][c - 1].ch);
    if (row == " End of current program X-Ref") atEnd = screen;
  };
  runQuernax("O=" + answers, terminal);
  resetAllState();
  return atEnd;
}

std::string cells(const platform::Screen& screen, int row, int column, int width) {
  std::string text;
  for (int c = column; c < column + width; ++c)
    text += static_cast<char>(screen.cells[row - 1][c - 1].ch);
  return text;
}

class WholeNumbersTest : public ::testing::Test {
 protected:
  TempDir dir;
  FixedRun fixed{"64M"};
};

// Every line "PRINT A": the listing numbers every line, the user-label report holds A on every
// line, the reserved-word report PRINT on every line.
TEST_F(WholeNumbersTest, NumberFieldsHoldTheTrueLineNumbers) {
  struct Case {
    long lines;
    int width;    // places of a number: four, or the digits of the last line
    int perLine;  // fields a report line: (70 + 8 - 8) \ (width + 1)
  };
  const Case cases[] = {{9999, 4, 14}, {10000, 5, 11}, {120000, 6, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string program;
    for (long n = 1; n <= c.lines; ++n) program += "PRINT A\r\n";
    writeFile("T.BAS", program);
    ASSERT_EQ(runInBatch({"O=YNYYF", "T.BAS"}), 0);

    // The listing: 56 lines a page, each line's number in `width` places.
    std::string listing = line("");
    for (long n = 1; n <= c.lines; ++n) {
      if (n % 56 == 1)
        listing += pageHeader(Standard, "T.BAS", static_cast<int>(n / 56) + 1, n == 1);
      listing += listed(Standard, n, "PRINT A", c.width);
    }
    if (c.lines % 56 == 0)
      listing += pageHeader(Standard, "T.BAS", static_cast<int>(c.lines / 56) + 1, false);
    EXPECT_EQ(readFile("T.LST"), listing + documentEnd(Standard));

    std::vector<long> every;
    for (long n = 1; n <= c.lines; ++n) every.push_back(n);
    EXPECT_EQ(groupNumbers(readFile("T.XRF"), "A", c.width, c.perLine), every);
    EXPECT_EQ(groupNumbers(readFile("T.RWD"), "PRINT", c.width, c.perLine), every);

    // The counters at the end of both passes: the last line and the references of each pass,
    // ending under their pass heading (column 34 and 49).
    const platform::Screen screen = screenAtTheEnd("NNYYF");
    const std::string last = std::to_string(c.lines);
    const std::string passes = blanks(static_cast<int>(8 - last.size())) + last +
                               blanks(static_cast<int>(15 - last.size())) + last;
    EXPECT_EQ(cells(screen, 19, 27, 23), passes);
    EXPECT_EQ(cells(screen, 20, 27, 23), passes);
    EXPECT_EQ(cells(screen, 19, 26, 1), ":");  // the captions stay whole
    EXPECT_EQ(cells(screen, 20, 26, 1), ":");
  }
}

// A terminal that keeps row 19 as the polls of two lines show it, without copying the screen at
// every other poll.
class PollRowTerminal : public platform::ScriptedTerminal {
 public:
  PollRowTerminal(std::deque<platform::KeyCode> keys, long firstPoll)
      : ScriptedTerminal(std::move(keys)), firstPoll_(firstPoll) {}
  void present(const platform::Screen& screen, bool now) override {
    if (now) {
      ScriptedTerminal::present(screen, now);
      return;
    }
    if (++polls_ >= firstPoll_ && rows.size() < 2) rows.push_back(row19(screen));
  }
  static std::string row19(const platform::Screen& screen) {
    std::string text;
    for (int c = 26; c <= 38; ++c) text += static_cast<char>(screen.cells[18][c - 1].ch);
    return text;
  }
  std::vector<std::string> rows;  // columns 26 to 38 of row 19

 private:
  long firstPoll_;
  long polls_ = 0;
};

// Ten million lines and one: a first-pass line counter of eight digits would come within one
// column of the caption's ":" at column 26, so it starts at column 28 and its triangle moves
// on to column 37 (the one at column 36 is blanked); at the end of the pass the triangle goes.
TEST_F(WholeNumbersTest, AnEightDigitLineCounterRunsOnToTheRight) {
  constexpr long Lines = 10000001;
  std::string program;
  program.reserve(3 * Lines);
  for (long n = 0; n < Lines; ++n) program += "5\n";  // a code line without names
  writeFile("T.BAS", program);
  program.clear();
  // The poll before line 10,000,000 shows line 9,999,999, the next one line 10,000,000.
  PollRowTerminal terminal({Key::Down, Key::Enter, Key::Enter}, 10000000);
  // The reads: Down and Enter in the program list, then the end of the program.
  std::string atEnd;
  int reads = 0;
  terminal.onRead = [&atEnd, &reads](const platform::Screen& screen) {
    if (++reads == 3) atEnd = PollRowTerminal::row19(screen);
  };
  runQuernax("O=NNYNF", terminal);
  resetAllState();
  ASSERT_EQ(terminal.rows.size(), 2u);
  const std::string Triangle(1, '\x11');
  EXPECT_EQ(terminal.rows[0], ": 9999999 " + Triangle + "  ");
  EXPECT_EQ(terminal.rows[1], ": 10000000 " + Triangle + " ");
  EXPECT_EQ(atEnd, ": 10000001   ");
}

// A program of 10,002 lines, 9,997 comment lines and then:
//   9998  '>
//   9999  Start: A = 1
//  10000  PRINT A; B: GOTO Start ' and a note of 50 x (75 characters)
//  10001  '<
//  10002  END
// A selective listing and both reports: every number field has five places.
TEST_F(WholeNumbersTest, SmallDocumentsOfAProgramOfTenThousandLines) {
  const std::string longLine = "PRINT A; B: GOTO Start ' " + std::string(50, 'x');
  ASSERT_EQ(longLine.size(), 75u);
  std::vector<std::string> lines(9997, "' c");
  for (const char* l : {"'>", "Start: A = 1"}) lines.push_back(l);
  lines.push_back(longLine);
  for (const char* l : {"'<", "END"}) lines.push_back(l);
  writeFile("T.BAS", source(lines));
  ASSERT_EQ(runInBatch({"O=NYYYF", "T.BAS"}), 0);

  // The listing: a number column of five places, text of 69 characters a line; the long line
  // folds after 69 and its rest stands under its text, after seven blanks.
  EXPECT_EQ(readFile("T.LST"), line("") + pageHeader(Standard, "T.BAS", 1, true) +
                                   line(" 9998  '>") + line(" 9999  Start: A = 1") +
                                   line("10000  " + longLine.substr(0, 69)) +
                                   line("       " + longLine.substr(69)) + line("\f"));

  // The user labels: fields of five places and a blank, after the name column of
  // nine characters.
  const Layout& L = Standard;
  EXPECT_EQ(readFile("T.XRF"), line("") + reportHeader(L, "T.BAS", 2, true, "Line Labels") +
                                   line("Start     9999 10000  ") + line(" ") +
                                   totals(L, 1, "Line Labels", 2, 1048482) +
                                   reportHeader(L, "T.BAS", 3, false, "Variables  ") +
                                   line("A         9999 10000  ") + line("B        10000  ") +
                                   line(" ") + totals(L, 2, "Variables  ", 3, 1048482) +
                                   reportHeader(L, "T.BAS", 4, false, "1 Ref Only ") + line(" ") +
                                   line("10000  B" + blanks(39)) + documentEnd(L));

  // The reserved words, each once.
  EXPECT_EQ(readFile("T.RWD"), line("") + reportHeader(L, "T.BAS", 5, true, "Res Words") +
                                   line("END      10002  ") + line("GOTO     10000  ") +
                                   line("PRINT    10000  ") + line(" ") +
                                   totals(L, 3, "Res Words", 3, 1048482) + documentEnd(L));
}

}  // namespace
}  // namespace run
