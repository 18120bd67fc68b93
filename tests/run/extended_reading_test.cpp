// The extended reading (--extended): small programs for each of its rules, with and without the
// option (without it every one keeps the refusal it always had), a line-numbered program of
// twenty lines and a program of numeric and named labels with their cross-references worked
// out by hand, and the page header's mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/batch.h"
#include "tests/support/test_support.h"
#include "tests/xref/document_text.h"

namespace run {
namespace {

using namespace document_text;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

const Layout Standard = standardLayout();

Layout extendedLayout() {
  Layout l = standardLayout();
  l.tag = "  [ QUERNAX+]";
  return l;
}
const Layout Extended = extendedLayout();

// Batch mode with or without the extended reading, a refused program's listing kept as far as
// it was written; the messages go to `messages`, each without the number of the line it names
// ("quernax: T.BAS:3: text" becomes "quernax: T.BAS: text").
int runWith(bool extended, const std::vector<std::string>& args, std::string& messages) {
  ::testing::internal::CaptureStderr();
  BatchOptions options;
  options.program.extended = extended;
  options.keepPartial = true;
  const int status = runBatch(args, options);
  messages = ::testing::internal::GetCapturedStderr();
  for (std::size_t at = 0; (at = messages.find(".BAS:", at)) != std::string::npos;) {
    std::size_t digits = at + 5;
    while (digits < messages.size() && messages[digits] >= '0' && messages[digits] <= '9') ++digits;
    if (digits > at + 5 && digits < messages.size() && messages[digits] == ':')
      messages.erase(at + 4, digits - (at + 4));
    at += 4;
  }
  return status;
}

// The listing of T.BAS holding the lines of `body` (each with its CR LF), 56 a page.
std::string listingOf(const Layout& l, const std::string& body) {
  std::string text = line(l.setup) + pageHeader(l, "T.BAS", 1, true);
  int onPage = 0, page = 1;
  for (std::size_t start = 0, end; (end = body.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    text += body.substr(start, end + 2 - start);
    if (++onPage == 56) {
      onPage = 0;
      text += pageHeader(l, "T.BAS", ++page, false);
    }
  }
  return text + documentEnd(l);
}

// The listing lines of line `number`, folded at 70 characters.
std::string folded(int number, const std::string& text) {
  std::string lines = line(lineNumber4(number) + "  " + text.substr(0, 70));
  for (std::size_t at = 70; at < text.size(); at += 70)
    lines += line("      " + text.substr(at, 70));
  return lines;
}

// A group line of a report whose name column is nine characters wide.
std::string group(const std::string& name, const std::vector<int>& lines) {
  std::string text = nameColumn(Standard, name);
  for (const int n : lines) text += field(n);
  return line(text + " ");
}

class ExtendedReadingTest : public ::testing::Test {
 protected:
  TempDir dir;
  FixedRun fixed;
};

TEST_F(ExtendedReadingTest, EachRuleWithAndWithoutTheOption) {
  struct Case {
    const char* name;
    std::string program;
    std::string extendedBody;     // the listing's lines with the extended reading
    std::string extendedMessage;  // its refusal, empty when the program is accepted
    std::string plainMessage;     // without the option: the refusal, empty when accepted
  };
  // Batch mode follows a refusal that the extended reading would not make with a line saying
  // what that reading does.
  const auto noted = [](const std::string& refusal, const std::string& note) {
    return refusal + "\nquernax: T.BAS: " + note;
  };
  const std::string LineNumbers = noted("This program contains line numbers- not accepted.",
                                        "--extended reads line numbers, as numeric labels");
  const std::string LongLine =
      noted("This is not an ASCII file. CH= 255",
            "the line is longer than 248 characters: --extended reads lines of any length");
  const std::string HighCode =
      "--extended reads codes from 128 up in DATA lines and after a REM in any letter case";
  const std::string wide = "' " + std::string(298, 'x');   // 300 characters
  const std::string huge = "' " + std::string(9998, 'y');  // longer than a reader's block
  const std::vector<Case> cases = {
      {"a numeric label with its GOSUB", source({"GOSUB 100", "END", "100 PRINT \"x\"", "RETURN"}),
       listed(Extended, 1, "GOSUB 100") + listed(Extended, 2, "END") +
           listed(Extended, 3, "100 PRINT \"x\"") + listed(Extended, 4, "RETURN"),
       "", LineNumbers},
      {"an ON ... GOTO list", source({"ON K GOTO 10, 20", "10 PRINT 1", "20 END"}),
       listed(Extended, 1, "ON K GOTO 10, 20") + listed(Extended, 2, "10 PRINT 1") +
           listed(Extended, 3, "20 END"),
       "", LineNumbers},
      {"a 300-character line", source({wide}), folded(1, wide), "", LongLine},
      {"a line longer than a block of the reader", source({huge, "A = 1"}),
       folded(1, huge) + listed(Extended, 2, "A = 1"), "", LongLine},
      // TABs go to the next multiple of eight columns, leading ones and those in literals too.
      {"a TAB after code", source({"B =\t2"}), listed(Extended, 1, "B =     2"), "",
       noted("This is not an ASCII file. CH= 9", "--extended reads TABs anywhere in a line")},
      {"a leading TAB and one in a literal", source({"\tX = 1", "PRINT \"a\tb\""}),
       listed(Extended, 1, "        X = 1") + listed(Extended, 2, "PRINT \"a        b\""), "", ""},
      {"a byte-order mark", "\xEF\xBB\xBF" + source({"A = 1"}), listed(Extended, 1, "A = 1"), "",
       noted("This is not an ASCII file. CH= 239",
             "the file begins with a UTF-8 byte-order mark, which --extended skips")},
      {"box characters in DATA", source({"DATA \xC4\xC4,\xB3"}),
       listed(Extended, 1, "DATA \xC4\xC4,\xB3"), "",
       noted("This is not an ASCII file. CH= 196", HighCode)},
      {"box characters in a string", source({"PRINT \"\xC9\xCD\xBB\""}),
       listed(Extended, 1, "PRINT \"\xC9\xCD\xBB\""), "", ""},
      {"box characters after a lower-case rem", source({"X = 1: rem \xC4"}),
       listed(Extended, 1, "X = 1: rem \xC4"), "",
       noted("This is not an ASCII file. CH= 196", HighCode)},
      {"a byte of 200 in a name", source({"A = 1", "B\xC8 = 1"}), listed(Extended, 1, "A = 1"),
       "This is not an ASCII file. CH= 200", "This is not an ASCII file. CH= 200"},
      // Tokenized and binary programs: refused at their first line, with how to save them.
      {"a tokenized program", std::string("\xFF\x34\x12\x0a\x00\x91\x20\x31\x00", 9), "",
       "Tokenized, not a text file: SAVE \"NAME\",A saves text",
       "This is not an ASCII file. CH= 255"},
      {"a program in the fast-load form", std::string("\xFC\x00\x01\x00\x0C\x00", 6), "",
       "QB binary, not a text file: Save As, Text format", "This is not an ASCII file. CH= 252"},
      {"text in UTF-16",
       std::string("\xFF\xFE"
                   "A\x00=\x00"
                   "1\x00",
                   8),
       "", "Not a text file (NUL bytes): save it as plain text",
       "This is not an ASCII file. CH= 255"},
      {"a NUL inside the first line",
       std::string("A\x00"
                   "B = 1\r\n",
                   9),
       "", "Not a text file (NUL bytes): save it as plain text",
       "This is not an ASCII file. CH= 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("T.BAS", c.program);
    std::string messages;
    EXPECT_EQ(runWith(true, {"O=YNYNF", "T.BAS"}, messages), c.extendedMessage.empty() ? 0 : 1);
    EXPECT_EQ(messages,
              c.extendedMessage.empty() ? "" : "quernax: T.BAS: " + c.extendedMessage + "\n");
    EXPECT_EQ(readFile("T.LST"), listingOf(Extended, c.extendedBody));
    EXPECT_EQ(fileExists("T.XRF"), c.extendedMessage.empty());
    std::remove("T.XRF");

    EXPECT_EQ(runWith(false, {"O=YNYNF", "T.BAS"}, messages), c.plainMessage.empty() ? 0 : 1);
    EXPECT_EQ(messages, c.plainMessage.empty() ? "" : "quernax: T.BAS: " + c.plainMessage + "\n");
    EXPECT_EQ(fileExists("T.XRF"), c.plainMessage.empty());
    std::remove("T.XRF");
  }
}

// A line-numbered program of twenty lines: every line number is a label definition, every
// target of a jump has its definition and then the lines that jump to it.
TEST_F(ExtendedReadingTest, LineNumberedProgramGetsItsJumpTargets) {
  writeFile("T.BAS", source({
                         "10 REM GUESSING GAME",                  // line 1
                         "20 RANDOMIZE TIMER",                    // 2
                         "30 N = INT(RND * 100) + 1",             // 3
                         "40 T = 0",                              // 4
                         "50 PRINT \"GUESS A NUMBER\"",           // 5
                         "60 INPUT G",                            // 6
                         "70 T = T + 1",                          // 7
                         "80 IF G = N THEN 140",                  // 8
                         "90 IF G < N THEN 120",                  // 9
                         "100 PRINT \"TOO HIGH\"",                // 10
                         "110 GOTO 60",                           // 11
                         "120 PRINT \"TOO LOW\"",                 // 12
                         "130 GOTO 60",                           // 13
                         "140 PRINT \"RIGHT IN\"; T; \"TRIES\"",  // 14
                         "150 GOSUB 200",                         // 15
                         "160 INPUT \"AGAIN\"; A$",               // 16
                         "170 IF A$ = \"Y\" THEN 30",             // 17
                         "180 END",                               // 18
                         "200 PRINT \"WELL DONE\"",               // 19
                         "210 RETURN",                            // 20
                     }));
  std::string messages;
  ASSERT_EQ(runWith(true, {"O=NNYNF", "T.BAS"}, messages), 0) << messages;
  const Layout& L = Extended;
  // The labels in numeric order, 100 after 90; 30, 60, 120, 140 and 200 are jumped to. The
  // variables: A$, G, N and T (twice on line 7). The single references: the labels nothing
  // jumps to; every variable is used more than once, so no blank line follows them.
  const std::string expected =
      line("") + reportHeader(L, "T.BAS", 1, true, "Line Labels") + group("10", {1}) +
      group("20", {2}) + group("30", {3, 17}) + group("40", {4}) + group("50", {5}) +
      group("60", {6, 11, 13}) + group("70", {7}) + group("80", {8}) + group("90", {9}) +
      group("100", {10}) + group("110", {11}) + group("120", {12, 9}) + group("130", {13}) +
      group("140", {14, 8}) + group("150", {15}) + group("160", {16}) + group("170", {17}) +
      group("180", {18}) + group("200", {19, 15}) + group("210", {20}) + line(" ") +
      totals(L, 20, "Line Labels", 26) + reportHeader(L, "T.BAS", 2, false, "Variables  ") +
      group("A$", {16, 17}) + group("G", {6, 8, 9}) + group("N", {3, 8, 9}) +
      group("T", {4, 7, 7, 14}) + line(" ") + totals(L, 4, "Variables  ", 12) +
      reportHeader(L, "T.BAS", 3, false, "1 Ref Only ") + single(L, 1, "10") + single(L, 2, "20") +
      single(L, 4, "40") + single(L, 5, "50") + single(L, 7, "70") + single(L, 8, "80") +
      single(L, 9, "90") + single(L, 10, "100") + single(L, 11, "110") + single(L, 13, "130") +
      single(L, 15, "150") + single(L, 16, "160") + single(L, 17, "170") + single(L, 18, "180") +
      single(L, 20, "210") + documentEnd(L);
  EXPECT_EQ(readFile("T.XRF"), expected);
}

// Numeric labels come first in the label section, in numeric order (9, 20, 100, not the text
// order 100, 20, 9), then a line with one blank, then the named labels; a number no line
// defines (5) stays with the variables. 0100 and 100 are one label.
TEST_F(ExtendedReadingTest, NumericLabelsHaveTheirOwnPartOfTheLabelSection) {
  writeFile("T.BAS", source({
                         "Start: GOSUB 20",  // line 1
                         "GOTO 5",           // 2
                         "20 PRINT",         // 3
                         "0100 GOTO Start",  // 4
                         "9 RETURN",         // 5
                         "IF X THEN 100",    // 6
                     }));
  std::string messages;
  ASSERT_EQ(runWith(true, {"O=NNYYF", "T.BAS"}, messages), 0) << messages;
  const Layout& L = Extended;
  EXPECT_EQ(readFile("T.XRF"),
            line("") + reportHeader(L, "T.BAS", 1, true, "Line Labels") + group("9", {5}) +
                group("20", {3, 1}) + group("100", {4, 6}) + line(" ") + group("Start", {1, 4}) +
                line(" ") + totals(L, 4, "Line Labels", 7) +
                reportHeader(L, "T.BAS", 2, false, "Variables  ") + group("5", {2}) +
                group("X", {6}) + line(" ") + totals(L, 2, "Variables  ", 2) +
                reportHeader(L, "T.BAS", 3, false, "1 Ref Only ") + single(L, 5, "9") + line(" ") +
                single(L, 2, "5") + single(L, 6, "X") + documentEnd(L));
  // Numbers are no reserved words: the reserved-word report is as it would be without them.
  EXPECT_EQ(readFile("T.RWD"), line("") + reportHeader(L, "T.BAS", 4, true, "Res Words") +
                                   group("GOSUB", {1}) + group("GOTO", {2, 4}) + group("IF", {6}) +
                                   group("PRINT", {3}) + group("RETURN", {5}) + group("THEN", {6}) +
                                   line(" ") + totals(L, 6, "Res Words", 7) + documentEnd(L));
}

TEST_F(ExtendedReadingTest, HeaderMarkKeepsTheHeaderWidth) {
  EXPECT_EQ(Extended.tag.size(), Standard.tag.size());
  writeFile("T.BAS", source({"A = 1"}));
  std::string messages;
  ASSERT_EQ(runWith(true, {"O=YNNNF", "T.BAS"}, messages), 0);
  EXPECT_EQ(readFile("T.LST"), listingOf(Extended, listed(Extended, 1, "A = 1")));
  ASSERT_EQ(runWith(false, {"O=YNNNF", "T.BAS"}, messages), 0);
  EXPECT_EQ(readFile("T.LST"), listingOf(Standard, listed(Standard, 1, "A = 1")));
}

}  // namespace
}  // namespace run
