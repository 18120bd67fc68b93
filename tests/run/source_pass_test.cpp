// The listing pass on small programs: the .LST bytes for full and selective listings, folding,
// page breaks, line numbering, the rejections and their document endings, Esc and the reference
// overflow, all worked out from the listing rules and compared byte for byte.
#include "run/source_pass.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <functional>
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
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;
namespace Key = platform::Key;

const Layout Standard = standardLayout();

// The listing document of T.BAS around the given page bodies: the set-up line, a header before
// each body (the first without form feed), the end line.
std::string listingOf(const std::vector<std::string>& pages, const Layout& l = Standard) {
  std::string text = line(l.setup);
  for (std::size_t i = 0; i < pages.size(); ++i)
    text += pageHeader(l, "T.BAS", static_cast<int>(i) + 1, i == 0) + pages[i];
  return text + documentEnd(l);
}

// Listing lines for the numbers first..last, each with the given text.
std::string listedRange(int first, int last, const std::string& text) {
  std::string lines;
  for (int n = first; n <= last; ++n) lines += listed(Standard, n, text);
  return lines;
}

std::vector<std::string> repeated(int count, const std::string& text) {
  return std::vector<std::string>(static_cast<std::size_t>(count), text);
}

// A terminal whose polls during the source pass answer from a list (None once it runs out);
// reads come from the key script as usual.
class PassTerminal : public platform::ScriptedTerminal {
 public:
  PassTerminal(std::deque<platform::KeyCode> keys, std::deque<platform::KeyCode> polls)
      : ScriptedTerminal(std::move(keys)), polls_(std::move(polls)) {}
  platform::KeyCode pollKey() override {
    if (polls_.empty()) return Key::None;
    const platform::KeyCode k = polls_.front();
    polls_.pop_front();
    return k;
  }

 private:
  std::deque<platform::KeyCode> polls_;
};

// Runs the interactive program on T.BAS (the only program, picked with Down and Enter) with the
// given answers; `polls` are the keys found by the per-line polls, `keys` follow the pick.
// Returns the screen as it stood at every key read.
std::vector<platform::Screen> runInteractive(const std::string& answers,
                                             std::deque<platform::KeyCode> polls,
                                             std::deque<platform::KeyCode> keys = {}) {
  keys.push_front(Key::Enter);
  keys.push_front(Key::Down);
  PassTerminal terminal(std::move(keys), std::move(polls));
  std::vector<platform::Screen> screens;
  terminal.onRead = [&screens](const platform::Screen& screen) { screens.push_back(screen); };
  runQuernax("O=" + answers, terminal);
  resetAllState();
  return screens;
}

// The characters of a screen row from a column on.
std::string cells(const platform::Screen& screen, int row, int column, int width) {
  std::string text;
  for (int c = column; c < column + width; ++c)
    text += static_cast<char>(screen.cells[row - 1][c - 1].ch);
  return text;
}

// TRUE when one of the screens shows the overflow notice for line 30.
bool overflowNoticeShown(const std::vector<platform::Screen>& screens) {
  for (const platform::Screen& screen : screens)
    if (cells(screen, 21, 1, 30) == "   REF OVERFLOW at Line #   30") return true;
  return false;
}

class SourcePassTest : public ::testing::Test {
 protected:
  TempDir dir;
  FixedRun fixed;
};

// --- Full listings --------------------------------------------------------------------------

TEST_F(SourcePassTest, EmptyProgramGivesSetupLineOneHeaderAndEndLine) {
  writeFile("T.BAS", "");
  EXPECT_EQ(runInBatch({"O=YNNNF", "T.BAS"}), 0);
  EXPECT_EQ(readFile("T.LST"), listingOf({""}));
}

TEST_F(SourcePassTest, ListsEveryLineWithItsNumber) {
  // An empty line is its number and three blanks; the last line has no CR LF and is listed
  // like the others; leading TABs become three blanks each, a TAB in a literal or a comment
  // stays; comment lines are listed unchanged.
  writeFile("T.BAS",
            "A = 1\r\n\r\n\t\tB = 2\r\nPRINT \"a\tb\"\r\nC = 3 ' x\ty\r\nREM 10\r\n"
            "' 10 PRINT\r\n5\r\nrem note\r\nRem\r\nREMARK = 1\r\nEND");
  EXPECT_EQ(runInBatch({"O=YNNNF", "T.BAS"}), 0);
  EXPECT_EQ(readFile("T.LST"),
            listingOf({listed(Standard, 1, "A = 1") + listed(Standard, 2, " ") +
                       listed(Standard, 3, "      B = 2") + listed(Standard, 4, "PRINT \"a\tb\"") +
                       listed(Standard, 5, "C = 3 ' x\ty") + listed(Standard, 6, "REM 10") +
                       listed(Standard, 7, "' 10 PRINT") + listed(Standard, 8, "5") +
                       listed(Standard, 9, "rem note") + listed(Standard, 10, "Rem") +
                       listed(Standard, 11, "REMARK = 1") + listed(Standard, 12, "END")}));
}

TEST_F(SourcePassTest, PageBreaksAfterTheFiftySixthLine) {
  struct Case {
    int lines;
    std::vector<std::string> pages;
  };
  const std::string text = "' c";
  const std::vector<Case> cases = {
      {55, {listedRange(1, 55, text)}},
      // The header follows the 56th line even when it is the last: an empty last page.
      {56, {listedRange(1, 56, text), ""}},
      {57, {listedRange(1, 56, text), listedRange(57, 57, text)}},
      {113, {listedRange(1, 56, text), listedRange(57, 112, text), listedRange(113, 113, text)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    writeFile("T.BAS", source(repeated(c.lines, text)));
    EXPECT_EQ(runInBatch({"O=YNNNF", "T.BAS"}), 0);
    EXPECT_EQ(readFile("T.LST"), listingOf(c.pages));
  }
}

TEST_F(SourcePassTest, LongLinesFoldUnderTheirText) {
  const std::string a(70, 'a'), b(70, 'b'), c(10, 'c');
  // 54 short lines put the folded line's second piece on the 56th line of the page: the break
  // comes after it and the third piece opens page 2.
  std::vector<std::string> lines = repeated(54, "' c");
  lines.push_back("'" + a.substr(1) + b + c);
  lines.push_back(std::string(70, 'd') + "   ");  // trailing blanks fold like text
  writeFile("T.BAS", source(lines));
  EXPECT_EQ(runInBatch({"O=YNNNF", "T.BAS"}), 0);
  const std::string first =
      listedRange(1, 54, "' c") + line("  55  '" + a.substr(1)) + line("      " + b);
  const std::string second =
      line("      " + c) + line("  56  " + std::string(70, 'd')) + line("         ");
  EXPECT_EQ(readFile("T.LST"), listingOf({first, second}));
}

TEST_F(SourcePassTest, MarginMovesTextAndFoldsAtTheNarrowerWidth) {
  const Layout margin5 = standardLayout(5);  // text width 65
  writeFile("T.BAS", source({"'" + std::string(69, 'x'), "A = 1"}));
  EXPECT_EQ(runInBatch({"O=YNNNF", "L=5", "T.BAS"}), 0);
  EXPECT_EQ(readFile("T.LST"),
            listingOf({line("        1  '" + std::string(64, 'x')) +
                       line("           " + std::string(5, 'x')) + line("        2  A = 1")},
                      margin5));
}

TEST_F(SourcePassTest, DoubleApostropheStartsAPageInAFullListing) {
  // In a full listing the selective markers are ordinary comment lines.
  writeFile("T.BAS", source({"A = 1", "'' x", "'< y", "'> z"}));
  EXPECT_EQ(runInBatch({"O=YNNNF", "T.BAS"}), 0);
  EXPECT_EQ(readFile("T.LST"),
            listingOf({listed(Standard, 1, "A = 1"), listed(Standard, 2, "'' x") +
                                                         listed(Standard, 3, "'< y") +
                                                         listed(Standard, 4, "'> z")}));
}

TEST_F(SourcePassTest, LineNumbersPastTenThousandArePrintedWhole) {
  // 10012 lines: a number column of five places for the whole listing, the text part one
  // character narrower (69), so that a folded line's pieces stand under the text and no line
  // is wider than before.
  std::vector<std::string> lines = repeated(10012, "' c");
  lines[9998] = "'" + std::string(68, 'a') + "bc";  // line 9999: 71 characters
  writeFile("T.BAS", source(lines));
  EXPECT_EQ(runInBatch({"O=YNNNF", "T.BAS"}), 0);
  std::vector<std::string> pages;
  std::string page;
  int onPage = 0;
  for (int n = 1; n <= 10012; ++n) {
    const std::string& text = lines[static_cast<std::size_t>(n - 1)];
    if (text.size() > 69) {
      page += line(" 9999  " + text.substr(0, 69));
      if (++onPage == 56) pages.push_back(page), page.clear(), onPage = 0;
      page += line("       " + text.substr(69));
    } else {
      page += listed(Standard, n, text, 5);
    }
    if (++onPage == 56) pages.push_back(page), page.clear(), onPage = 0;
  }
  pages.push_back(page);
  const std::string listing = readFile("T.LST");
  EXPECT_EQ(listing, listingOf(pages));
  EXPECT_NE(listing.find("\r\n    1  ' c\r\n"), std::string::npos);
  EXPECT_NE(listing.find("\r\n 9999  '" + std::string(68, 'a') + "\r\n       bc\r\n" +
                         "10000  ' c\r\n10001  ' c\r\n"),
            std::string::npos);
  EXPECT_NE(listing.find("\r\n10012  ' c\r\n"), std::string::npos);
}

// --- Selective listings ---------------------------------------------------------------------

TEST_F(SourcePassTest, SelectiveMarkersSwitchTheListing) {
  writeFile("T.BAS",
            source({"A = 1", "'> start", "B = 2", " '< not a marker", "\t'< nor this", "'>again",
                    "'< stop", "C = 3", "'< again", "'' skipped", "'>", "''", "D = 4"}));
  EXPECT_EQ(runInBatch({"O=NYNNF", "T.BAS"}), 0);
  EXPECT_EQ(readFile("T.LST"),
            listingOf({listed(Standard, 2, "'> start") + listed(Standard, 3, "B = 2") +
                           listed(Standard, 4, " '< not a marker") +
                           listed(Standard, 5, "   '< nor this") + listed(Standard, 6, "'>again"),
                       listed(Standard, 11, "'>"),
                       listed(Standard, 12, "''") + listed(Standard, 13, "D = 4")}));
}

TEST_F(SourcePassTest, SelectiveListingWithoutStartMarkerHasNoHeader) {
  writeFile("T.BAS", source({"A = 1", " '> indented", "'' x"}));
  EXPECT_EQ(runInBatch({"O=NYNNF", "T.BAS"}), 0);
  EXPECT_EQ(readFile("T.LST"), line("") + line("\f"));
}

// --- Rejections -----------------------------------------------------------------------------

TEST_F(SourcePassTest, RejectedProgramsEndTheListingAndGetNoReport) {
  struct Case {
    const char* name;
    std::string offending;
    std::string message;
    std::string note;  // batch mode's line after it: what the extended reading does instead
  };
  const std::string Ascii = "This is not an ASCII file. CH= ";
  const std::string LongLine =
      "the line is longer than 248 characters: --extended reads lines of any length";
  const std::vector<Case> cases = {
      {"line numbers", "10 PRINT X", "This program contains line numbers- not accepted.",
       "--extended reads line numbers, as numeric labels"},
      {"249 characters", "'" + std::string(248, 'x'), Ascii + "255", LongLine},
      {"249 with leading TAB", "\t'" + std::string(247, 'x'), Ascii + "255", LongLine},
      // Longer than a block of the reader, and than the larger blocks of the pass's own reader.
      {"5000 characters", std::string(5000, 'x'), Ascii + "255", LongLine},
      {"70000 characters", std::string(70000, 'x'), Ascii + "255", LongLine},
      {"TAB in code", "B =\t2", Ascii + "9", "--extended reads TABs anywhere in a line"},
      // A code from 128 up in a name is refused by either reading.
      {"code 200 in code", "B = 2 \xc8", Ascii + "200", ""},
      {"code 200 after lower-case rem", "B = 2: rem \xc8", Ascii + "200",
       "--extended reads codes from 128 up in DATA lines and after a REM in any letter case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("T.BAS", source({"A = 1", c.offending, "C = 3"}));
    std::remove("T.XRF");
    std::string messages;
    EXPECT_EQ(runInBatch({"O=YNYNF", "T.BAS"}, &messages), 1);
    EXPECT_EQ(messages, "quernax: T.BAS:2: " + c.message + "\n" +
                            (c.note.empty() ? "" : "quernax: T.BAS: " + c.note + "\n"));
    EXPECT_EQ(readFile("T.LST"), listingOf({listed(Standard, 1, "A = 1")}));
    EXPECT_FALSE(fileExists("T.XRF"));
  }
}

TEST_F(SourcePassTest, RejectionWhileSelectiveListingIsOffAddsNoEndLine) {
  writeFile("T.BAS", source({"'>", "A = 1", "'<", "10 PRINT X"}));
  EXPECT_EQ(runInBatch({"O=NYYNF", "T.BAS"}), 1);
  EXPECT_EQ(readFile("T.LST"), line("") + pageHeader(Standard, "T.BAS", 1, true) +
                                   listed(Standard, 1, "'>") + listed(Standard, 2, "A = 1"));
  EXPECT_FALSE(fileExists("T.XRF"));
}

TEST_F(SourcePassTest, AcceptsTheLongestLineAndCharactersInLiteralsAndComments) {
  const std::string longest = "'" + std::string(247, 'x');  // 248 characters
  // 248 characters as read; the TAB makes it 250 only after the length test.
  const std::string tabbed = "\t'" + std::string(246, 'y');
  const std::string expanded = "   '" + std::string(246, 'y');
  writeFile("T.BAS", source({longest, "PRINT \"\xc8\": B = 1 ' \xc9", "REM \x01", tabbed}));
  std::string messages;
  EXPECT_EQ(runInBatch({"O=YNNNF", "T.BAS"}, &messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(
      readFile("T.LST"),
      listingOf(
          {line("   1  " + longest.substr(0, 70)) + line("      " + longest.substr(70, 70)) +
           line("      " + longest.substr(140, 70)) + line("      " + longest.substr(210)) +
           listed(Standard, 2, "PRINT \"\xc8\": B = 1 ' \xc9") + listed(Standard, 3, "REM \x01") +
           line("   4  " + expanded.substr(0, 70)) + line("      " + expanded.substr(70, 70)) +
           line("      " + expanded.substr(140, 70)) + line("      " + expanded.substr(210))}));
}

// --- Esc during the pass --------------------------------------------------------------------

TEST_F(SourcePassTest, EscDuringTheListingWritesTheAbortLine) {
  writeFile("T.BAS", source({"A = 1", "B = 2", "C = 3", "D = 4"}));
  // Keys other than Esc found by the polls are dropped; Esc comes with line 3.
  runInteractive("YNYNF", {'x', Key::Enter, Key::Esc});
  EXPECT_EQ(readFile("T.LST"), line("") + pageHeader(Standard, "T.BAS", 1, true) +
                                   listed(Standard, 1, "A = 1") + listed(Standard, 2, "B = 2") +
                                   line("..............Aborted by User..............\f"));
  EXPECT_FALSE(fileExists("T.XRF"));
}

TEST_F(SourcePassTest, AbortLineStartsWithTheMargin) {
  const Layout margin3 = standardLayout(3);
  writeFile("T.BAS", source({"A = 1", "B = 2"}));
  runInteractive("YNNNF L=3", {Key::None, Key::Esc});
  EXPECT_EQ(readFile("T.LST"), line("") + pageHeader(margin3, "T.BAS", 1, true) +
                                   listed(margin3, 1, "A = 1") +
                                   line("   ..............Aborted by User..............\f"));
}

TEST_F(SourcePassTest, EscWhileSelectiveListingIsOffClosesWithoutAbortLine) {
  writeFile("T.BAS", source({"'>", "A = 1", "'<", "B = 2", "C = 3"}));
  runInteractive("NYYNF", {Key::None, Key::None, Key::None, Key::None, Key::Esc});
  EXPECT_EQ(readFile("T.LST"), line("") + pageHeader(Standard, "T.BAS", 1, true) +
                                   listed(Standard, 1, "'>") + listed(Standard, 2, "A = 1"));
  EXPECT_FALSE(fileExists("T.XRF"));
}

TEST_F(SourcePassTest, CountersShowTheLastCodeLineOfEachPass) {
  // Pass 1 stores A, B, A, B; pass 2 stores PRINT. The comment lines do not move the line
  // counters, and the pointers of both passes are gone at the end.
  writeFile("T.BAS", source({"A = 1", "' c", "B = A", "PRINT B", "' end"}));
  const std::vector<platform::Screen> screens = runInteractive("NNYYF", {});
  ASSERT_GE(screens.size(), 3u);
  const platform::Screen& end = screens[2];  // the key wait after the program
  // Line counters at columns 31 and 46, pointers at 36 and 51, reference counters at 30, 45.
  EXPECT_EQ(cells(end, 19, 31, 21), "   4" + blanks(11) + "   4" + blanks(2));
  EXPECT_EQ(cells(end, 20, 30, 20), "    4" + blanks(10) + "    1");
}

TEST_F(SourcePassTest, EscInTheSecondPassKeepsTheFirstReportOnly) {
  writeFile("T.BAS", source({"A = 1", "PRINT A"}));
  runInteractive("NNYYF", {Key::None, Key::None, Key::Esc});
  EXPECT_TRUE(fileExists("T.XRF"));
  EXPECT_FALSE(fileExists("T.RWD"));
  EXPECT_FALSE(fileExists("T.LST"));
}

// --- Reference overflow ---------------------------------------------------------------------

// 300 slots: (25200 - 6000) \ 64.
constexpr const char* Budget300 = "25200";
const std::string TenRefs = "A = B + C + D + E + F + G + H + I + J";
const std::string Marker =
    std::string(20, '=') + " Start of Ref Limit Overflow " + std::string(20, '=');

class OverflowTest : public ::testing::Test {
 protected:
  TempDir dir;
  FixedRun fixed{Budget300};
};

TEST_F(OverflowTest, EnterLetsTheListingRunOnWithTheMarker) {
  struct Case {
    int lines;  // of ten references each; line 30 holds references 291 to 300
  };
  // With exactly 300 references the notice still comes after the last one.
  for (const Case& c : {Case{32}, Case{30}}) {
    SCOPED_TRACE(c.lines);
    writeFile("T.BAS", source(repeated(c.lines, TenRefs)));
    std::string messages;
    EXPECT_EQ(runInBatch({"O=YNYYF", "T.BAS"}, &messages), 1);
    EXPECT_NE(messages.find("REF OVERFLOW"), std::string::npos);
    EXPECT_EQ(readFile("T.LST"), listingOf({listedRange(1, 29, TenRefs) + line(Marker) +
                                            listedRange(30, c.lines, TenRefs)}));
    EXPECT_FALSE(fileExists("T.XRF"));
    EXPECT_FALSE(fileExists("T.RWD"));
  }
}

TEST_F(OverflowTest, TwoHundredNinetyNineReferencesFit) {
  std::vector<std::string> lines = repeated(29, TenRefs);
  lines.push_back("A = B + C + D + E + F + G + H + I");
  writeFile("T.BAS", source(lines));
  EXPECT_EQ(runInBatch({"O=YNYNF", "T.BAS"}), 0);
  EXPECT_EQ(readFile("T.LST"),
            listingOf({listedRange(1, 29, TenRefs) + listed(Standard, 30, lines.back())}));
  EXPECT_TRUE(fileExists("T.XRF"));
}

TEST_F(OverflowTest, EnterInteractivelyLetsTheListingRunOn) {
  writeFile("T.BAS", source(repeated(31, TenRefs)));
  const std::vector<platform::Screen> screens = runInteractive("YNYNF", {}, {Key::Enter});
  EXPECT_TRUE(overflowNoticeShown(screens));
  // While the notice waits, the line counter and its pointer stand for line 30.
  ASSERT_GE(screens.size(), 3u);
  EXPECT_EQ(cells(screens[2], 19, 31, 6), "  30 \x11");
  EXPECT_EQ(readFile("T.LST"),
            listingOf({listedRange(1, 29, TenRefs) + line(Marker) + listedRange(30, 31, TenRefs)}));
  EXPECT_FALSE(fileExists("T.XRF"));
}

// The slot counter on row 20 shows the slot filled before the one that fills the table,
// whether that comes inside a line or as its first reference.
TEST_F(OverflowTest, NoticeShowsTheSlotBeforeOnTheCounter) {
  struct Case {
    std::vector<std::string> lines;
    const char* lineText;  // row 21 from column 27: the line of the overflow
  };
  std::vector<std::string> atLineStart = repeated(29, TenRefs);
  atLineStart.push_back("A = B + C + D + E + F + G + H + I");  // slots 291 to 299
  atLineStart.push_back("Z = 1");                              // slot 300
  const Case cases[] = {{repeated(31, TenRefs), "  30"}, {atLineStart, "  31"}};
  for (const Case& c : cases) {
    writeFile("T.BAS", source(c.lines));
    const std::vector<platform::Screen> screens = runInteractive("NNYNF", {}, {Key::Enter});
    const platform::Screen* notice = nullptr;
    for (const platform::Screen& screen : screens)
      if (cells(screen, 21, 1, 24) == "   REF OVERFLOW at Line ") notice = &screen;
    ASSERT_NE(notice, nullptr) << c.lineText;
    EXPECT_EQ(cells(*notice, 20, 30, 5), "  299") << c.lineText;
    EXPECT_EQ(cells(*notice, 21, 27, 4), c.lineText);
    EXPECT_EQ(cells(*notice, 21, 43, 5), "  300") << c.lineText;
  }
}

TEST_F(OverflowTest, EscEndsTheListingAtTheMarker) {
  writeFile("T.BAS", source(repeated(31, TenRefs)));
  EXPECT_TRUE(overflowNoticeShown(runInteractive("YNYNF", {}, {Key::Esc})));
  EXPECT_EQ(readFile("T.LST"), line("") + pageHeader(Standard, "T.BAS", 1, true) +
                                   listedRange(1, 29, TenRefs) + line(Marker) + line("\f"));
  EXPECT_FALSE(fileExists("T.XRF"));
}

TEST_F(OverflowTest, WithoutListingTheProgramEndsAndNoReportIsMade) {
  writeFile("T.BAS", source(repeated(31, TenRefs)));
  struct Case {
    const char* name;
    platform::KeyCode key;
  };
  for (const Case& c : {Case{"Enter", Key::Enter}, Case{"Esc", Key::Esc}}) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(overflowNoticeShown(runInteractive("NNYNF", {}, {c.key})));
    EXPECT_FALSE(fileExists("T.LST"));
    EXPECT_FALSE(fileExists("T.XRF"));
  }
  // Ten reserved words a line fill the table in the reserved-word pass just the same.
  writeFile("T.BAS",
            source(repeated(31, "PRINT ABS + ATN + COS + SIN + TAN + EXP + LOG + SQR + SGN")));
  EXPECT_EQ(runInBatch({"O=NNNYF", "T.BAS"}), 1);
  EXPECT_FALSE(fileExists("T.LST"));
  EXPECT_FALSE(fileExists("T.RWD"));
}

TEST_F(OverflowTest, SelectiveListingSwitchedOffEndsTheRunWithoutEndLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string listing;
  };
  std::vector<std::string> offAtOverflow = {"'>", "'<"};
  std::vector<std::string> offAfterOverflow = {"'>"};
  for (const std::string& l : repeated(31, TenRefs)) {
    offAtOverflow.push_back(l);
    offAfterOverflow.push_back(l);
  }
  offAfterOverflow.push_back("'<");
  offAfterOverflow.push_back("A = 1");
  offAfterOverflow.push_back("B = 2");
  const std::string start =
      line("") + pageHeader(Standard, "T.BAS", 1, true) + listed(Standard, 1, "'>");
  const std::vector<Case> cases = {
      // The overflow on line 32 finds the listing off: no marker, the run ends.
      {"off at the overflow", offAtOverflow, start},
      // The overflow on line 31 lets the listing go on; the first code line after "'<" ends it.
      {"off after the overflow", offAfterOverflow,
       start + listedRange(2, 30, TenRefs) + line(Marker) + listedRange(31, 32, TenRefs)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("T.BAS", source(c.lines));
    EXPECT_EQ(runInBatch({"O=NYYNF", "T.BAS"}), 1);
    EXPECT_EQ(readFile("T.LST"), c.listing);
    EXPECT_FALSE(fileExists("T.XRF"));
  }
}

TEST_F(OverflowTest, OverflowInTheSecondPassKeepsTheFirstReport) {
  // Only reserved words: the user-label pass stores nothing, the reserved-word pass overflows.
  writeFile("T.BAS",
            source(repeated(31, "PRINT ABS + ATN + COS + SIN + TAN + EXP + LOG + SQR + SGN")));
  EXPECT_EQ(runInBatch({"O=NNYYF", "T.BAS"}), 1);
  EXPECT_EQ(readFile("T.XRF"),
            line("") + reportHeader(Standard, "T.BAS", 1, true, "Line Labels") + line(" ") +
                line(" ") + totals(Standard, 0, "Line Labels", 0, 300) +
                reportHeader(Standard, "T.BAS", 2, false, "1 Ref Only ") + documentEnd(Standard));
  EXPECT_FALSE(fileExists("T.RWD"));
}

TEST_F(OverflowTest, MarkerThatFillsAPageIsFollowedByAReportHeader) {
  // 55 lines before the overflowing line 56: the marker is the page's 56th line and the next
  // page opens with the report header of the current section.
  std::vector<std::string> lines = repeated(26, "' c");
  for (const std::string& l : repeated(32, TenRefs)) lines.push_back(l);
  writeFile("T.BAS", source(lines));
  EXPECT_EQ(runInBatch({"O=YNYNF", "T.BAS"}), 1);
  EXPECT_EQ(readFile("T.LST"), line("") + pageHeader(Standard, "T.BAS", 1, true) +
                                   listedRange(1, 26, "' c") + listedRange(27, 55, TenRefs) +
                                   line(Marker) +
                                   reportHeader(Standard, "T.BAS", 2, false, "Line Labels") +
                                   listedRange(56, 58, TenRefs) + line("\f"));
}

// --- The reserved-word pass after the user-label pass ---------------------------------------

// A terminal that runs `between` once, when it is shown "Printing..." on row 23 for the first
// time: after the user-label pass, before the reserved-word pass.
class BetweenPassesTerminal : public platform::ScriptedTerminal {
 public:
  explicit BetweenPassesTerminal(std::function<void()> between) : between_(std::move(between)) {}
  void present(const platform::Screen& screen, bool now) override {
    ScriptedTerminal::present(screen, now);
    if (between_ && cells(screen, 23, 51, 11) == "Printing...") {
      between_();
      between_ = nullptr;
    }
  }

 private:
  std::function<void()> between_;
};

// The interactive program on T.BAS with the answers, `between` run between its passes; the
// user-label and reserved-word reports it made.
std::pair<std::string, std::string> reportsWith(const std::string& answers,
                                                std::function<void()> between) {
  BetweenPassesTerminal terminal(std::move(between));
  for (const platform::KeyCode key : {Key::Down, Key::Enter, Key::Enter}) terminal.push(key);
  runQuernax("O=" + answers, terminal);
  resetAllState();
  std::pair<std::string, std::string> reports{readFile("T.XRF"), readFile("T.RWD")};
  std::remove("T.XRF");
  std::remove("T.RWD");
  return reports;
}

// A new modification time for T.BAS, its bytes left as they are.
void touchProgram() {
  struct stat st;
  ASSERT_EQ(stat("T.BAS", &st), 0);
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 10, st.st_mtim.tv_nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, "T.BAS", times, 0), 0);
}

TEST_F(SourcePassTest, ProgramChangedAfterTheFirstPassIsReadAgainByTheSecond) {
  writeFile("T.BAS", source({"CLS", "PRINT LongVariableName", "END"}));
  const auto [userReport, reservedReport] = reportsWith("NNYYF", [] {
    writeFile("T.BAS", source({"BEEP", "BEEP", "CLS:END", "PRINT"}));
  });
  const Layout& L = Standard;
  const auto header = [](int page, bool first, const std::string& title, int longest = 8) {
    return reportHeader(Standard, "T.BAS", page, first, title, longest);
  };
  const auto group = [](const std::string& name, const std::vector<int>& lines, int longest = 8) {
    std::string text = nameColumn(Standard, name, longest);
    for (int n : lines) text += field(n);
    return line(text + " ");
  };
  // The user labels of the program as the first pass read it; the reserved words of the
  // program as it is when the second pass reads it (CLS:END makes CLS a definition).
  EXPECT_EQ(userReport, line("") + header(1, true, "Line Labels", 16) + line(" ") + line(" ") +
                            totals(L, 0, "Line Labels", 0) + header(2, false, "Variables  ", 16) +
                            group("LongVariableName", {2}, 16) + line(" ") +
                            totals(L, 1, "Variables  ", 1) + header(3, false, "1 Ref Only ", 16) +
                            line(" ") + single(L, 2, "LongVariableName") + documentEnd(L));
  EXPECT_EQ(reservedReport, line("") + header(4, true, "Res Words") + group("CLS", {3}) +
                                group("BEEP", {1, 2}) + group("END", {3}) + group("PRINT", {4}) +
                                line(" ") + totals(L, 4, "Res Words", 5) + documentEnd(L));
}

// --- The reserved words kept for the second pass ---------------------------------------

// A program of every kind of line: comments, REM notes, DATA, labels, TAB-indented and folded
// lines, new-page marks, lines without names, every few lines a line of many references.
std::vector<std::string> mixedLines(int count) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) {
    const std::string k = std::to_string(n);
    if (n % 7 == 0)
      lines.push_back("' note " + k);
    else if (n % 11 == 0)
      lines.push_back("REM step " + k);
    else if (n % 13 == 0)
      lines.push_back("DATA " + k + ", 2, 3");
    else if (n % 17 == 0)
      lines.push_back("PRINT \"" + std::string(90, 'x') + "\"; Total" + k + " + Sum" + k +
                      std::string(60, ' ') + "+ Last");
    else if (n % 19 == 0)
      lines.push_back("Step" + k + ": cls");
    else if (n % 23 == 0)
      lines.push_back(TenRefs);
    else if (n % 97 == 0)
      lines.push_back("''");
    else if (n % 29 == 0)
      lines.push_back("");
    else
      lines.push_back("\tIF Count" + std::to_string(n % 40) + "% > 3 THEN GOSUB Step" + k);
  }
  return lines;
}

// The screens read and the documents made by one interactive run on T.BAS; with `touch` the
// program is touched between the passes, so that the second pass reads it again.
struct PassesRun {
  std::vector<platform::Screen> screens;
  std::string listing, userReport, reservedReport;
};

PassesRun runPasses(const std::string& answers, int noticeKeys, bool touch, bool extended,
                    bool quiet) {
  BetweenPassesTerminal terminal(touch ? std::function<void()>(touchProgram) : nullptr);
  terminal.quietPolls = quiet;
  terminal.push(Key::Down);
  terminal.push(Key::Enter);
  for (int k = 0; k <= noticeKeys; ++k) terminal.push(Key::Enter);  // and the end of the program
  PassesRun run;
  terminal.onRead = [&run](const platform::Screen& screen) { run.screens.push_back(screen); };
  runQuernax("O=" + answers, terminal, state::ProgramOptions{.extended = extended});
  resetAllState();
  for (auto [name, text] : {std::pair{"T.LST", &run.listing}, std::pair{"T.XRF", &run.userReport},
                            std::pair{"T.RWD", &run.reservedReport}}) {
    if (fileExists(name)) *text = readFile(name);
    std::remove(name);
  }
  return run;
}

// The reserved-word pass after a user-label pass takes the words the first pass kept when the
// program is unchanged; what it leaves (documents, counters, screens at every key read, the
// overflow notice and where it stops) is what reading the program again leaves, with the key
// polled on every line and with quiet polls (as in batch mode, where the kept words are taken
// whole when the table holds them all).
TEST(KeptReservedWords, SecondPassLeavesWhatReadingTheProgramAgainLeaves) {
  struct Case {
    const char* name;
    std::string budget;
    std::string answers;
    int overflowPass;       // the pass whose table overflows, 0 none
    bool reservedHeavy;     // every third line holds four reserved words and no other name
    bool extended = false;  // the extended reading, every fifth line numbered
  };
  // (budget - 6000) \ 64 slots: the mixed program holds 4,017 user labels and 4,761 reserved
  // words, the heavy one 2,679 user labels and 6,503 reserved words.
  const Case cases[] = {
      {"everything", "8000000", "YNYYF", 0, false},
      {"reserved words only after the labels", "8000000", "NNYYF", 0, false},
      {"reserved words overflow in the second pass", std::to_string(6000 + 64 * 4000), "YNYYF", 2,
       true},
      {"user labels overflow in the first pass", std::to_string(6000 + 64 * 2600), "YNYYF", 1,
       false},
      {"the extended reading", "8000000", "YNYYF", 0, false, true},
  };
  for (const bool quiet : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(quiet ? "quiet polls" : "a poll every line");
      TempDir dir;
      FixedRun fixed(c.budget.c_str());
      std::vector<std::string> lines = mixedLines(2500);
      if (c.reservedHeavy)
        for (std::size_t n = 0; n < lines.size(); n += 3) lines[n] = "CLS: BEEP: PRINT: END";
      lines[6] = "RANDOMIZE TIMER";  // a reserved word longer than eight characters
      if (c.extended)
        for (std::size_t n = 0; n < lines.size(); n += 5)
          lines[n] =
              std::to_string(n * 10) + " " + lines[n] + ": GOSUB " + std::to_string(n * 10 + 50);
      writeFile("T.BAS", source(lines));
      const int noticeKeys = c.overflowPass != 0 ? 1 : 0;
      const PassesRun kept = runPasses(c.answers, noticeKeys, false, c.extended, quiet);
      const PassesRun readAgain = runPasses(c.answers, noticeKeys, true, c.extended, quiet);
      EXPECT_EQ(kept.listing, readAgain.listing);
      EXPECT_EQ(kept.userReport, readAgain.userReport);
      EXPECT_EQ(kept.reservedReport, readAgain.reservedReport);
      ASSERT_EQ(kept.screens.size(), readAgain.screens.size());
      for (std::size_t i = 0; i < kept.screens.size(); ++i) {
        SCOPED_TRACE(i);
        for (int row = 1; row <= 25; ++row)
          EXPECT_EQ(cells(kept.screens[i], row, 1, 80), cells(readAgain.screens[i], row, 1, 80));
      }
      bool noticeShown = false;
      for (const platform::Screen& screen : kept.screens)
        noticeShown = noticeShown || cells(screen, 21, 1, 18) == "   REF OVERFLOW at";
      EXPECT_EQ(noticeShown, c.overflowPass != 0);
      EXPECT_EQ(kept.listing.empty(), c.answers[0] != 'Y');
      EXPECT_EQ(kept.userReport.empty(), c.overflowPass == 1);
      EXPECT_EQ(kept.reservedReport.empty(), c.overflowPass != 0);
    }
}

}  // namespace
}  // namespace run
