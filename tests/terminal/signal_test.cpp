// Signals and terminal changes while the built program runs in a real terminal: an ending
// signal on every kind of screen gives the terminal back and keeps what was written; Ctrl-Z
// and fg suspend and resume it; a window below 80 x 25 shows the size note.
#include <signal.h>

#include <exception>
#include <functional>
#include <sstream>

#include "gtest/gtest.h"
#include "tests/terminal/terminal_run.h"

namespace {

using testing_support::checkListingPrefix;
using testing_support::TerminalRun;

// The screen shows a line number in the pass's counter of row 19: the pass is under way.
bool countingLines(const std::string& screen) {
  const std::string caption = "Examining Line # :";
  const std::size_t at = screen.find(caption);
  if (at == std::string::npos) return false;
  const std::size_t digit = screen.find_first_not_of(' ', at + caption.size());
  return digit != std::string::npos && screen[digit] >= '0' && screen[digit] <= '9';
}

enum class Where { ProgramList, OptionsScreen, DuringPass, OverflowPanel };

struct SignalCase {
  Where where;
  int signal;
};

std::string caseName(const testing::TestParamInfo<SignalCase>& info) {
  static const char* const places[] = {"ProgramList", "OptionsScreen", "DuringPass",
                                       "OverflowPanel"};
  const char* signal = info.param.signal == SIGINT    ? "Int"
                       : info.param.signal == SIGTERM ? "Term"
                                                      : "Hup";
  return std::string(places[static_cast<int>(info.param.where)]) + signal;
}

class TerminalSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(TerminalSignal, EndsTheRunAndGivesTheTerminalBack) {
  const SignalCase c = GetParam();
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";

  std::string environment = "QUERNAX_MEMORY=64K";
  std::function<std::string(long)> source;
  std::string program = "PROG.BAS";
  if (c.where == Where::DuringPass) {
    // A million code lines: long enough to be caught in the middle of its pass.
    program = "BIG.BAS";
    environment.clear();
    source = [](long n) {
      return "PRINT COS(" + std::to_string(n) + ") + SIN(" + std::to_string(n) + ")";
    };
    std::string text;
    for (long n = 1; n <= 1000000; ++n) text += source(n) + "\r\n";
    run.writeProgramFile(program, text);
  } else if (c.where == Where::OverflowPanel) {
    // Room for 300 references ((25200 - 6000) \ 64): the 300th, on line 300, fills the table.
    program = "OVER.BAS";
    environment = "QUERNAX_MEMORY=25200";
    source = [](long n) { return "V" + std::to_string(n) + " = 1"; };
    std::string text;
    for (long n = 1; n <= 400; ++n) text += source(n) + "\r\n";
    run.writeProgramFile(program, text);
  } else {
    run.writeProgramFile(program, "X = 1\r\n");
  }

  ASSERT_TRUE(run.launch("", environment));
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  if (c.where != Where::ProgramList) {
    run.keys("Down Enter");
    ASSERT_TRUE(run.waitFor("[ OPTIONS ]")) << run.screen();
  }
  if (c.where == Where::DuringPass || c.where == Where::OverflowPanel) {
    // The answers as they start: Y, (N), Y, N, F: listing and user labels into files.
    run.keys("Enter Enter Enter Enter");
    if (c.where == Where::DuringPass) {
      // The counter of row 19 shows a line number.
      ASSERT_TRUE(run.waitUntil(countingLines)) << run.screen();
    } else {
      ASSERT_TRUE(run.waitFor("REF OVERFLOW at Line #  300")) << run.screen();
    }
  }
  const pid_t pid = run.pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, c.signal), 0);
  EXPECT_EQ(run.waitForEnd(), 128 + c.signal) << "the run did not end by the signal";
  run.expectTerminalRestored();

  if (c.where == Where::DuringPass) {
    // The listing keeps every line written before the signal, whole lines, in order; the
    // pass did not get to its end (no end line, no report).
    const std::string listing = run.programFile("BIG.LST");
    EXPECT_TRUE(listing.ends_with("\r\n"));
    // A million lines: a number column of seven places.
    const long lines = checkListingPrefix(listing, "BIG.BAS", source, 7);
    EXPECT_GT(lines, 0);
    EXPECT_LT(lines, 1000000) << "the pass had ended before the signal came";
    EXPECT_FALSE(run.fileThere("BIG.XRF"));
  } else if (c.where == Where::OverflowPanel) {
    // The listing as it stood at the notice: lines 1 to 299, five full pages of 56 and 19 on
    // the sixth, then the marker line before line 300.
    const std::string listing = run.programFile("OVER.LST");
    const std::string marker =
        std::string(20, '=') + " Start of Ref Limit Overflow " + std::string(20, '=') + "\r\n";
    ASSERT_TRUE(listing.ends_with(marker));
    EXPECT_EQ(checkListingPrefix(listing.substr(0, listing.size() - marker.size()), "OVER.BAS",
                                 source, 4),
              299);
    EXPECT_FALSE(run.fileThere("OVER.XRF"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryScreen, TerminalSignal,
    testing::Values(
        SignalCase{Where::ProgramList, SIGINT}, SignalCase{Where::ProgramList, SIGTERM},
        SignalCase{Where::ProgramList, SIGHUP}, SignalCase{Where::OptionsScreen, SIGINT},
        SignalCase{Where::OptionsScreen, SIGTERM}, SignalCase{Where::OptionsScreen, SIGHUP},
        SignalCase{Where::DuringPass, SIGINT}, SignalCase{Where::DuringPass, SIGTERM},
        SignalCase{Where::DuringPass, SIGHUP}, SignalCase{Where::OverflowPanel, SIGINT},
        SignalCase{Where::OverflowPanel, SIGTERM}, SignalCase{Where::OverflowPanel, SIGHUP}),
    caseName);

}  // namespace

namespace {

// Ctrl-C ends the run as SIGINT does, wherever it is typed: the terminal is given back, what was
// written stays in its files, and the status is 130 (the process ends by SIGINT). It is never
// taken as a key (at the program list it would pick the entry under the bar, in an answer field
// it would become a character).
enum class CtrlCPlace { ProgramList, AnswerField, DuringPass };

class TerminalCtrlC : public testing::TestWithParam<CtrlCPlace> {};

TEST_P(TerminalCtrlC, EndsTheRunWithStatus130AndTheTerminalGivenBack) {
  const CtrlCPlace place = GetParam();
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  auto source = [](long n) { return "PRINT ATN(" + std::to_string(n) + ")"; };
  std::string text;
  const long lines = place == CtrlCPlace::DuringPass ? 1000000 : 3;
  for (long n = 1; n <= lines; ++n) text += source(n) + "\r\n";
  run.writeProgramFile("PROG.BAS", text);
  ASSERT_TRUE(run.launch("", place == CtrlCPlace::DuringPass ? "" : "QUERNAX_MEMORY=64K"));
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  if (place != CtrlCPlace::ProgramList) {
    run.keys("Down Enter");
    ASSERT_TRUE(run.waitFor("[ OPTIONS ]")) << run.screen();
  }
  if (place == CtrlCPlace::DuringPass) {
    run.keys("Enter Enter Enter Enter");
    ASSERT_TRUE(run.waitUntil(countingLines)) << run.screen();
  }
  run.keys("C-c");
  EXPECT_EQ(run.waitForEnd(), 130) << run.screen();
  run.expectTerminalRestored();
  if (place == CtrlCPlace::DuringPass) {
    // The listing keeps the whole lines written before Ctrl-C; no end line, no report.
    const std::string listing = run.programFile("PROG.LST");
    EXPECT_TRUE(listing.ends_with("\r\n"));
    const long listed = testing_support::checkListingPrefix(listing, "PROG.BAS", source, 7);
    EXPECT_GT(listed, 0);
    EXPECT_LT(listed, lines) << "the pass had ended before Ctrl-C";
    EXPECT_FALSE(run.fileThere("PROG.XRF"));
  } else {
    // Nothing was picked or answered: no document.
    EXPECT_FALSE(run.fileThere("PROG.LST"));
  }
}

std::string ctrlCPlaceName(const testing::TestParamInfo<CtrlCPlace>& info) {
  static const char* const names[] = {"ProgramList", "AnswerField", "DuringPass"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Everywhere, TerminalCtrlC,
                         testing::Values(CtrlCPlace::ProgramList, CtrlCPlace::AnswerField,
                                         CtrlCPlace::DuringPass),
                         ctrlCPlaceName);

bool hasWord(const std::string& modes, const std::string& word) {
  std::istringstream words(modes);
  std::string w;
  while (words >> w) {
    if (!w.empty() && w.back() == ';') w.pop_back();
    if (w == word) return true;
  }
  return false;
}

// Ctrl-Z gives the terminal back as it was (cooked, main screen) while the program is stopped;
// fg brings raw mode and the whole screen back, and the program goes on where it was: in the
// program list, or in the middle of a pass, which then runs to its end.
class TerminalSuspend : public testing::TestWithParam<bool> {};

TEST_P(TerminalSuspend, CtrlZThenFgResumesWithRawModeAndTheScreenRedrawn) {
  const bool duringPass = GetParam();
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  constexpr long Lines = 1000000;
  auto source = [](long n) { return "PRINT TAN(" + std::to_string(n) + ")"; };
  if (duringPass) {
    std::string text;
    for (long n = 1; n <= Lines; ++n) text += source(n) + "\r\n";
    run.writeProgramFile("PROG.BAS", text);
  } else {
    run.writeProgramFile("PROG.BAS", "X = 1\r\n");
  }
  ASSERT_TRUE(run.launch("", "QUERNAX_MEMORY=64K"));
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  std::string shown = "Select Program to X-Ref/List";
  if (duringPass) {
    run.keys("Down Enter");
    ASSERT_TRUE(run.waitFor("[ OPTIONS ]")) << run.screen();
    run.keys("Enter Enter Enter Enter");
    shown = "[ ESC ] to cancel process on current program";
    ASSERT_TRUE(run.waitFor(shown)) << run.screen();
  }
  std::string modes = run.modesNow();
  EXPECT_TRUE(hasWord(modes, "-icanon") && hasWord(modes, "-echo")) << modes;

  run.keys("C-z");
  ASSERT_TRUE(run.waitUntil([&](const std::string&) {
    return run.session().query("#{alternate_on}") == "0";
  })) << "the program did not leave the alternate screen when stopped";
  // The script around the program stops first and the shell takes the terminal (what the
  // shell prints then may still land on the alternate screen); the program gives the modes
  // back as it stops.
  EXPECT_TRUE(run.waitUntil([&](const std::string&) {
    modes = run.modesNow();
    return hasWord(modes, "icanon") && hasWord(modes, "echo");
  })) << modes;
  EXPECT_EQ(run.session().query("#{cursor_flag}"), "1");
  if (duringPass) {
    ASSERT_FALSE(run.programFile("PROG.LST").ends_with("\f\r\n"))
        << "the pass had ended before Ctrl-Z";
  }

  run.type("fg");
  run.keys("Enter");
  ASSERT_TRUE(run.waitUntil([&](const std::string& s) {
    return run.session().query("#{alternate_on}") == "1" &&
           (s.find(shown) != std::string::npos ||
            s.find(" End of current program X-Ref") != std::string::npos);
  })) << run.screen();
  EXPECT_EQ(run.rows()[0].find("QUERNAX [v2.0]"), 32u);
  modes = run.modesNow();
  EXPECT_TRUE(hasWord(modes, "-icanon") && hasWord(modes, "-echo")) << modes;
  if (duringPass) {
    ASSERT_TRUE(run.waitFor(" End of current program X-Ref")) << run.screen();
    // The listing is whole: every line once, in order, then the end line.
    const std::string listing = run.programFile("PROG.LST");
    ASSERT_TRUE(listing.ends_with("\f\r\n"));
    EXPECT_EQ(checkListingPrefix(listing.substr(0, listing.size() - 3), "PROG.BAS", source, 7),
              Lines);
    run.type("x");
    ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  }
  // A lone Esc is read only in raw mode: the program list ends the run on it.
  run.keys("Escape");
  EXPECT_EQ(run.waitForEnd(), 0);
  run.expectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(ProgramListAndPass, TerminalSuspend, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "DuringPass" : "ProgramList";
                         });

// Below 80 x 24 the screen says what is needed; back at 80 x 24 (or larger) the program's
// screen is drawn whole again and the run goes on.
TEST(TerminalResize, SmallWindowShowsTheNoteAndTheScreenComesBack) {
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  run.writeProgramFile("PROG.BAS", "X = 1\r\n");
  ASSERT_TRUE(run.launch("", "QUERNAX_MEMORY=64K"));
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  const pid_t pid = run.pid();
  ASSERT_GT(pid, 0);

  struct Size {
    int columns, rows;
    const char* shown;  // a piece of the note, on one row at this width
  };
  for (const Size& size :
       {Size{60, 20, "needs a terminal of at least 80 x 24."}, Size{79, 25, "This one is 79 x 25."},
        Size{80, 23, "80 x 23."}, Size{12, 3, "QUERNAX"}}) {
    run.session().resize(size.columns, size.rows);
    EXPECT_TRUE(run.waitFor(size.shown)) << size.columns << " x " << size.rows << "\n"
                                         << run.screen();
    EXPECT_EQ(run.screen().find("Select Program"), std::string::npos);
  }
  for (const Size& size :
       {Size{80, 25, ""}, Size{100, 30, ""}, Size{80, 24, ""}, Size{80, 25, ""}}) {
    run.session().resize(size.columns, size.rows);
    // The whole screen again, from the title on its first row (a pane made shorter first keeps
    // its lower rows until the program draws).
    EXPECT_TRUE(run.waitUntil([&run](const std::string& s) {
      return s.find("Select Program to X-Ref/List") != std::string::npos &&
             s.find("needs a terminal") == std::string::npos &&
             run.rows()[0].find("QUERNAX [v2.0]") == 32u;
    })) << size.columns
        << " x " << size.rows << "\n"
        << run.screen();
  }
  EXPECT_EQ(kill(pid, 0), 0) << "the program is gone";
  run.keys("Escape");
  EXPECT_EQ(run.waitForEnd(), 0);
  run.expectTerminalRestored();
}

}  // namespace

namespace {

// The terminal itself goes away in the middle of a pass (its tmux server is killed, which hangs
// up the pane): the program ends and the listing keeps the whole lines written so far.
TEST(TerminalGone, HangingUpDuringAPassKeepsTheListingWrittenSoFar) {
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TerminalRun run;
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  auto source = [](long n) { return "PRINT SIN(" + std::to_string(n) + ")"; };
  std::string text;
  for (long n = 1; n <= 1000000; ++n) text += source(n) + "\r\n";
  run.writeProgramFile("BIG.BAS", text);
  ASSERT_TRUE(run.launch());
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  run.keys("Down Enter");
  ASSERT_TRUE(run.waitFor("[ OPTIONS ]")) << run.screen();
  run.keys("Enter Enter Enter Enter");
  ASSERT_TRUE(run.waitFor("[ ESC ] to cancel process on current program")) << run.screen();
  const pid_t pid = run.pid();
  ASSERT_GT(pid, 0);
  run.session().kill();
  // Ended: gone, or a zombie that its new parent has not reaped yet.
  // The process may vanish while its stat file is read, which makes the read fail.
  auto ended = [pid] {
    if (kill(pid, 0) != 0) return true;
    std::string stat;
    try {
      stat = testing_support::readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
      return true;
    }
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close, 3, ") Z") == 0;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ended()) << "the program is still running without its terminal";
  const std::string listing = run.programFile("BIG.LST");
  EXPECT_TRUE(listing.ends_with("\r\n"));
  const long lines = checkListingPrefix(listing, "BIG.BAS", source, 7);
  EXPECT_LT(lines, 1000000) << "the pass had ended before the hang-up";
  EXPECT_FALSE(run.fileThere("BIG.XRF"));
}

}  // namespace
