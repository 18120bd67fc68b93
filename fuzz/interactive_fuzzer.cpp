// The interactive program on arbitrary key presses: the program pick, the word-list pick, the
// options screen with its answer editor, the passes (where keys are also found by the polls),
// the overflow notice and the message panels, over a directory of three programs and two word
// lists. The run must end once the keys run out (every screen leads out on Esc), return 0, and
// leave the programs and word lists as they were.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "run/startup.h"

using fuzzing::check;
using platform::KeyCode;
namespace Key = platform::Key;

namespace {

// Keys in script order; a key marked polled is also found by pollKey (typed while the program
// works), the others only by readKey. Past the script every read gives Esc.
class FuzzTerminal : public platform::Terminal {
 public:
  explicit FuzzTerminal(std::deque<std::pair<KeyCode, bool>> keys) : keys_(std::move(keys)) {}
  void present(const platform::Screen&, bool) override {}
  KeyCode readKey() override {
    if (keys_.empty()) {
      check(++readsPastScript_ < 1000, "the program keeps reading keys after Esc");
      return Key::Esc;
    }
    const KeyCode key = keys_.front().first;
    keys_.pop_front();
    return key;
  }
  KeyCode pollKey() override {
    if (keys_.empty() || !keys_.front().second) return Key::None;
    return readKey();
  }
  void discardTypeAhead() override {
    while (!keys_.empty() && keys_.front().second) keys_.pop_front();
  }
  void beep() override {}

 private:
  std::deque<std::pair<KeyCode, bool>> keys_;
  int readsPastScript_ = 0;
};

constexpr KeyCode NamedKeys[] = {Key::Up,
                                 Key::Down,
                                 Key::Left,
                                 Key::Right,
                                 Key::Home,
                                 Key::End,
                                 Key::PgUp,
                                 Key::PgDn,
                                 Key::Enter,
                                 Key::Esc,
                                 Key::Backspace,
                                 Key::Tab,
                                 Key::Delete,
                                 Key::Insert,
                                 Key::F1,
                                 'Y',
                                 'N',
                                 'F',
                                 'P',
                                 'Q',
                                 'y',
                                 'n',
                                 ' ',
                                 -15};

const std::string Programs[][2] = {
    {"A.BAS", "Start: X = 1\r\nGOSUB Show\r\nGOTO Start\r\nShow: PRINT X\r\nRETURN\r\n"},
    {"B.BAS", "'> selected\r\nSUB Draw (W, H)\r\n  LINE (0, 0)-(W, H)\r\nEND SUB\r\n'<\r\n''\r\n"},
    {"MANY.BAS", ""},  // filled with more names than the table holds
};
const std::string WordLists[][2] = {
    {"QUERNAX.WDS", "PRINT\r\nGOTO\r\nGOSUB\r\nRETURN\r\nSUB\r\nEND\r\nLINE\r\n"},
    {"QUERNAX.WXY", "print\r\nx\r\n"},
};

std::string manyNames() {
  std::string text;
  for (int line = 0; line < 40; ++line) {
    for (int n = 0; n < 10; ++n) text += "N" + std::to_string(line * 10 + n) + " = ";
    text += "1\r\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fuzzing::InWorkDirectory inWorkDirectory;
  for (const auto& p : Programs) fuzzing::writeBytes(p[0], p[1].empty() ? manyNames() : p[1]);
  for (const auto& w : WordLists) fuzzing::writeBytes(w[0], w[1]);
  setenv("QUERNAX_PRINTER", "/dev/null", 1);
  setenv("QUERNAX_MEMORY", "25K", 1);  // 306 references: MANY.BAS overflows
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::InWorkDirectory inWorkDirectory;
  FuzzedDataProvider input(data, size);
  // The command tail: nothing, or one of a few presets.
  static const char* const Tails[] = {"", "", "O=YNYYF", "R=QUERNAX.WDS", "/M L=3", "O=NYNNF /T"};
  const std::string tail = Tails[input.ConsumeIntegralInRange<int>(0, 5)];
  std::deque<std::pair<KeyCode, bool>> keys;
  while (input.remaining_bytes() > 0 && keys.size() < 400) {
    const std::uint8_t kind = input.ConsumeIntegral<std::uint8_t>();
    const KeyCode key = (kind & 1) ? input.ConsumeIntegralInRange<KeyCode>(1, 255)
                                   : input.PickValueInArray(NamedKeys);
    keys.emplace_back(key, (kind & 2) != 0);
  }
  for (const char* suffix : {".LST", ".XRF", ".RWD"})
    for (const char* base : {"A", "B", "MANY"}) std::remove((std::string(base) + suffix).c_str());

  FuzzTerminal terminal(std::move(keys));
  check(run::runQuernax(tail, terminal) == 0, "the run's status");
  run::resetAllState();
  for (const auto& p : Programs)
    check(fuzzing::readBytes(p[0]) == (p[1].empty() ? manyNames() : p[1]), "a program changed");
  for (const auto& w : WordLists) check(fuzzing::readBytes(w[0]) == w[1], "a word list changed");
  return 0;
}
