// The seam between the program and whatever shows its screen and delivers its keys. The real
// implementation drives a Unix terminal (tty_terminal.h); tests use ScriptedTerminal. The
// console layer holds one Terminal* and reaches the display and keyboard only through it.
#pragma once

#include "platform/keys.h"
#include "platform/screen.h"

namespace platform {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows `screen`. With `now` false the implementation may skip the draw when it drew less
  // than about 30 ms ago (the program calls this often while it works); with `now` true it
  // draws at once (before waiting for a key).
  virtual void present(const Screen& screen, bool now) = 0;
  // Whether present(screen, now) called at this moment may read `screen`: texts the console
  // holds back are written into it only then.
  virtual bool drawsNow(bool now) const {
    (void)now;
    return true;
  }

  // Waits for the next key and returns its KeyCode.
  virtual KeyCode readKey() = 0;

  // Returns a waiting key, or Key::None at once when none waits.
  virtual KeyCode pollKey() = 0;

  // Drops every key typed so far.
  virtual void discardTypeAhead() = 0;

  // Sounds the bell once.
  virtual void beep() = 0;

  // Set when pollKey never has a key and present(screen, false) shows nothing: a poll is then
  // answered without asking the terminal (a pass polls once per line).
  bool quietPolls = false;
};

}  // namespace platform
