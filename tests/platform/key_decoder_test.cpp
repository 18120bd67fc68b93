// The key decoder on byte strings: escape sequences of the usual terminals, control bytes,
// UTF-8 characters, the lone Esc and sequences that are no key.
#include "platform/key_decoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

struct DecodeCase {
  const char* name;
  // Each part is fed whole, then the wait for more bytes runs out (timeout()).
  std::vector<std::string> parts;
  std::vector<KeyCode> keys;
};

const DecodeCase DecodeCases[] = {
    // Cursor keys: CSI, SS3 (application mode), xterm modifiers, rxvt Shift and Ctrl forms.
    {"CsiUp", {"\x1b[A"}, {-72}},
    {"Ss3Down", {"\x1bOB"}, {-80}},
    {"CsiCtrlRight", {"\x1b[1;5C"}, {-77}},
    {"CsiShiftLeft", {"\x1b[1;2D"}, {-75}},
    {"Ss3WithModifierUp", {"\x1bO5A"}, {-72}},
    {"RxvtShiftUp", {"\x1b[a"}, {-72}},
    {"RxvtCtrlDown", {"\x1bOb"}, {-80}},
    // Home, End, PgUp, PgDn, Insert, Delete in their xterm, VT220 and rxvt forms.
    {"CsiHome", {"\x1b[H"}, {-71}},
    {"Ss3Home", {"\x1bOH"}, {-71}},
    {"Vt220Home", {"\x1b[1~"}, {-71}},
    {"RxvtHome", {"\x1b[7~"}, {-71}},
    {"RxvtShiftHome", {"\x1b[7$"}, {-71}},
    {"CsiCtrlHome", {"\x1b[1;5H"}, {-71}},
    {"CsiEnd", {"\x1b[F"}, {-79}},
    {"Ss3End", {"\x1bOF"}, {-79}},
    {"Vt220End", {"\x1b[4~"}, {-79}},
    {"RxvtCtrlEnd", {"\x1b[8^"}, {-79}},
    {"PgUp", {"\x1b[5~"}, {-73}},
    {"CtrlPgUp", {"\x1b[5;5~"}, {-73}},
    {"RxvtShiftPgDn", {"\x1b[6$"}, {-81}},
    {"PgDn", {"\x1b[6~"}, {-81}},
    {"Insert", {"\x1b[2~"}, {-82}},
    {"Delete", {"\x1b[3~"}, {-83}},
    {"ShiftDelete", {"\x1b[3;2~"}, {-83}},
    // Function keys.
    {"Ss3F1", {"\x1bOP"}, {-59}},
    {"OldXtermF1", {"\x1b[11~"}, {-59}},
    {"ShiftF1", {"\x1b[1;2P"}, {-59}},
    {"LinuxF1", {"\x1b[[A"}, {-59}},
    {"Ss3F4", {"\x1bOS"}, {-62}},
    {"F5", {"\x1b[15~"}, {-63}},
    {"F6", {"\x1b[17~"}, {-64}},
    {"F10", {"\x1b[21~"}, {-68}},
    {"F11", {"\x1b[23~"}, {-133}},
    {"F12", {"\x1b[24~"}, {-134}},
    // Control bytes: Backspace as DEL or BS, Enter as CR or LF, Tab, Ctrl-C.
    {"BackspaceDel", {"\x7f"}, {8}},
    {"BackspaceBs", {"\x08"}, {8}},
    {"EnterCr", {"\r"}, {13}},
    {"EnterLf", {"\n"}, {13}},
    {"TabAndCtrlC", {"\t\x03"}, {9, 3}},
    {"Letters", {"aZ1 "}, {'a', 'Z', '1', ' '}},
    // Esc alone after the wait, twice, and before a key sent later.
    {"LoneEsc", {"\x1b"}, {27}},
    {"EscTwice", {"\x1b", "\x1b"}, {27, 27}},
    {"EscThenUp", {"\x1b", "\x1b[A"}, {27, -72}},
    {"KeysAroundUp", {"x\x1b[Ay"}, {'x', -72, 'y'}},
    {"TwoSequencesInOneRead", {"\x1b[B\x1bOD"}, {-80, -75}},
    // No key: dropped whole, never Esc and letters.
    {"UnknownTildeNumber", {"\x1b[99~z"}, {'z'}},
    {"UnknownFinal", {"\x1b[1;5Xq"}, {'q'}},
    {"UnknownSs3", {"\x1bOzq"}, {'q'}},
    {"AltLetter", {"\x1bx", "y"}, {'y'}},
    {"OldMouseReport", {"\x1b[M !!z"}, {'z'}},
    {"SgrMouseReport", {"\x1b[<0;12;5Mz"}, {'z'}},
    {"FocusReport", {"\x1b[Iz"}, {'z'}},
    {"TerminalStringReport", {"\x1b]11;rgb:0000/0000/0000\x07z"}, {'z'}},
    {"BracketedPaste", {"\x1b[200~hello\r\x1b[201~z"}, {'z'}},
    {"UnfinishedSequenceAtTimeout", {"\x1b[1;5", "a"}, {'a'}},
    {"OverlongSequence", {"\x1b[1;2;3;4;5;6;7;8;9;10A", "b"}, {'b'}},
    // UTF-8 characters as their code page 437 codes; none for the control-code glyphs.
    {"Utf8LetterAndLine", {"\xc3\xa9\xe2\x94\x80"}, {130, 196}},
    {"Utf8Smiley",
     {"\xe2\x98\xba"
      "a"},
     {'a'}},
    {"Nul", {std::string(1, '\0') + "a"}, {'a'}},
};

TEST(KeyDecoder, DecodesByteSequences) {
  for (const DecodeCase& c : DecodeCases) {
    KeyDecoder decoder;
    for (const std::string& part : c.parts) {
      for (unsigned char b : part) decoder.feed(b);
      decoder.timeout();
    }
    std::vector<KeyCode> got;
    for (KeyCode key; decoder.next(key);) got.push_back(key);
    EXPECT_EQ(got, c.keys) << c.name;
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder;
  KeyCode key = 0;
  decoder.feed(0x1b);
  EXPECT_TRUE(decoder.incomplete());
  EXPECT_FALSE(decoder.next(key));
  decoder.timeout();
  EXPECT_FALSE(decoder.incomplete());
  ASSERT_TRUE(decoder.next(key));
  EXPECT_EQ(key, 27);
  EXPECT_FALSE(decoder.next(key));
}

TEST(KeyDecoder, ResetDropsTypeAheadAndThePartialSequence) {
  KeyDecoder decoder;
  for (unsigned char b : std::string("ab\x1b[")) decoder.feed(b);
  decoder.reset();
  EXPECT_FALSE(decoder.incomplete());
  for (unsigned char b : std::string("A")) decoder.feed(b);  // no sequence around it any more
  KeyCode key = 0;
  ASSERT_TRUE(decoder.next(key));
  EXPECT_EQ(key, 'A');
  EXPECT_FALSE(decoder.next(key));
}

}  // namespace
}  // namespace platform
