/*
 * Plays keys from two queues: readKey takes type-ahead before the script, while pollKey sees
 * type-ahead alone.
 */
#include "platform/scripted_terminal.h"

#include <cstdlib>

namespace platform {

void ScriptedTerminal::present(const Screen& screen, bool) {
  shown = screen;
  ++presents;
}

KeyCode ScriptedTerminal::readKey() {
  // Runs before the queues are examined, so a key pushed by the hook can answer this read.
  if (onRead) onRead(shown);
  if (!typeAhead_.empty()) {
    KeyCode k = typeAhead_.front();
    typeAhead_.pop_front();
    return k;
  }
  if (keys_.empty()) {
    // A program that keeps reading after its script ends is looping: stop it hard.
    if (++readsPastScript > 10000) std::abort();
    return Key::Esc;
  }
  KeyCode k = keys_.front();
  keys_.pop_front();
  return k;
}

KeyCode ScriptedTerminal::pollKey() {
  if (typeAhead_.empty()) return Key::None;
  KeyCode k = typeAhead_.front();
  typeAhead_.pop_front();
  return k;
}

void ScriptedTerminal::discardTypeAhead() {
  typeAhead_.clear();
}

void ScriptedTerminal::type(const std::string& text) {
  // Unsigned, so byte 200 stays 200 instead of becoming negative like a named key.
  for (unsigned char c : text) keys_.push_back(c);
}

}  // namespace platform
