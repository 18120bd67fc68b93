// The whole interactive program, run in-process on a temporary directory with scripted keys and
// a fixed clock: the pick screens, the options screen, the files made, and the ways back to the
// program pick. Every screen is looked at as it stood when the program read a key.
#include "run/program_loop.h"
#include "state/program_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/scripted_terminal.h"
#include "run/startup.h"
#include "state/settings.h"
#include "tests/support/test_support.h"

namespace {

namespace K = platform::Key;
using platform::KeyCode;
using platform::Screen;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::writeFile;

// Colour scheme: Normal 19, Highlight 27, Reverse and Bar 48, Prompt 19, Alert 64.
constexpr std::uint8_t Normal = 19, Highlight = 27, Reverse = 48, Bar = 48, Alert = 64;

const platform::LocalTime FixedTime{2026, 3, 14, 9, 5};
const std::string Stamp = "03-14-2026 @ 09:05";

// A small program: a comment, a label with a use, a variable, two reserved words.
const std::string GameSource = "' game\r\nstart:\r\nX = 1\r\nPRINT X\r\nGOTO start\r\n";

// Page header lines with standard print and no margin: the stamp, 16 blanks, the name, the tag;
// then 62 blanks and "Page", two blanks and the number.
std::string headerLine(const std::string& name) {
  return Stamp + std::string(16, ' ') + name + "  [ QUERNAX ]";
}
std::string pageLine(int page) {
  return std::string(62, ' ') + "Page  " + std::to_string(page);
}

// The whole listing file of GameSource: set-up line (empty), header, the five numbered lines,
// the end line (a form feed).
std::string gameListing(const std::string& name) {
  return "\r\n" + headerLine(name) + "\r\n" + pageLine(1) + "\r\n" +
         "   1  ' game\r\n   2  start:\r\n   3  X = 1\r\n   4  PRINT X\r\n   5  GOTO start\r\n"
         "\f\r\n";
}

// The first four lines of a report: set-up line, the two header lines, the column heading
// (title, blanks up to 8 + 4 characters, 6 blanks, the heading).
std::string reportStart(const std::string& name, int page, const std::string& title) {
  return "\r\n" + headerLine(name) + "\r\n" + pageLine(page) + "\r\n" + title +
         std::string(12 - title.size() + 6, ' ') + "Line # References\r\n";
}

std::string textAt(const Screen& s, int row, int column, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(s.cells[row - 1][column - 1 + i].ch);
  return text;
}

// True when every one of the cells shows its character of `text` in `attr`.
::testing::AssertionResult shows(const Screen& s, int row, int column, const std::string& text,
                                 std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const platform::Cell& cell = s.cells[row - 1][column - 1 + static_cast<int>(i)];
    if (cell.ch != static_cast<std::uint8_t>(text[i]) || cell.attr != attr)
      return ::testing::AssertionFailure()
             << "(" << row << ", " << column + static_cast<int>(i) << ") holds '" << char(cell.ch)
             << "'/" << int(cell.attr) << ", expected '" << text[i] << "'/" << int(attr) << " of \""
             << text << "\"; the row reads \"" << textAt(s, row, 1, 80) << "\"";
  }
  return ::testing::AssertionSuccess();
}

bool isProgramPick(const Screen& s) {
  return textAt(s, 6, 26, 28) == "Select Program to X-Ref/List";
}
bool isWordListPick(const Screen& s) {
  return textAt(s, 6, 24, 32) == "Select Reserved Word List to Use";
}

// The files of the current directory.
std::set<std::string> directoryNames() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.insert(entry.path().filename().string());
  return names;
}

// Blank-padded to the message line's 52 characters.
std::string messageField(const std::string& text) {
  std::string field = text;
  field.resize(52, ' ');
  return field;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

class ProgramLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setFixedLocalTime(&FixedTime); }
  void TearDown() override {
    run::resetAllState();
    console::console.terminal = nullptr;
    platform::setFixedLocalTime(nullptr);
  }

  void keys(std::initializer_list<KeyCode> list) {
    for (KeyCode k : list) terminal.push(k);
  }

  // Runs the program to its end; every screen a key was read on is kept in `reads`, and
  // `onRead` (when set) runs with the number of the read (from 0) before the key is taken.
  void runProgram(const std::string& tail = "") {
    terminal.onRead = [this](const Screen& shown) {
      reads.push_back(shown);
      if (onRead) onRead(reads.size() - 1);
    };
    status = run::runQuernax(tail, terminal);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(terminal.readsPastScript, 0) << "the program read past its script";
    // endRun leaves a blank screen in the start-up colour with the cursor on.
    const Screen& last = terminal.shown;
    EXPECT_TRUE(shows(last, 1, 1, std::string(80, ' '), 7));
    EXPECT_TRUE(shows(last, 25, 1, std::string(80, ' '), 7));
    EXPECT_TRUE(last.cursorVisible);
  }

  // The files made, next to the inputs given.
  std::set<std::string> madeFiles(std::initializer_list<std::string> inputs) {
    std::set<std::string> names = directoryNames();
    for (const std::string& input : inputs) names.erase(input);
    return names;
  }

  testing_support::TempDir dir;
  platform::ScriptedTerminal terminal;
  std::vector<Screen> reads;
  std::function<void(std::size_t)> onRead;
  int status = -1;
};

// ---- One program from pick to files ----

TEST_F(ProgramLoopTest, PickAnswerAndMakeAllThreeDocuments) {
  writeFile("GAME.BAS", GameSource);
  keys({K::Down, K::Enter});  // 0, 1: the program pick
  keys({K::Enter});           // 2: Full Program Listing stays Y
  keys({K::Enter});           // 3: User Label X-Ref stays Y (Selective is not asked)
  keys({'y', K::Enter});      // 4, 5: Reserved Word X-Ref from N to y
  keys({K::Enter});           // 6: output stays F
  keys({K::Enter});           // 7: the end-of-program wait
  keys({K::Esc});             // 8: the program pick again: Esc ends the run
  runProgram();
  ASSERT_EQ(reads.size(), 9u);

  // The program pick: headings, the bar on "...End Pgm....", the program, blank positions.
  const Screen& pick = reads[0];
  EXPECT_TRUE(shows(pick, 6, 26, "Select Program to X-Ref/List", Highlight));
  EXPECT_TRUE(shows(pick, 23, 27, "Use \x18\x19\x1b\x1a to Traverse List", Highlight));
  EXPECT_TRUE(shows(pick, 8, 12, "...End Pgm....", Bar));
  EXPECT_TRUE(shows(pick, 9, 12, "  GAME.BAS    ", Highlight));
  EXPECT_TRUE(shows(pick, 10, 12, std::string(14, ' '), Highlight));
  EXPECT_TRUE(shows(pick, 8, 29, std::string(14, ' '), Highlight));
  EXPECT_TRUE(shows(pick, 22, 46, std::string(14, ' '), Highlight));
  EXPECT_TRUE(shows(pick, 1, 32, " QUERNAX [v2.0] ", Reverse));
  EXPECT_TRUE(shows(reads[1], 9, 12, "  GAME.BAS    ", Bar));

  // The options screen while the first answer is edited.
  const Screen& full = reads[2];
  EXPECT_TRUE(shows(full, 6, 7, "Processing: GAME.BAS using reserved word list: Default", Normal));
  EXPECT_TRUE(shows(full, 8, 6, "\xda\xc4\xc4", Highlight));
  EXPECT_TRUE(shows(full, 8, 35, "[ OPTIONS ]", Highlight));
  EXPECT_TRUE(shows(full, 8, 74, "\xbf", Highlight));
  EXPECT_TRUE(shows(full, 11, 6, "\xb3", Highlight));
  EXPECT_TRUE(shows(full, 14, 6, "\xc0", Highlight));
  EXPECT_TRUE(shows(full, 14, 74, "\xd9", Highlight));
  EXPECT_TRUE(shows(full, 9, 14, "Full Program Listing : ", Normal));
  EXPECT_TRUE(shows(full, 9, 37, "Y", Reverse));
  EXPECT_TRUE(shows(full, 9, 38, "  Y-triggers, N-skips, > Q-QUITS <", Normal));
  EXPECT_TRUE(shows(full, 10, 17, "Selective Listing : _", Normal));
  EXPECT_TRUE(shows(full, 13, 11, "List to File or Printer : _ (F/P) ->File:", Normal));
  EXPECT_TRUE(shows(full, 17, 31, "Pass 1         Pass 2 (if required)", Normal));
  EXPECT_TRUE(shows(full, 19, 9, "Examining Line # :", Normal));
  EXPECT_TRUE(shows(full, 20, 12, "Storing Ref # :", Normal));
  EXPECT_TRUE(shows(full, 15, 15, std::string(16, ' '), Normal));  // no command line
  EXPECT_TRUE(full.cursorVisible);
  EXPECT_EQ(full.cursorRow, 9);
  EXPECT_EQ(full.cursorColumn, 37);

  // Full Y: Selective is shown N without asking; the next field edited is User Label X-Ref.
  EXPECT_TRUE(shows(reads[3], 9, 37, "Y", Highlight));
  EXPECT_TRUE(shows(reads[3], 10, 37, "N", Highlight));
  EXPECT_TRUE(shows(reads[3], 11, 37, "Y", Reverse));
  EXPECT_EQ(reads[3].cursorRow, 11);
  EXPECT_TRUE(shows(reads[4], 12, 37, "N", Reverse));
  EXPECT_TRUE(shows(reads[5], 12, 37, "y", Reverse));
  EXPECT_EQ(reads[5].cursorColumn, 37);
  EXPECT_TRUE(shows(reads[6], 12, 37, "Y", Highlight));  // upper-cased
  EXPECT_TRUE(shows(reads[6], 13, 37, "F", Reverse));

  // The end of the program.
  const Screen& done = reads[7];
  EXPECT_TRUE(shows(done, 13, 37, "F", Highlight));
  EXPECT_TRUE(shows(done, 13, 53, "GAME.LST XRF RWD", Normal));
  EXPECT_TRUE(shows(done, 22, 6, " End of current program X-Ref", Normal));
  EXPECT_TRUE(shows(done, 22, 35, std::string(10, ' '), Normal));
  EXPECT_TRUE(shows(done, 22, 45, "Output on: GAME.LST XRF RWD", Highlight));
  EXPECT_TRUE(shows(done, 25, 55, " [ENTER] ", Reverse));
  EXPECT_TRUE(shows(done, 25, 64, " to Continue ...", Highlight));
  EXPECT_FALSE(done.cursorVisible);

  // Back at the pick: the program is marked done; after the last entry the bar starts on 1.
  EXPECT_TRUE(isProgramPick(reads[8]));
  EXPECT_TRUE(shows(reads[8], 8, 12, "...End Pgm....", Bar));
  EXPECT_TRUE(shows(reads[8], 9, 12, "\xfb GAME.BAS    ", Highlight));

  EXPECT_EQ(madeFiles({"GAME.BAS"}), (std::set<std::string>{"GAME.LST", "GAME.XRF", "GAME.RWD"}));
  EXPECT_EQ(readFile("GAME.LST"), gameListing("GAME.BAS"));
  // One page count runs through the documents: listing 1; the label report's Line Labels,
  // Variables and 1 Ref Only pages 2 to 4; the reserved-word report 5.
  EXPECT_EQ(readFile("GAME.XRF").substr(0, reportStart("GAME.BAS", 2, "Line Labels").size()),
            reportStart("GAME.BAS", 2, "Line Labels"));
  EXPECT_EQ(readFile("GAME.RWD").substr(0, reportStart("GAME.BAS", 5, "Res Words").size()),
            reportStart("GAME.BAS", 5, "Res Words"));
}

// ---- O= presets ----

struct PresetCase {
  const char* tail;
  const char* shownAnswers;  // rows 9 to 12
  std::set<std::string> files;
  const char* outputNames;
  std::uint8_t normal, highlight;
};

TEST_F(ProgramLoopTest, PresetAnswersAreShownAndNothingIsAsked) {
  const std::string none = "\r\n\f\r\n";  // a selective listing that never met "'>"
  // clang-format off
  const PresetCase cases[] = {
    {"O=YYNNF",    "YNNN", {"GAME.LST"},             "GAME.LST",     Normal, Highlight},
    {"o=nynyf",    "NYNY", {"GAME.LST", "GAME.RWD"}, "GAME.LST RWD", Normal, Highlight},
    {"O=Y",        "YNNN", {"GAME.LST"},             "GAME.LST",     Normal, Highlight},
    {"/M O=NNYNF", "NNYN", {"GAME.XRF"},             "GAME. XRF",    7,      15},
  };
  // clang-format on
  for (const PresetCase& pc : cases) {
    SCOPED_TRACE(pc.tail);
    testing_support::TempDir caseDir;
    writeFile("GAME.BAS", GameSource);
    terminal = platform::ScriptedTerminal{};
    reads.clear();
    keys({K::Down, K::Enter, K::Enter, K::Esc});  // pick, the end-of-program wait, pick
    runProgram(pc.tail);
    ASSERT_EQ(reads.size(), 4u) << "an answer was asked";

    const Screen& done = reads[2];
    for (int q = 0; q < 4; ++q)
      EXPECT_TRUE(shows(done, 9 + q, 37, std::string(1, pc.shownAnswers[q]), pc.highlight));
    EXPECT_TRUE(shows(done, 13, 37, "F", pc.highlight));
    EXPECT_TRUE(shows(done, 13, 53, pc.outputNames, pc.normal));
    EXPECT_TRUE(shows(done, 15, 15, "Command Line In:", pc.normal));
    EXPECT_TRUE(shows(done, 15, 35, state::upperCased(pc.tail), pc.highlight));
    EXPECT_TRUE(shows(done, 22, 45, std::string("Output on: ") + pc.outputNames, pc.highlight));
    EXPECT_EQ(madeFiles({"GAME.BAS"}), pc.files);
    if (pc.files.count("GAME.LST")) {
      EXPECT_EQ(readFile("GAME.LST"), pc.shownAnswers[0] == 'Y' ? gameListing("GAME.BAS") : none);
    }
    run::resetAllState();
  }
}

TEST_F(ProgramLoopTest, PrinterOutputShowsPrinterAndTheReadyNotice) {
  writeFile("GAME.BAS", GameSource);
  const std::string printer = dir.path() + "/printer.out";
  const ScopedEnv printerSetting("QUERNAX_PRINTER", printer);
  keys({K::Down, K::Enter, K::Enter, K::Enter, K::Esc});  // pick, notice, wait, pick
  runProgram("O=YNYNP");
  ASSERT_EQ(reads.size(), 5u);
  const Screen& notice = reads[2];
  EXPECT_TRUE(shows(notice, 25, 1, "Make sure your printer is on and READY", Normal));
  EXPECT_TRUE(shows(notice, 25, 55, " [ENTER] ", Reverse));
  EXPECT_TRUE(shows(notice, 13, 37, "P", Highlight));
  EXPECT_TRUE(shows(notice, 13, 53, "PRINTER", Normal));
  EXPECT_TRUE(shows(reads[3], 22, 45, "Output on: PRINTER", Highlight));
  EXPECT_EQ(terminal.beeps, 2);
  EXPECT_EQ(madeFiles({"GAME.BAS"}), std::set<std::string>{"printer.out"});
  // The printer gets the listing and then the report, the page count running on.
  const std::string expected = gameListing("GAME.BAS") + reportStart("GAME.BAS", 2, "Line Labels");
  EXPECT_EQ(readFile("printer.out").substr(0, expected.size()), expected);
}

// ---- "Q" and other letters ----

TEST_F(ProgramLoopTest, QInAnyAnswerFieldAbandonsTheProgram) {
  struct Case {
    const char* field;
    std::vector<KeyCode> answers;
  };
  const Case cases[] = {
      {"Full Program Listing", {'q', K::Enter}},
      {"Selective Listing", {'n', K::Enter, 'q', K::Enter}},
      {"User Label X-Ref", {K::Enter, 'Q', K::Enter}},
      {"Reserved Word X-Ref, ended with Esc", {K::Enter, K::Enter, 'q', K::Esc}},
      {"output", {K::Enter, K::Enter, K::Enter, 'q', K::Enter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    testing_support::TempDir caseDir;
    writeFile("GAME.BAS", GameSource);
    terminal = platform::ScriptedTerminal{};
    reads.clear();
    keys({K::Down, K::Enter});
    for (KeyCode k : c.answers) terminal.push(k);
    keys({K::Esc});
    runProgram();
    // Straight back to the pick: no message, no end-of-program wait, nothing written.
    ASSERT_EQ(reads.size(), 2 + c.answers.size() + 1);
    const Screen& back = reads.back();
    EXPECT_TRUE(isProgramPick(back));
    EXPECT_TRUE(shows(back, 9, 12, "\xfb GAME.BAS    ", Highlight));  // marked all the same
    EXPECT_TRUE(shows(back, 8, 12, "...End Pgm....", Bar));
    EXPECT_EQ(terminal.beeps, 0);
    EXPECT_EQ(madeFiles({"GAME.BAS"}), std::set<std::string>{});
    run::resetAllState();
  }
}

TEST_F(ProgramLoopTest, OtherLettersCountAsNo) {
  writeFile("GAME.BAS", GameSource);
  keys({K::Down, K::Enter});
  keys({'x', K::Enter});  // 2, 3: Full x: N, so Selective is asked
  keys({'z', K::Enter});  // 4, 5: Selective z: N
  keys({K::Enter});       // 6: User Label X-Ref Y
  keys({K::Enter});       // 7: Reserved Word X-Ref N
  keys({'k', K::Enter});  // 8, 9: output k: F
  keys({K::Enter, K::Esc});
  runProgram();
  ASSERT_EQ(reads.size(), 12u);
  EXPECT_TRUE(shows(reads[4], 9, 37, "N", Highlight));
  EXPECT_TRUE(shows(reads[4], 10, 37, "Y", Reverse));
  EXPECT_TRUE(shows(reads[6], 10, 37, "N", Highlight));
  const Screen& done = reads[10];
  EXPECT_TRUE(shows(done, 13, 37, "F", Highlight));
  EXPECT_TRUE(shows(done, 22, 45, "Output on: GAME. XRF", Highlight));
  EXPECT_EQ(madeFiles({"GAME.BAS"}), std::set<std::string>{"GAME.XRF"});
  EXPECT_EQ(readFile("GAME.XRF").substr(0, reportStart("GAME.BAS", 1, "Line Labels").size()),
            reportStart("GAME.BAS", 1, "Line Labels"));
}

// ---- All four answers N ----

TEST_F(ProgramLoopTest, FourNoAnswersGiveTheMessageAndNoFile) {
  struct Case {
    const char* tail;
    std::vector<KeyCode> answers;
  };
  const Case cases[] = {
      {"", {'n', K::Enter, 'n', K::Enter, 'n', K::Enter, K::Enter}},
      {"O=NNNNF", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    testing_support::TempDir caseDir;
    writeFile("GAME.BAS", GameSource);
    terminal = platform::ScriptedTerminal{};
    reads.clear();
    keys({K::Down, K::Enter});
    for (KeyCode k : c.answers) terminal.push(k);
    keys({K::Enter, K::Esc});  // the message, then the pick
    runProgram(c.tail);
    ASSERT_EQ(reads.size(), 2 + c.answers.size() + 2);
    const Screen& message = reads[reads.size() - 2];
    EXPECT_TRUE(shows(message, 25, 1, messageField("   No options entered. "), Alert));
    EXPECT_TRUE(shows(message, 25, 55, " [ENTER] ", Reverse));
    for (int q = 0; q < 4; ++q) EXPECT_TRUE(shows(message, 9 + q, 37, "N", Highlight));
    EXPECT_TRUE(shows(message, 13, 37, "_", Normal));  // the output is not asked
    EXPECT_EQ(terminal.beeps, 3);
    EXPECT_TRUE(isProgramPick(reads.back()));
    EXPECT_TRUE(shows(reads.back(), 25, 1, std::string(80, ' '), Normal));
    EXPECT_EQ(madeFiles({"GAME.BAS"}), std::set<std::string>{});
    run::resetAllState();
  }
}

// ---- Passes that do not complete ----

TEST_F(ProgramLoopTest, CancelledPassGoesStraightBackWithoutReport) {
  writeFile("GAME.BAS", GameSource);
  keys({K::Down, K::Esc});
  // The pick's Enter and an Esc typed ahead, which the pass finds at its first line.
  onRead = [this](std::size_t read) {
    if (read == 1) {
      terminal.pushTypeAhead(K::Enter);
      terminal.pushTypeAhead(K::Esc);
    }
  };
  runProgram("O=YNYNF");
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_TRUE(isProgramPick(reads[2]));
  EXPECT_EQ(madeFiles({"GAME.BAS"}), std::set<std::string>{"GAME.LST"});
  EXPECT_EQ(readFile("GAME.LST"), "\r\n" + headerLine("GAME.BAS") + "\r\n" + pageLine(1) +
                                      "\r\n..............Aborted by User..............\f\r\n");
}

TEST_F(ProgramLoopTest, RejectedPassGoesBackAfterItsMessageWithoutReport) {
  writeFile("GAME.BAS", "' numbered\r\n10 PRINT X\r\n");
  keys({K::Down, K::Enter, K::Enter, K::Esc});  // pick, the message, pick
  runProgram("O=YNYNF");
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_TRUE(shows(reads[2], 25, 1,
                    messageField("This program contains line numbers- not accepted."), Alert));
  EXPECT_TRUE(isProgramPick(reads[3]));
  EXPECT_EQ(madeFiles({"GAME.BAS"}), std::set<std::string>{"GAME.LST"});
  EXPECT_EQ(readFile("GAME.LST"), "\r\n" + headerLine("GAME.BAS") + "\r\n" + pageLine(1) +
                                      "\r\n   1  ' numbered\r\n\f\r\n");
}

// ---- Done marks, the start position, Home and End ----

TEST_F(ProgramLoopTest, DoneMarksAndTheNextStartPosition) {
  for (const char* name : {"A.BAS", "B.BAS", "C.BAS"}) writeFile(name, "X = 1\r\n");
  keys({K::Down, K::Down, K::Enter, K::Enter});  // 0-3: B.BAS (entry 3), the wait
  keys({K::Enter, K::Enter});                    // 4, 5: the bar is on C.BAS; the wait
  keys({K::End, K::Home, K::Esc});               // 6-8: starts on 1; End; Home; Esc
  runProgram("O=NNYNF");
  ASSERT_EQ(reads.size(), 9u);
  EXPECT_TRUE(shows(reads[0], 8, 12, "...End Pgm....", Bar));
  EXPECT_TRUE(shows(reads[0], 10, 12, "  B.BAS       ", Highlight));

  const Screen& second = reads[4];
  EXPECT_TRUE(isProgramPick(second));
  EXPECT_TRUE(shows(second, 8, 12, "...End Pgm....", Highlight));
  EXPECT_TRUE(shows(second, 9, 12, "  A.BAS       ", Highlight));
  EXPECT_TRUE(shows(second, 10, 12, "\xfb B.BAS       ", Highlight));
  EXPECT_TRUE(shows(second, 11, 12, "  C.BAS       ", Bar));
  EXPECT_TRUE(shows(reads[5], 6, 7, "Processing: C.BAS", Normal));

  const Screen& third = reads[6];
  EXPECT_TRUE(shows(third, 8, 12, "...End Pgm....", Bar));
  EXPECT_TRUE(shows(third, 11, 12, "\xfb C.BAS       ", Highlight));
  EXPECT_TRUE(shows(reads[7], 8, 12, "...End Pgm....", Highlight));  // End: the last entry
  EXPECT_TRUE(shows(reads[7], 11, 12, "\xfb C.BAS       ", Bar));
  EXPECT_TRUE(shows(reads[8], 8, 12, "...End Pgm....", Bar));  // Home: entry 1
  EXPECT_TRUE(shows(reads[8], 11, 12, "\xfb C.BAS       ", Highlight));

  EXPECT_EQ(madeFiles({"A.BAS", "B.BAS", "C.BAS"}), (std::set<std::string>{"B.XRF", "C.XRF"}));
}

TEST_F(ProgramLoopTest, PickingEndPgmEndsTheRun) {
  writeFile("GAME.BAS", GameSource);
  keys({K::Enter});
  runProgram();
  EXPECT_EQ(reads.size(), 1u);
  EXPECT_EQ(madeFiles({"GAME.BAS"}), std::set<std::string>{});
}

// ---- Esc in each pick ----

TEST_F(ProgramLoopTest, EscInTheProgramPickEndsTheRun) {
  writeFile("GAME.BAS", GameSource);
  writeFile("QUERNAX.W1", "PRINT\r\n");
  keys({K::Down, K::Esc});  // Esc ends the run even with the bar on a program
  runProgram();
  EXPECT_EQ(reads.size(), 2u);
  EXPECT_EQ(madeFiles({"GAME.BAS", "QUERNAX.W1"}), std::set<std::string>{});
}

TEST_F(ProgramLoopTest, EscInTheWordListPickGoesBackToTheProgramPick) {
  writeFile("GAME.BAS", GameSource);
  writeFile("QUERNAX.W1", "PRINT\r\n");
  keys({K::Down, K::Enter, K::Esc, K::Esc});
  runProgram();
  ASSERT_EQ(reads.size(), 4u);
  const Screen& words = reads[2];
  EXPECT_TRUE(shows(words, 6, 24, "Select Reserved Word List to Use", Highlight));
  EXPECT_TRUE(shows(words, 23, 28, "Use \x18\x19 to Traverse List", Highlight));
  EXPECT_TRUE(shows(words, 8, 34, "..DEFAULT...", Bar));
  EXPECT_TRUE(shows(words, 9, 34, "QUERNAX.W1  ", Highlight));
  EXPECT_TRUE(shows(words, 10, 34, std::string(12, ' '), Normal));  // below the list: cleared
  EXPECT_TRUE(shows(words, 8, 12, std::string(14, ' '), Normal));   // the program list is gone
  EXPECT_TRUE(isProgramPick(reads[3]));
  EXPECT_TRUE(shows(reads[3], 9, 12, "\xfb GAME.BAS    ", Highlight));
  EXPECT_EQ(madeFiles({"GAME.BAS", "QUERNAX.W1"}), std::set<std::string>{});
}

// ---- Limits of the lists ----

TEST_F(ProgramLoopTest, FiveHundredTwelveProgramsAreAccepted) {
  char name[16];
  for (int i = 0; i < 512; ++i) {
    std::snprintf(name, sizeof name, "P%03d.BAS", i);
    writeFile(name, "");
  }
  keys({K::End, K::Esc});
  runProgram();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_TRUE(shows(reads[0], 9, 12, "  P000.BAS    ", Highlight));
  EXPECT_TRUE(shows(reads[0], 22, 46, "  P043.BAS    ", Highlight));  // entry 45
  // End: the bar on entry 513 (P511.BAS); its page starts at 513 - (512 mod 45) = 496.
  const Screen& last = reads[1];
  EXPECT_TRUE(shows(last, 8, 12, "  P494.BAS    ", Highlight));
  EXPECT_TRUE(shows(last, 10, 29, "  P511.BAS    ", Bar));
  EXPECT_TRUE(shows(last, 11, 29, std::string(14, ' '), Highlight));
  EXPECT_TRUE(shows(last, 22, 46, std::string(14, ' '), Highlight));
}

TEST_F(ProgramLoopTest, StartUpLimitMessagesEndTheRun) {
  struct Case {
    const char* name;
    int programs;
    int wordLists;
    const char* message;
  };
  const Case cases[] = {
      {"513 programs", 513, 0, "Too Many *.BAS files"},
      {"10 word lists", 1, 10, "Too Many QUERNAX.W* files"},
      {"no programs", 0, 1, "No *.BAS files ... "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir caseDir;
    char name[16];
    for (int i = 0; i < c.programs; ++i) {
      std::snprintf(name, sizeof name, "P%03d.BAS", i);
      writeFile(name, "");
    }
    for (int i = 0; i < c.wordLists; ++i)
      writeFile("QUERNAX.W" + std::string(1, "123456789A"[i]), "");
    const std::set<std::string> before = directoryNames();
    terminal = platform::ScriptedTerminal{};
    reads.clear();
    keys({K::Enter});
    runProgram();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_TRUE(shows(reads[0], 25, 1, messageField(c.message), Alert));
    EXPECT_FALSE(isProgramPick(reads[0]));
    EXPECT_EQ(terminal.beeps, 3);
    EXPECT_EQ(directoryNames(), before);
    run::resetAllState();
  }
}

TEST_F(ProgramLoopTest, MemoryRuleComesAfterTheListChecks) {
  struct Case {
    const char* memory;  // 6000 + 64 x 299 and 6000 + 64 x 300 bytes
    int programs;
    const char* message;  // nullptr: the program pick is shown
  };
  const Case cases[] = {
      {"25136", 1, "Sorry, Not Enough Memory !"},
      {"25136", 0, "No *.BAS files ... "},
      {"25200", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.memory) + " bytes, " + std::to_string(c.programs) + " programs");
    testing_support::TempDir caseDir;
    if (c.programs > 0) writeFile("GAME.BAS", GameSource);
    const ScopedEnv memorySetting("QUERNAX_MEMORY", c.memory);
    terminal = platform::ScriptedTerminal{};
    reads.clear();
    keys({K::Esc});
    runProgram();
    ASSERT_EQ(reads.size(), 1u);
    if (c.message) {
      EXPECT_TRUE(shows(reads[0], 25, 1, messageField(c.message), Alert));
      EXPECT_FALSE(isProgramPick(reads[0]));
    } else {
      EXPECT_TRUE(isProgramPick(reads[0]));
    }
    run::resetAllState();
  }
}

TEST_F(ProgramLoopTest, NineWordListsMakeTenEntries) {
  writeFile("GAME.BAS", GameSource);
  for (char c = '9'; c >= '1'; --c) writeFile(std::string("QUERNAX.W") + c, "PRINT\r\n");
  keys({K::Down, K::Enter});                  // 0, 1
  keys({K::End, K::Home, K::Down, K::Down});  // 2-5: the word-list pick
  keys({K::Enter});                           // 6: QUERNAX.W2
  keys({'q', K::Enter, K::Esc});              // 7, 8: abandon; 9: the pick
  runProgram();
  ASSERT_EQ(reads.size(), 10u);
  const Screen& words = reads[2];
  EXPECT_TRUE(isWordListPick(words));
  EXPECT_TRUE(shows(words, 8, 34, "..DEFAULT...", Bar));
  for (int i = 1; i <= 9; ++i)
    EXPECT_TRUE(shows(words, 8 + i, 34, "QUERNAX.W" + std::to_string(i) + "  ", Highlight));
  EXPECT_TRUE(shows(words, 18, 34, std::string(12, ' '), Normal));
  // End puts the bar on the last entry, Home back on the first.
  EXPECT_TRUE(shows(reads[3], 17, 34, "QUERNAX.W9  ", Bar));
  EXPECT_TRUE(shows(reads[3], 8, 34, "..DEFAULT...", Highlight));
  EXPECT_TRUE(shows(reads[4], 8, 34, "..DEFAULT...", Bar));
  EXPECT_TRUE(shows(reads[6], 10, 34, "QUERNAX.W2  ", Bar));
  EXPECT_TRUE(
      shows(reads[7], 6, 7, "Processing: GAME.BAS using reserved word list: QUERNAX.W2", Normal));
}

TEST_F(ProgramLoopTest, DefaultEntryOfTheWordListPick) {
  writeFile("GAME.BAS", GameSource);
  writeFile("QUERNAX.W1", "PRINT\r\n");
  keys({K::Down, K::Enter, K::Enter});  // the program, then "..DEFAULT..."
  keys({'n', K::Enter, 'n', K::Enter, 'n', K::Enter, 'y', K::Enter, K::Enter});
  keys({K::Enter, K::Esc});
  runProgram();
  ASSERT_EQ(reads.size(), 14u);
  EXPECT_TRUE(
      shows(reads[3], 6, 7, "Processing: GAME.BAS using reserved word list: ..DEFAULT...", Normal));
  // The built-in list knows GOTO as well as PRINT.
  const std::string rwd = readFile("GAME.RWD");
  EXPECT_NE(rwd.find("PRINT"), std::string::npos);
  EXPECT_NE(rwd.find("GOTO"), std::string::npos);
}

TEST_F(ProgramLoopTest, WordListWithTooManyWordsGoesBackToTheProgramPick) {
  writeFile("GAME.BAS", GameSource);
  std::string words;
  for (int i = 1; i <= 601; ++i) words += "WORD" + std::to_string(i) + "\r\n";
  writeFile("QUERNAX.W1", words);
  keys({K::Down, K::Enter, K::Down, K::Enter});  // the program, then QUERNAX.W1
  keys({K::Enter, K::Esc});                      // the message, the pick
  runProgram();
  ASSERT_EQ(reads.size(), 6u);
  EXPECT_TRUE(shows(reads[4], 25, 1, messageField("Reached max of  600 Reserved Words "), Alert));
  EXPECT_TRUE(isProgramPick(reads[5]));
  EXPECT_TRUE(shows(reads[5], 9, 12, "\xfb GAME.BAS    ", Highlight));
  EXPECT_EQ(madeFiles({"GAME.BAS", "QUERNAX.W1"}), std::set<std::string>{});
}

// ---- R= ----

TEST_F(ProgramLoopTest, NamedWordListIsLoadedForEveryProgramWithoutAPick) {
  writeFile("GAME.BAS", GameSource);
  writeFile("QUERNAX.W1", "GOTO\r\n");
  writeFile("MyWords.txt", "PRINT\r\n");
  keys({K::Down, K::Enter, K::Enter});  // pick, the wait
  keys({K::Down, K::Enter, K::Enter});  // the same again
  keys({K::Esc});
  runProgram("r=MyWords.txt O=NNNYF");
  ASSERT_EQ(reads.size(), 7u);
  for (std::size_t i : {2u, 5u}) {
    EXPECT_FALSE(isWordListPick(reads[i]));
    EXPECT_TRUE(shows(reads[i], 6, 7, "Processing: GAME.BAS using reserved word list: MyWords.txt",
                      Normal));
    EXPECT_TRUE(shows(reads[i], 15, 35, "R=MYWORDS.TXT O=NNNYF", Highlight));
  }
  // Only the named list's word is reported.
  const std::string rwd = readFile("GAME.RWD");
  EXPECT_EQ(rwd.substr(0, reportStart("GAME.BAS", 1, "Res Words").size()),
            reportStart("GAME.BAS", 1, "Res Words"));
  EXPECT_NE(rwd.find("PRINT"), std::string::npos);
  EXPECT_EQ(rwd.find("GOTO"), std::string::npos);
}

TEST_F(ProgramLoopTest, NamedWordListInADirectoryKeepsItsDirectory) {
  writeFile("GAME.BAS", GameSource);
  ASSERT_EQ(mkdir("WL", 0755), 0);
  writeFile("WL/Words.txt", "PRINT\r\n");
  keys({K::Down, K::Enter, K::Enter, K::Esc});
  runProgram("R=WL/words.txt O=NNNYF");
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_TRUE(
      shows(reads[2], 6, 7, "Processing: GAME.BAS using reserved word list: WL/Words.txt", Normal));
  const std::string rwd = readFile("GAME.RWD");
  EXPECT_NE(rwd.find("PRINT"), std::string::npos);
  EXPECT_EQ(rwd.find("GOTO"), std::string::npos);
}

TEST_F(ProgramLoopTest, MissingNamedWordListLeavesTheWordListPick) {
  writeFile("GAME.BAS", GameSource);
  writeFile("QUERNAX.W1", "GOTO\r\n");
  keys({K::Down, K::Enter, K::Esc, K::Esc});
  runProgram("R=NOSUCH");
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_TRUE(isWordListPick(reads[2]));
  EXPECT_TRUE(shows(reads[2], 9, 34, "QUERNAX.W1  ", Highlight));
}

// ---- The same program twice ----

TEST_F(ProgramLoopTest, TheSameProgramPickedTwiceIsWrittenAgain) {
  writeFile("GAME.BAS", GameSource);
  keys({K::Down, K::Enter, K::Enter});  // 0-2
  keys({K::Down, K::Enter, K::Enter});  // 3-5
  keys({K::Esc});                       // 6
  onRead = [](std::size_t read) {
    if (read == 3) {
      EXPECT_EQ(readFile("GAME.LST"), gameListing("GAME.BAS"));
      writeFile("GAME.LST", "stale text of the first run, longer than nothing");
    }
  };
  runProgram("O=YNNNF");
  ASSERT_EQ(reads.size(), 7u);
  EXPECT_TRUE(shows(reads[3], 9, 12, "\xfb GAME.BAS    ", Highlight));
  EXPECT_TRUE(shows(reads[4], 9, 12, "\xfb GAME.BAS    ", Bar));
  EXPECT_TRUE(shows(reads[5], 22, 6, " End of current program X-Ref", Normal));
  EXPECT_EQ(readFile("GAME.LST"), gameListing("GAME.BAS"));
}

// ---- File names as they are on disk ----

TEST_F(ProgramLoopTest, NameLongerThanTwelveIsShortenedInTheListOnly) {
  writeFile("averylongname.bas", GameSource);
  keys({K::Down, K::Enter, K::Enter, K::Esc});
  runProgram("O=YNYNF");
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_TRUE(shows(reads[0], 9, 12, "  averylo~.bas", Highlight));
  EXPECT_TRUE(shows(reads[2], 6, 7,
                    "Processing: averylongname.bas using reserved word list: Default", Normal));
  EXPECT_TRUE(shows(reads[2], 22, 45, "Output on: averylongname.lst xrf", Highlight));
  EXPECT_TRUE(shows(reads[3], 9, 12, "\xfb averylo~.bas", Highlight));
  EXPECT_EQ(madeFiles({"averylongname.bas"}),
            (std::set<std::string>{"averylongname.lst", "averylongname.xrf"}));
  EXPECT_EQ(readFile("averylongname.lst"), gameListing("averylongname.bas"));
}

TEST_F(ProgramLoopTest, ShortenedNamesThatWouldLookAlikeAreNumbered) {
  writeFile("averylongname1.bas", "X = 1\r\n");
  writeFile("averylongname2.bas", "X = 1\r\n");
  writeFile("short.bas", "X = 1\r\n");
  keys({K::Down, K::Down, K::Enter, K::Enter, K::Esc});
  runProgram("O=YNNNF");
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_TRUE(shows(reads[0], 9, 12, "  averyl1~.bas", Highlight));
  EXPECT_TRUE(shows(reads[0], 10, 12, "  averyl2~.bas", Highlight));
  EXPECT_TRUE(shows(reads[0], 11, 12, "  short.bas   ", Highlight));
  EXPECT_TRUE(shows(reads[3], 6, 7, "Processing: averylongname2.bas ", Normal));
  EXPECT_TRUE(shows(reads[4], 9, 12, "  averyl1~.bas", Highlight));
  EXPECT_TRUE(shows(reads[4], 10, 12, "\xfb averyl2~.bas", Highlight));
  EXPECT_EQ(madeFiles({"averylongname1.bas", "averylongname2.bas", "short.bas"}),
            std::set<std::string>{"averylongname2.lst"});
}

// What the cells from (row, column) on show, one character a cell: the cell's own character,
// else its code (a byte of code page 437, given here as the character of that number).
std::u32string charactersAt(const Screen& s, int row, int column, int length) {
  std::u32string text;
  for (int i = 0; i < length; ++i) {
    const platform::Cell& cell = s.cells[row - 1][column - 1 + i];
    text += cell.glyph != 0 ? cell.glyph : static_cast<char32_t>(cell.ch);
  }
  return text;
}

// File names in UTF-8 show as their characters when the locale's character set is UTF-8, each
// character one cell, the 12-character cut counting characters; a name that is not valid UTF-8
// or holds a character two columns wide, and every name in another locale, shows a glyph per
// byte as before. The documents keep the bytes of the name.
TEST_F(ProgramLoopTest, Utf8NamesShowAsTheirCharactersInAUtf8Locale) {
  writeFile("\xc3\x84PFEL.BAS", "X = 1\r\n");                         // ÄPFEL.BAS
  writeFile("\xc5\xbb\xc3\x93\xc5\x81WIE_ZIELONE.BAS", "X = 1\r\n");  // ŻÓŁWIE_ZIELONE.BAS
  writeFile("\xe6\xbc\xa2\xe5\xad\x97.BAS", "X = 1\r\n");             // two wide characters
  writeFile(
      "\xff"
      "BAD.BAS",
      "X = 1\r\n");  // no UTF-8
  struct Case {
    const char* locale;
    std::u32string entries[4];  // rows 9 to 12 from column 12: the entries in byte order
    std::u32string processing;  // row 6 from column 19 after the first program's pick
  };
  const Case cases[] = {
      {"C.UTF-8",
       {U"  \u00c4PFEL.BAS   ", U"  \u017b\u00d3\u0141WIE_~.BAS",
        U"  \u00e6\u00bc\u00a2\u00e5\u00ad\u0097.BAS  ", U"  \u00ffBAD.BAS    "},
       U"\u00c4PFEL.BAS using"},
      {"C",
       {U"  \u00c3\u0084PFEL.BAS  ", U"  \u00c5\u00bb\u00c3\u0093\u00c5\u0081W~.BAS",
        U"  \u00e6\u00bc\u00a2\u00e5\u00ad\u0097.BAS  ", U"  \u00ffBAD.BAS    "},
       U"\u00c3\u0084PFEL.BAS using"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ASSERT_TRUE(platform::useLocaleCharacters(c.locale));
    reads.clear();
    terminal = platform::ScriptedTerminal{};
    keys({K::Down, K::Enter, K::Enter, K::Esc});
    runProgram("O=YNNNF");
    platform::useLocaleCharacters("C");
    ASSERT_EQ(reads.size(), 4u);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(charactersAt(reads[0], 9 + i, 12, 14), c.entries[i]) << "entry " << i + 2;
    EXPECT_EQ(charactersAt(reads[2], 6, 19, static_cast<int>(c.processing.size())), c.processing);
    // The page header holds the bytes of the name.
    EXPECT_NE(readFile("\xc3\x84PFEL.LST").find("\xc3\x84PFEL.BAS  [ QUERNAX ]"),
              std::string::npos);
  }
}

TEST_F(ProgramLoopTest, TextsTooLongForTheirRowAreCutAtTheEdge) {
  const std::string name = "a_program_with_a_really_long_name_xx.bas";  // 40 characters
  writeFile(name, GameSource);
  keys({K::Down, K::Enter, K::Enter, K::Esc});
  const std::string tail = "O=YNYNF " + std::string(50, 'Z');  // 58 characters from column 35
  runProgram(tail);
  ASSERT_EQ(reads.size(), 4u);
  const Screen& done = reads[2];
  const std::string status = "Processing: " + name + " using reserved word list: Default";
  EXPECT_TRUE(shows(done, 6, 7, status.substr(0, 74), Normal));
  EXPECT_TRUE(shows(done, 7, 1, std::string(80, ' '), Normal));
  EXPECT_TRUE(shows(done, 15, 35, tail.substr(0, 46), Highlight));
  EXPECT_TRUE(shows(done, 16, 1, std::string(80, ' '), Normal));
  const std::string base = name.substr(0, 37);
  EXPECT_TRUE(shows(done, 13, 53, (base + "lst xrf").substr(0, 28), Normal));
  EXPECT_TRUE(shows(done, 14, 1, "     ", Normal));
  EXPECT_TRUE(shows(done, 14, 6, "\xc0", Highlight));
  EXPECT_TRUE(shows(done, 22, 45, ("Output on: " + base + "lst xrf").substr(0, 36), Highlight));
  EXPECT_TRUE(shows(done, 23, 1, std::string(80, ' '), Normal));
  EXPECT_TRUE(fileExists(base + "lst"));
  EXPECT_TRUE(fileExists(base + "xrf"));
}

TEST_F(ProgramLoopTest, OutputNamesTakeTheLetterCaseOfTheExtension) {
  struct Case {
    const char* program;
    const char* lst;
    const char* xrf;
    const char* rwd;
    const char* outputNames;
  };
  const Case cases[] = {
      {"game.bas", "game.lst", "game.xrf", "game.rwd", "game.lst xrf rwd"},
      {"GAME.BAS", "GAME.LST", "GAME.XRF", "GAME.RWD", "GAME.LST XRF RWD"},
      {"Game.Bas", "Game.Lst", "Game.Xrf", "Game.Rwd", "Game.Lst Xrf Rwd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    testing_support::TempDir caseDir;
    writeFile(c.program, GameSource);
    terminal = platform::ScriptedTerminal{};
    reads.clear();
    keys({K::Down, K::Enter, K::Enter, K::Esc});
    runProgram("O=YNYYF");
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_TRUE(shows(reads[2], 13, 53, c.outputNames, Normal));
    EXPECT_EQ(madeFiles({c.program}), (std::set<std::string>{c.lst, c.xrf, c.rwd}));
    EXPECT_EQ(readFile(c.lst), gameListing(c.program));
    EXPECT_EQ(readFile(c.xrf).substr(0, reportStart(c.program, 2, "Line Labels").size()),
              reportStart(c.program, 2, "Line Labels"));
    run::resetAllState();
  }
}

// ---- A program that goes away between the list and the pick ----

TEST_F(ProgramLoopTest, ProgramGoneBeforeItsPickShowsFileNotFound) {
  writeFile("GAME.BAS", GameSource);
  keys({K::Down, K::Enter, K::Enter, K::Esc});
  onRead = [](std::size_t read) {
    if (read == 1) std::remove("GAME.BAS");
  };
  runProgram("O=YNYYF");
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_TRUE(shows(reads[2], 25, 1, messageField("    DOS Error #  53  File not found"), Alert));
  EXPECT_TRUE(isProgramPick(reads[3]));
  EXPECT_TRUE(directoryNames().empty());
}

TEST_F(ProgramLoopTest, UnreadableProgramShowsAccessDenied) {
  if (testing_support::runningAsRoot())
    GTEST_SKIP() << "running as root: permission bits do not stop root from reading the file";
  writeFile("GAME.BAS", GameSource);
  keys({K::Down, K::Enter, K::Enter, K::Esc});
  onRead = [](std::size_t read) {
    if (read == 1) chmod("GAME.BAS", 0);
  };
  runProgram("O=YNYYF");
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_TRUE(shows(reads[2], 25, 1, messageField("    DOS Error #  75  Access denied"), Alert));
  EXPECT_TRUE(isProgramPick(reads[3]));
  EXPECT_EQ(madeFiles({"GAME.BAS"}), std::set<std::string>{});
}

}  // namespace
