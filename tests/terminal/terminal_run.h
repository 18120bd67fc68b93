// One run of the built program in a real terminal: an interactive shell (with job control) in a
// tmux pane of its own, working in a fresh directory. The shell notes the terminal modes
// (stty -g) just before the program starts and just after it ends, and the program's process
// id and exit status, in files outside that directory, so a test can send signals and check
// that the terminal was given back as it was.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tmux_session.h"

namespace testing_support {

class TerminalRun {
 public:
  TerminalRun();

  // False when tmux is missing or the shell did not come up.
  bool ready() const { return ready_; }
  static bool tmuxInstalled() { return TmuxSession::available(); }

  // Writes a file into the directory the program runs in.
  void writeProgramFile(const std::string& name, std::string_view bytes);
  // Reads a file of that directory; fileThere says whether it exists.
  std::string programFile(const std::string& name) const;
  bool fileThere(const std::string& name) const;
  // The full path of a file of that directory.
  std::string programPath(const std::string& name) const;

  // Every byte written to the terminal since the shell came up.
  std::string outputBytes() const;
  // Waits until something more than `knownSize` bytes has been written and then nothing for
  // 250 ms (the program waits for a key); returns the size then. The program is idle then, so
  // the wait is bounded by what it writes, not by a guess at its speed.
  std::size_t waitForQuietOutput(std::size_t knownSize);

  // Types the command line that starts the program with `arguments` (and the environment
  // assignments `environment`, for example "QUERNAX_MEMORY=64K") and waits until the program
  // has taken the terminal (the alternate screen is on).
  bool launch(const std::string& arguments = "", const std::string& environment = "");
  // The program's process id (0 when it is not known).
  pid_t pid();

  // The pane's text, one entry per row (row 1 first).
  std::vector<std::string> rows();
  std::string screen();
  bool waitFor(const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `predicate` holds for the pane's text.
  template <class Predicate>
  bool waitUntil(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The colours of every cell of the pane as SGR numbers: foreground 30..37 or 90..97,
  // background 40..47 or 100..107 (-1 for the terminal's default). Rows from 0, columns from 0.
  struct CellColour {
    int foreground = -1;
    int background = -1;
    bool operator==(const CellColour&) const = default;
  };
  std::vector<std::vector<CellColour>> colours();

  void keys(const std::string& tmuxKeys) { session_->sendKeys(tmuxKeys); }
  void type(const std::string& text) { session_->sendText(text); }
  TmuxSession& session() { return *session_; }

  // Waits until the program has ended and the shell has noted the modes after it; returns its
  // exit status as the shell saw it (128 + the signal when a signal ended it), -1 on timeout.
  int waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The terminal modes now, as `stty -a` tells them for the pane's terminal.
  std::string modesNow();

  // Checks (with gtest expectations) that the terminal is as it was before the program ran:
  // the same stty -g, the cursor shown, the alternate screen left with the shell's text back.
  void expectTerminalRestored();

 private:
  std::string control(const std::string& name) const { return temp_.path() + "/" + name; }
  void recordOutput();

  TempDir temp_;
  std::string workDir_;
  std::unique_ptr<TmuxSession> session_;
  bool ready_ = false;
  pid_t pid_ = 0;
};

template <class Predicate>
bool TerminalRun::waitUntil(Predicate predicate, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (predicate(screen())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// True when `text` begins with a page-header stamp: mm-dd-yyyy @ hh:mm (18 characters).
bool startsWithStamp(std::string_view text);

// The text of `path` split into lines at CR LF; the text after the last CR LF (if any) is the
// last entry.
std::vector<std::string> crlfLines(const std::string& bytes);

// The line number right-aligned in a listing's number column of `width` places (four up to
// 9,999 lines, the digits of the program's line count beyond).
std::string lineNumberText(long line, int width);

// Compares a listing in standard print with margin 0 against the listing rules, for as many
// lines as it has: the empty set-up line, page headers (any stamp) before line 1 and after
// every 56th line, each line numbered in a column of `numberWidth` places. Returns the number
// of source lines it holds; fails the test (gtest) at the first line that differs.
long checkListingPrefix(const std::string& bytes, const std::string& fileName,
                        const std::function<std::string(long)>& sourceLine, int numberWidth);

}  // namespace testing_support
