// A Terminal for tests and in-process runs: keys come from a script, the last presented screen
// is kept, beeps are counted. When the script runs out every read gives Esc, which leads every
// screen of the program towards the end of the run, so a short script can never hang a test.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "platform/terminal.h"

namespace platform {

class ScriptedTerminal : public Terminal {
 public:
  ScriptedTerminal() = default;
  explicit ScriptedTerminal(std::deque<KeyCode> keys) : keys_(std::move(keys)) {}

  void present(const Screen& screen, bool now) override;
  KeyCode readKey() override;
  KeyCode pollKey() override;
  void discardTypeAhead() override;
  void beep() override { ++beeps; }

  // Appends keys to the script: a KeyCode each, or every byte of a text.
  void push(KeyCode key) { keys_.push_back(key); }
  void type(const std::string& text);

  // Keys that a poll finds waiting (typed while the program works); readKey ignores them once
  // discardTypeAhead has run, exactly like type-ahead on a keyboard.
  void pushTypeAhead(KeyCode key) { typeAhead_.push_back(key); }

  // Called before each readKey with the screen as it stands; a test can look at it.
  std::function<void(const Screen&)> onRead;

  Screen shown;             // the last screen presented
  int presents = 0;         // number of present calls
  int beeps = 0;            // number of beeps
  int readsPastScript = 0;  // reads answered with Esc after the script ran out

 private:
  std::deque<KeyCode> keys_;
  std::deque<KeyCode> typeAhead_;
};

}  // namespace platform
