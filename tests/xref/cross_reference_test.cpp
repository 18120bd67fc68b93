// The cross-reference reports of small programs, .XRF and .RWD, byte for byte: grouping and
// matching of labels, letter case, continuation lines, totals, the single-reference list, page
// fill, running page numbers, margins and print modes. Expected texts follow the layout rules.
#include "xref/cross_reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/scripted_terminal.h"
#include "run/startup.h"
#include "state/settings.h"
#include "tests/support/test_support.h"
#include "tests/xref/document_text.h"

namespace xref {
namespace {

using namespace document_text;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

const Layout L = standardLayout();
const std::string LL = "Line Labels";
const std::string Var = "Variables  ";  // kept at the width of "Line Labels"
const std::string Roo = "1 Ref Only ";
const std::string Rw = "Res Words";

// Report page of T.BAS.
std::string header(int page, bool first, const std::string& title, int longest = 8) {
  return reportHeader(L, "T.BAS", page, first, title, longest);
}

// A group's last line as written at the change of group: its fields and the closing blank.
std::string group(const std::string& name, const std::vector<int>& lines, int longest = 8) {
  std::string text = nameColumn(L, name, longest);
  for (int n : lines) text += field(n);
  return line(text + " ");
}

// The start of a user-label report with an empty label section, up to the Variables heading.
std::string emptyLabelSection(int firstPage = 1, int longest = 8) {
  return line("") + header(firstPage, true, LL, longest) + line(" ") + line(" ") +
         totals(L, 0, LL, 0) + header(firstPage + 1, false, Var, longest);
}

class CrossReferenceTest : public ::testing::Test {
 protected:
  TempDir dir;
  FixedRun fixed;

  // Processes T.BAS made of `lines` with the answers; the run must complete.
  void process(const std::vector<std::string>& lines, const std::string& answers) {
    writeFile("T.BAS", source(lines));
    std::string messages;
    ASSERT_EQ(runInBatch({"O=" + answers, "T.BAS"}, &messages), 0) << messages;
  }
};

// --- Empty programs -------------------------------------------------------------------------

TEST_F(CrossReferenceTest, EmptyProgramGivesEmptySectionsAndPagesRunOn) {
  const std::string emptyXrf = line("") + header(1, true, LL) + line(" ") + line(" ") +
                               totals(L, 0, LL, 0) + header(2, false, Roo) + documentEnd(L);
  // A reserved-word report is one from the start of its pass: no code line is needed for its
  // layout, and it never has a single-reference page.
  auto emptyRwd = [](int p) {
    return line("") + header(p, true, Rw) + line(" ") + line(" ") + totals(L, 0, Rw, 0) +
           documentEnd(L);
  };

  process({}, "NNYNF");
  EXPECT_EQ(readFile("T.XRF"), emptyXrf);
  EXPECT_FALSE(fileExists("T.RWD"));
  std::remove("T.XRF");

  process({}, "NNNYF");
  EXPECT_EQ(readFile("T.RWD"), emptyRwd(1));
  EXPECT_FALSE(fileExists("T.XRF"));

  process({"' only a comment", "REM and a remark"}, "NNYYF");
  EXPECT_EQ(readFile("T.XRF"), emptyXrf);
  EXPECT_EQ(readFile("T.RWD"), emptyRwd(3));

  // With the listing first, the report pages carry on from its one page.
  process({}, "YNYYF");
  EXPECT_EQ(readFile("T.LST"), line("") + pageHeader(L, "T.BAS", 1, true) + documentEnd(L));
  EXPECT_EQ(readFile("T.XRF"), line("") + header(2, true, LL) + line(" ") + line(" ") +
                                   totals(L, 0, LL, 0) + header(3, false, Roo) + documentEnd(L));
  EXPECT_EQ(readFile("T.RWD"), emptyRwd(4));
}

TEST_F(CrossReferenceTest, SmallProgramDocumentsSpelledOut) {
  // The same layout as the helpers build, written out once in full.
  process({"Start: X = 1", "GOTO Start"}, "YNYNF");
  const std::string page = std::string(62, ' ') + "Page  ";
  const std::string stampLine = "03-07-2026 @ 09:05                T.BAS  [ QUERNAX ]\r\n";
  EXPECT_EQ(readFile("T.LST"), "\r\n" + stampLine + page + "1\r\n" +
                                   "   1  Start: X = 1\r\n"
                                   "   2  GOTO Start\r\n"
                                   "\f\r\n");
  EXPECT_EQ(readFile("T.XRF"), "\r\n" + stampLine + page + "2\r\n" +
                                   "Line Labels       Line # References\r\n"
                                   " \r\n"
                                   "Start       1    2  \r\n"
                                   " \r\n"
                                   " 1 Line Labels      2 References      16290 Total Ref Limit\r\n"
                                   "\f\r\n" +
                                   stampLine + page + "3\r\n" +
                                   "Variables         Line # References\r\n"
                                   " \r\n"
                                   "X           1  \r\n"
                                   " \r\n"
                                   " 1 Variables        1 References      16290 Total Ref Limit\r\n"
                                   "\f\r\n" +
                                   stampLine + page + "4\r\n" +
                                   "1 Ref Only        Line # References\r\n"
                                   " \r\n"
                                   " \r\n"
                                   "   1  X" +
                                   std::string(39, ' ') + "\r\n\f\r\n");
}

// --- Matching and grouping ------------------------------------------------------------------

TEST_F(CrossReferenceTest, LabelGroupListsDefinitionThenUsesInLineOrder) {
  std::vector<std::string> lines(90, "' c");
  lines[10 - 1] = "GOTO There";
  lines[20 - 1] = "GOTO Nowhere";  // a target that is never defined stays a variable
  lines[40 - 1] = "There: PRINT";
  lines[90 - 1] = "GOTO There";
  process(lines, "NNYNF");
  EXPECT_EQ(readFile("T.XRF"), line("") + header(1, true, LL) + group("There", {40, 10, 90}) +
                                   line(" ") + totals(L, 1, LL, 3) + header(2, false, Var) +
                                   group("Nowhere", {20}) + line(" ") + totals(L, 1, Var, 1) +
                                   header(3, false, Roo) + line(" ") + single(L, 20, "Nowhere") +
                                   documentEnd(L));
}

TEST_F(CrossReferenceTest, ReportWithoutVariablesHasNoVariablesSection) {
  // Two definitions of one label come first, in line order, then its use.
  process({"GOTO Again", "Again: CLS", "Again: BEEP"}, "NNYNF");
  EXPECT_EQ(readFile("T.XRF"), line("") + header(1, true, LL) + group("Again", {2, 3, 1}) +
                                   line(" ") + totals(L, 1, LL, 3) + header(2, false, Roo) +
                                   documentEnd(L));
}

TEST_F(CrossReferenceTest, LetterCasesOfOneNameFormOneGroup) {
  // The group bears the letter case of its first record in sorted order: the lowest line.
  process({"' c", "' c", "Total = 1", "total = 2", "TOTAL = 3"}, "NNYNF");
  EXPECT_EQ(readFile("T.XRF"), emptyLabelSection() + group("Total", {3, 4, 5}) + line(" ") +
                                   totals(L, 1, Var, 3) + header(3, false, Roo) + documentEnd(L));
}

TEST_F(CrossReferenceTest, UseInOtherLetterCaseThanTheLabelIsAVariable) {
  struct Case {
    const char* name;
    std::string thirdLine;
    std::string variables;  // the Variables section's group lines
    std::string singles;    // the single variables
  };
  const std::vector<Case> cases = {
      // FINISH sorts right after the label Finish: it still opens the Variables section.
      {"use is the first variable", "Z = 1", group("FINISH", {1}) + group("Z", {3}),
       single(L, 1, "FINISH") + single(L, 3, "Z")},
      {"another variable comes first", "A = 1", group("A", {3}) + group("FINISH", {1}),
       single(L, 3, "A") + single(L, 1, "FINISH")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    process({"GOTO FINISH", "Finish: END", c.thirdLine}, "NNYNF");
    EXPECT_EQ(readFile("T.XRF"), line("") + header(1, true, LL) + group("Finish", {2}) + line(" ") +
                                     totals(L, 1, LL, 1) + header(2, false, Var) + c.variables +
                                     line(" ") + totals(L, 2, Var, 2) + header(3, false, Roo) +
                                     single(L, 2, "Finish") + line(" ") + c.singles +
                                     documentEnd(L));
  }
}

TEST_F(CrossReferenceTest, SingleReferenceListGivesLabelsThenOneBlankThenVariables) {
  process({"Alpha: X = 1", "Beta: Y = X", "GOTO Beta", "Z = 2", "SUB Calc", "END SUB", "CALL Calc"},
          "NNYNF");
  EXPECT_EQ(readFile("T.XRF"),
            line("") + header(1, true, LL) + group("Alpha", {1}) + group("Beta", {2, 3}) +
                group("Calc", {5, 7}) + line(" ") + totals(L, 3, LL, 5) + header(2, false, Var) +
                group("X", {1, 2}) + group("Y", {2}) + group("Z", {4}) + line(" ") +
                totals(L, 3, Var, 4) + header(3, false, Roo) + single(L, 1, "Alpha") + line(" ") +
                single(L, 2, "Y") + single(L, 4, "Z") + documentEnd(L));
}

TEST_F(CrossReferenceTest, MatchingIsExactButForQuestionMarksInTheUse) {
  // A "?" in the use matches any character of a label (Z?Q joins the label group through ZXQ,
  // ZX?2 through ZXB2 but not ZXA1), even the blank after a shorter label (Qz? through Qz);
  // a "?" in the label matches nothing else (ZXR stays a variable). A matched use keeps its own
  // name, so it forms a group of its own in the label section. The unmatched zxq sorts next
  // to ZXQ and still opens the Variables section.
  process({"ZXQ: END", "GOTO Z?Q", "Z?R: END", "GOTO ZXR", "GOTO zxq", "Qz: END", "GOTO Qz?",
           "ZXA1: END", "ZXB2: END", "GOTO ZX?2"},
          "NNYNF");
  EXPECT_EQ(readFile("T.XRF"),
            line("") + header(1, true, LL) + group("Qz", {6}) + group("Qz?", {7}) +
                group("Z?Q", {2}) + group("Z?R", {3}) + group("ZX?2", {10}) + group("ZXA1", {8}) +
                group("ZXB2", {9}) + group("ZXQ", {1}) + line(" ") + totals(L, 8, LL, 8) +
                header(2, false, Var) + group("zxq", {5}) + group("ZXR", {4}) + line(" ") +
                totals(L, 2, Var, 2) + header(3, false, Roo) + single(L, 6, "Qz") +
                single(L, 7, "Qz?") + single(L, 2, "Z?Q") + single(L, 3, "Z?R") +
                single(L, 10, "ZX?2") + single(L, 8, "ZXA1") + single(L, 9, "ZXB2") +
                single(L, 1, "ZXQ") + line(" ") + single(L, 5, "zxq") + single(L, 4, "ZXR") +
                documentEnd(L));
}

// --- Line-number fields ---------------------------------------------------------------------

TEST_F(CrossReferenceTest, FifteenReferencesTakeAContinuationLine) {
  // 14 fields a line with names of up to 8 characters and a text width of 70. A full line is
  // written without the closing blank; a continuation line left empty is written at the next
  // group as its blanks and the closing blank.
  std::vector<std::string> lines(14, "X = Y");
  lines.push_back("X = 1");
  process(lines, "NNYNF");
  std::string xFields, yFields;
  for (int n = 1; n <= 14; ++n) xFields += field(n), yFields += field(n);
  EXPECT_EQ(readFile("T.XRF"), emptyLabelSection() + line(nameColumn(L, "X") + xFields) +
                                   line(blanks(9) + field(15) + " ") +
                                   line(nameColumn(L, "Y") + yFields) + line(blanks(10)) +
                                   line(" ") + totals(L, 2, Var, 29) + header(3, false, Roo) +
                                   documentEnd(L));
}

TEST_F(CrossReferenceTest, LongNameAndMarginGiveFiveFieldsALine) {
  // Names are cut to 40 characters; with a margin of 10 the text width is 60:
  // (60 - 40 + 3) \ 5 + 1 = 5 fields a line.
  const Layout m = standardLayout(10);
  const std::string name45(45, 'Q'), name40(40, 'Q');
  process(std::vector<std::string>(6, name45 + " = 1"), "NNYNF L=10");
  auto head = [&](int page, bool first, const std::string& title) {
    return reportHeader(m, "T.BAS", page, first, title, 40);
  };
  EXPECT_EQ(readFile("T.XRF"), line("") + head(1, true, LL) + line(" ") + line(" ") +
                                   totals(m, 0, LL, 0) + head(2, false, Var) +
                                   line(blanks(10) + name40 + " " + field(1) + field(2) + field(3) +
                                        field(4) + field(5)) +
                                   line(blanks(51) + field(6) + " ") + line(" ") +
                                   totals(m, 1, Var, 6) + head(3, false, Roo) + documentEnd(m));
}

// --- The reserved-word report ---------------------------------------------------------------

TEST_F(CrossReferenceTest, ReservedWordReportHasOneSectionAndNoMatching) {
  // CLS:BEEP makes CLS a definition, which sorts first and is not joined with the use of
  // CLS on line 1.
  process({"CLS", "PRINT X", "END", "print Y", "CLS:BEEP"}, "NNNYF");
  EXPECT_EQ(readFile("T.RWD"), line("") + header(1, true, Rw) + group("CLS", {5}) +
                                   group("BEEP", {5}) + group("CLS", {1}) + group("END", {3}) +
                                   group("PRINT", {2, 4}) + line(" ") + totals(L, 5, Rw, 6) +
                                   documentEnd(L));
}

TEST_F(CrossReferenceTest, BothReportsStartTheirPassesAfresh) {
  // The long user name widens the .XRF only; the reserved-word pass starts again at 8.
  process({"CLS", "PRINT LongVariableName", "END"}, "NNYYF");
  EXPECT_EQ(readFile("T.XRF"), emptyLabelSection(1, 16) + group("LongVariableName", {2}, 16) +
                                   line(" ") + totals(L, 1, Var, 1) + header(3, false, Roo, 16) +
                                   line(" ") + single(L, 2, "LongVariableName") + documentEnd(L));
  EXPECT_EQ(readFile("T.RWD"), line("") + header(4, true, Rw) + group("CLS", {1}) +
                                   group("END", {3}) + group("PRINT", {2}) + line(" ") +
                                   totals(L, 3, Rw, 3) + documentEnd(L));
}

// --- Page fill ------------------------------------------------------------------------------

std::string name2(const char* prefix, int n) {
  return prefix + std::string(n < 10 ? "0" : "") + std::to_string(n);
}

TEST_F(CrossReferenceTest, FiftyFourthNameLineOpensTheNextPage) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 60; ++n) lines.push_back(name2("V", n));
  process(lines, "NNYNF");
  std::string groups2, groups3, singles4, singles5;
  for (int n = 1; n <= 60; ++n) {
    (n <= 53 ? groups2 : groups3) += group(name2("V", n), {n});
    (n <= 53 ? singles4 : singles5) += single(L, n, name2("V", n));
  }
  // Name lines are counted when begun (53 fit under a heading); single-reference lines are
  // counted after they are written, the separator first.
  EXPECT_EQ(readFile("T.XRF"), emptyLabelSection() + groups2 + header(3, false, Var) + groups3 +
                                   line(" ") + totals(L, 60, Var, 60) + header(4, false, Roo) +
                                   line(" ") + singles4 + header(5, false, Roo) + singles5 +
                                   documentEnd(L));
}

TEST_F(CrossReferenceTest, SectionEndThatFillsThePagePutsTotalsUnderTheNextHeading) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 53; ++n) lines.push_back(name2("V", n));
  process(lines, "NNYNF");
  std::string groups, singles;
  for (int n = 1; n <= 53; ++n) {
    groups += group(name2("V", n), {n});
    singles += single(L, n, name2("V", n));
  }
  EXPECT_EQ(readFile("T.XRF"), emptyLabelSection() + groups + line(" ") + header(3, false, Var) +
                                   totals(L, 53, Var, 53) + header(4, false, Roo) + line(" ") +
                                   singles + header(5, false, Roo) + documentEnd(L));
}

TEST_F(CrossReferenceTest, ContinuationLineRunsOntoTheNextPageWithoutTheName) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 52; ++n) lines.push_back(name2("A", n));
  for (int n = 53; n <= 67; ++n) lines.push_back("B");
  process(lines, "NNYNF");
  std::string groups, bFields, singles;
  for (int n = 1; n <= 52; ++n) {
    groups += group(name2("A", n), {n});
    singles += single(L, n, name2("A", n));
  }
  for (int n = 53; n <= 66; ++n) bFields += field(n);
  EXPECT_EQ(readFile("T.XRF"), emptyLabelSection() + groups + line(nameColumn(L, "B") + bFields) +
                                   header(3, false, Var) + line(blanks(9) + field(67) + " ") +
                                   line(" ") + totals(L, 53, Var, 67) + header(4, false, Roo) +
                                   line(" ") + singles + documentEnd(L));
}

TEST_F(CrossReferenceTest, ReportPagesFollowAThreePageListingAndRestartPerProgram) {
  std::vector<std::string> first(113, "' c");
  first.push_back("X = 1");
  writeFile("A.BAS", source(first));
  writeFile("B.BAS", source({"Y = 1"}));
  ASSERT_EQ(runInBatch({"O=YNYNF", "A.BAS", "B.BAS"}), 0);
  auto xrf = [](const std::string& file, int page, const std::string& name, int number) {
    return line("") + reportHeader(L, file, page, true, LL) + line(" ") + line(" ") +
           totals(L, 0, LL, 0) + reportHeader(L, file, page + 1, false, Var) +
           group(name, {number}) + line(" ") + totals(L, 1, Var, 1) +
           reportHeader(L, file, page + 2, false, Roo) + line(" ") + single(L, number, name) +
           documentEnd(L);
  };
  EXPECT_EQ(readFile("A.XRF"), xrf("A.BAS", 4, "X", 114));
  EXPECT_EQ(readFile("B.LST"),
            line("") + pageHeader(L, "B.BAS", 1, true) + listed(L, 1, "Y = 1") + documentEnd(L));
  EXPECT_EQ(readFile("B.XRF"), xrf("B.BAS", 2, "Y", 1));
}

// --- Print modes and the printer ------------------------------------------------------------

TEST_F(CrossReferenceTest, PrintModesFrameEveryDocument) {
  struct Case {
    const char* option;
    int width;
    int gap;  // (W \ 2) - 18
    std::string setup, reset;
  };
  const std::string esc = "\x1b";
  const std::vector<Case> cases = {
      {"/D", 118, 40, esc + "E" + esc + "(s16.67H", esc + "E"},
      {"/E", 118, 40, esc + "@\x0f", esc + "@"},
      {"/T", 84, 24, esc + "@" + esc + "M", esc + "@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Layout m;
    m.listWidth = c.width;
    m.headerGap = c.gap;
    m.setup = c.setup;
    m.reset = c.reset;
    writeFile("T.BAS", source({"A = 1"}));
    ASSERT_EQ(runInBatch({c.option, "O=YNYNF", "T.BAS"}), 0);
    EXPECT_EQ(readFile("T.LST"), line(m.setup) + pageHeader(m, "T.BAS", 1, true) +
                                     listed(m, 1, "A = 1") + documentEnd(m));
    EXPECT_EQ(readFile("T.XRF"),
              line(m.setup) + reportHeader(m, "T.BAS", 2, true, LL) + line(" ") + line(" ") +
                  totals(m, 0, LL, 0) + reportHeader(m, "T.BAS", 3, false, Var) + group("A", {1}) +
                  line(" ") + totals(m, 1, Var, 1) + reportHeader(m, "T.BAS", 4, false, Roo) +
                  line(" ") + single(m, 1, "A") + documentEnd(m));
  }
}

TEST_F(CrossReferenceTest, PrinterReceivesTheSameBytesAsTheFiles) {
  const std::string printer = dir.path() + "/printer.out";
  const char* old = std::getenv("QUERNAX_PRINTER");
  const std::string saved = old ? old : "";
  setenv("QUERNAX_PRINTER", printer.c_str(), 1);
  writeFile("T.BAS", source({"A = 1"}));
  // The printer prompt counts as a message in batch mode, so the status is not looked at.
  runInBatch({"O=YNYNP", "T.BAS"});
  if (old)
    setenv("QUERNAX_PRINTER", saved.c_str(), 1);
  else
    unsetenv("QUERNAX_PRINTER");
  EXPECT_FALSE(fileExists("T.LST"));
  EXPECT_FALSE(fileExists("T.XRF"));
  EXPECT_EQ(readFile(printer),
            line("") + pageHeader(L, "T.BAS", 1, true) + listed(L, 1, "A = 1") + documentEnd(L) +
                line("") + header(2, true, LL) + line(" ") + line(" ") + totals(L, 0, LL, 0) +
                header(3, false, Var) + group("A", {1}) + line(" ") + totals(L, 1, Var, 1) +
                header(4, false, Roo) + line(" ") + single(L, 1, "A") + documentEnd(L));
}

// --- Progress texts -------------------------------------------------------------------------

// Keeps every screen the program presents.
class RecordingTerminal : public platform::ScriptedTerminal {
 public:
  using ScriptedTerminal::ScriptedTerminal;
  void present(const platform::Screen& screen, bool now) override {
    ScriptedTerminal::present(screen, now);
    screens.push_back(screen);
  }
  std::vector<platform::Screen> screens;
};

std::string cells(const platform::Screen& screen, int row, int column, int width) {
  std::string text;
  for (int c = column; c < column + width; ++c)
    text += static_cast<char>(screen.cells[row - 1][c - 1].ch);
  return text;
}

// The texts of rows 22 and 23 (columns 10 to 61) on the first screen that shows "Printing...".
std::string progressAtPrinting(const std::vector<platform::Screen>& screens) {
  for (const platform::Screen& screen : screens)
    if (cells(screen, 23, 51, 11) == "Printing...")
      return cells(screen, 22, 10, 52) + "|" + cells(screen, 23, 10, 52);
  return "";
}

TEST_F(CrossReferenceTest, ProgressTextsNameTheStepsOfEachReport) {
  writeFile("T.BAS", source({"X = 1"}));
  const std::string matching = " Matching and Sorting stuff .... ";
  struct Case {
    const char* answers;
    std::string row23;  // from column 10
  };
  const std::vector<Case> cases = {
      {"O=NNYNF", blanks(10) + "Sorting...Matching..Sorting... Printing..."},
      {"O=NNNYF", blanks(10) + "Sorting..." + blanks(21) + "Printing..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    RecordingTerminal terminal({platform::Key::Down, platform::Key::Enter});
    run::runQuernax(c.answers, terminal);
    const std::vector<platform::Screen> screens = terminal.screens;
    run::resetAllState();
    EXPECT_EQ(progressAtPrinting(screens), matching + blanks(52 - 33) + "|" + c.row23);
    // The colours: the heading reversed, the step texts normal; both rows cleared at the end.
    ASSERT_FALSE(screens.empty());
    for (const platform::Screen& screen : screens) {
      if (cells(screen, 23, 51, 11) != "Printing...") continue;
      EXPECT_EQ(screen.cells[21][9].attr, 48);
      EXPECT_EQ(screen.cells[22][19].attr, 19);
      EXPECT_EQ(screen.cells[22][50].attr, 19);
      break;
    }
    bool endShown = false;
    for (const platform::Screen& screen : screens) {
      if (cells(screen, 22, 6, 29) != " End of current program X-Ref") continue;
      endShown = true;
      EXPECT_EQ(cells(screen, 23, 1, 80), blanks(80));
    }
    EXPECT_TRUE(endShown);
  }
}

// --- Counts beyond 16 bits ------------------------------------------------------------------

TEST(CrossReferenceTotals, CountsAbove32767DoNotWrap) {
  TempDir dir;
  FixedRun fixed("8M");  // (8388608 - 6000) \ 64 = 130978 slots
  // Line 1 defines Top; each further line holds ten new names and ten uses of Top.
  std::vector<std::string> lines = {"Top:"};
  int next = 1;
  for (int l = 2; l <= 3301; ++l) {
    std::string text;
    for (int j = 0; j < 10; ++j) text += (j ? " + V" : "V") + std::to_string(next++) + " + Top";
    lines.push_back(text);
  }
  writeFile("T.BAS", source(lines));
  ASSERT_EQ(runInBatch({"O=NNYNF", "T.BAS"}), 0);
  const std::string xrf = readFile("T.XRF");
  EXPECT_NE(xrf.find(totals(L, 1, LL, 33001, 130978)), std::string::npos);
  EXPECT_NE(xrf.find(totals(L, 33000, Var, 33000, 130978)), std::string::npos);
}

}  // namespace
}  // namespace xref
