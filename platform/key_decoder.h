// Turns the bytes a terminal sends for key presses into the program's KeyCode values. A pure
// state machine: the owner feeds each byte as it arrives and calls timeout() when about 25 ms
// passed without a byte while incomplete(); there is no file descriptor and no clock inside.
// TtyTerminal owns one; the tests feed it byte strings.
#pragma once

#include <deque>
#include <string>

#include "platform/keys.h"

namespace platform {

struct KeyDecoder {
  // Takes the next byte from the terminal. Completed keys go to the queue read by next().
  //  - CR and LF give Enter (13), DEL (127) and BS (8) give Backspace (8), other control codes
  //    and printable ASCII give their own code (NUL gives nothing);
  //  - a UTF-8 character gives its code page 437 code, or nothing when it has none;
  //  - an escape sequence for a named key gives that key, modifiers ignored (Ctrl-Up is Up);
  //    any other escape sequence, Alt plus a key (ESC and the key), a terminal report, a mouse
  //    report or a bracketed paste is dropped whole;
  //  - a lone ESC stays incomplete until the next byte or timeout() shows what it is.
  void feed(unsigned char byte);

  // Says that the wait for the rest of a sequence is over: a lone ESC becomes Esc (ESC ESC two
  // of them), an unfinished sequence or character is dropped.
  void timeout();

  // Takes the oldest decoded key; false when none is waiting.
  bool next(KeyCode& key);

  // True while bytes have been fed that do not yet make a key (the owner then waits at most
  // about 25 ms for more before calling timeout()).
  bool incomplete() const { return state != State::Ground; }

  // Forgets the partial sequence and every key not yet taken (type-ahead is discarded).
  void reset();

  enum class State {
    Ground,      // between keys
    Escape,      // after ESC
    MetaEscape,  // after ESC ESC: Alt plus a key that sends a sequence, or Esc twice
    Csi,         // after ESC [
    Ss3,         // after ESC O
    Utf8,        // inside a multi-byte UTF-8 character
    String,      // inside a terminal string (ESC ] ... BEL or ESC \), dropped
    StringEsc,   // ESC inside such a string
    Paste,       // inside a bracketed paste, dropped up to ESC [ 201 ~
    Mouse,       // the three raw bytes of an old-style mouse report, dropped
  };

  State state = State::Ground;
  std::string sequence;        // bytes of the CSI or SS3 sequence after its introducer
  bool dropSequence = false;   // the sequence is dropped when complete (Alt held, too long)
  char32_t codePoint = 0;      // UTF-8 character collected so far
  int utf8Left = 0;            // continuation bytes still expected
  int utf8Length = 0;          // length of the whole UTF-8 character
  bool dropCharacter = false;  // the character came with Alt: dropped
  int counter = 0;             // mouse bytes still to drop, or bytes of the paste end matched
  std::deque<KeyCode> keys;    // decoded keys not yet taken

 private:
  void ground(unsigned char byte);
  void escape(unsigned char byte);
  void csi(unsigned char byte);
  void ss3(unsigned char byte);
  void utf8(unsigned char byte);
  void startUtf8(unsigned char lead, bool drop);
  void finishSequence(char introducer);
  void collect(unsigned char byte);
};

}  // namespace platform
