// The real Terminal: shows the screen on the Unix terminal the program runs in and reads its
// keys. TerminalSession takes the terminal (raw mode, alternate screen, hidden cursor) and gives
// it back; TtyTerminal draws frames through the renderer, decodes keys through KeyDecoder, and
// turns signals (end, suspend, resize) into terminal work at its next call. The program's entry
// makes one TtyTerminal for the run; only one may exist at a time.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>

#include "platform/key_decoder.h"
#include "platform/renderer.h"
#include "platform/terminal.h"

namespace platform {

// Takes the terminal in steps and gives it back in reverse order, each step once: restore() is
// safe to call twice, and take() after restore() takes it again (after a suspension).
struct TerminalSession {
  // Steps: 1 raw mode on `inFd` (no echo, no line editing, Ctrl-C and Ctrl-\ read as bytes,
  // Ctrl-Z still suspends); 2 the alternate screen; 3 the cursor hidden. The terminal state
  // before step 1 is saved for restore().
  void take(int inFd, int outFd);
  // Undoes the steps taken, last first: colours reset and cursor shown, the alternate screen
  // left (the shell's screen comes back), the saved terminal state set again.
  void restore();

  int inFd = -1;
  int outFd = -1;
  bool rawMode = false;          // step 1 taken
  bool alternateScreen = false;  // step 2 taken
  bool cursorHidden = false;     // step 3 taken
  termios saved{};               // the terminal state before step 1
};

class TtyTerminal : public Terminal {
 public:
  // Takes the terminal on `inFd` / `outFd` and installs the signal handlers; the terminal is
  // given back by the destructor, by restore(), at exit() and on std::terminate.
  explicit TtyTerminal(int inFd = 0, int outFd = 1);
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  // present(screen, false) draws at most every 30 ms; present(screen, true) draws now.
  void present(const Screen& screen, bool now) override;
  bool drawsNow(bool now) const override;
  // Blocks until a key arrives; a lone ESC becomes Esc 25 ms after it came. Ctrl-C ends the
  // run as SIGINT does (the termination hook, the terminal given back, the process ended).
  KeyCode readKey() override;
  // Never blocks: a decoded key or Key::None; Ctrl-C as in readKey. The terminal is read at
  // most every millisecond.
  KeyCode pollKey() override;
  void discardTypeAhead() override;
  // The bell goes out with the next frame (or the next key wait).
  void beep() override;

  // Called once, before the terminal is given back, when the run is ended from outside
  // (SIGINT, SIGTERM, SIGHUP, SIGQUIT, or the terminal gone); the process then dies of that
  // signal. The hook closes the program's files; it must not use the terminal or throw.
  void setTerminationHook(void (*hook)()) { terminationHook_ = hook; }

  // Gives the terminal back now (idempotent); the destructor does it too.
  void restore();

  // True when standard input and standard output are both terminals.
  static bool isTerminal();

 private:
  void serviceSignals();
  [[noreturn]] void terminate(int signal);
  void suspend();
  void checkSize();
  void draw();
  void flush();
  bool readInput(int timeoutMs);
  bool takeKey(KeyCode& key);

  TerminalSession session_;
  KeyDecoder decoder_;
  TerminalView view_;
  Screen latest_;            // the last screen drawn, kept to repaint after a resize
  bool haveScreen_ = false;  // latest_ holds a presented screen
  bool tooSmall_ = false;    // the terminal is below 80 x 24: the size note is shown
  std::string pending_;      // bytes waiting for the next write (the bell)
  std::chrono::steady_clock::time_point lastFrame_{};
  std::chrono::steady_clock::time_point lastByte_{};        // when the decoder last got a byte
  std::chrono::steady_clock::time_point lastInputCheck_{};  // when pollKey last read input
  void (*terminationHook_)() = nullptr;
};

}  // namespace platform
