#include "platform/key_decoder.h"

#include <string_view>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr unsigned char Esc = 0x1B;
constexpr std::size_t MaxSequence = 16;  // longer sequences are no keys: dropped
constexpr std::string_view PasteEnd = "\x1b[201~";

// The escape sequences of the named keys, each written in the normalised form finishSequence
// builds: the introducer ('[' for ESC [, 'O' for ESC O), the key number of a "~" sequence, and
// the final byte. Modifiers are removed first: xterm's ESC [ 1 ; 5 A (Ctrl-Up) becomes "[A",
// ESC [ 3 ; 2 ~ (Shift-Delete) becomes "[3~", rxvt's ESC [ 7 $ / 7 ^ / 7 @ become "[7~", and
// every SS3 sequence loses its parameters (ESC O 5 P becomes "OP").
struct SequenceKey {
  std::string_view sequence;
  KeyCode key;
};

constexpr SequenceKey SequenceKeys[] = {
    // Cursor keys: ESC [ A (normal mode), ESC O A (application mode); rxvt sends lower-case
    // finals for Shift (ESC [ a) and Ctrl (ESC O a).
    {"[A", Key::Up},
    {"OA", Key::Up},
    {"[a", Key::Up},
    {"Oa", Key::Up},
    {"[B", Key::Down},
    {"OB", Key::Down},
    {"[b", Key::Down},
    {"Ob", Key::Down},
    {"[C", Key::Right},
    {"OC", Key::Right},
    {"[c", Key::Right},
    {"Oc", Key::Right},
    {"[D", Key::Left},
    {"OD", Key::Left},
    {"[d", Key::Left},
    {"Od", Key::Left},
    // Home and End: xterm ESC [ H / ESC O H, VT220 and the Linux console ESC [ 1 ~ / 4 ~,
    // rxvt ESC [ 7 ~ / 8 ~.
    {"[H", Key::Home},
    {"OH", Key::Home},
    {"[1~", Key::Home},
    {"[7~", Key::Home},
    {"[F", Key::End},
    {"OF", Key::End},
    {"[4~", Key::End},
    {"[8~", Key::End},
    // The editing keys of the VT220 keypad.
    {"[2~", Key::Insert},
    {"[3~", Key::Delete},
    {"[5~", Key::PgUp},
    {"[6~", Key::PgDn},
    // F1..F4: ESC O P..S (xterm, VT100), ESC [ 1 ; m P..S (xterm with a modifier, normalised
    // to "[P"), ESC [ 11 ~ .. 14 ~ (rxvt, old xterm), ESC [ [ A .. D (Linux console).
    {"OP", -59},
    {"[P", -59},
    {"[11~", -59},
    {"[[A", -59},
    {"OQ", -60},
    {"[Q", -60},
    {"[12~", -60},
    {"[[B", -60},
    {"OR", -61},
    {"[R", -61},
    {"[13~", -61},
    {"[[C", -61},
    {"OS", -62},
    {"[S", -62},
    {"[14~", -62},
    {"[[D", -62},
    // F5..F12: ESC [ 15 ~ .. 24 ~ with gaps at 16 and 22 (the VT220 numbering); Linux F5.
    {"[15~", -63},
    {"[[E", -63},
    {"[17~", -64},
    {"[18~", -65},
    {"[19~", -66},
    {"[20~", -67},
    {"[21~", -68},
    {"[23~", Key::F11},
    {"[24~", Key::F12},
    // Shift-Tab (back tab) is minus the scan code of Tab, as on a PC keyboard.
    {"[Z", -15},
    // The numeric keypad in application mode (ESC O p .. y for 0..9 and so on) gives its
    // characters.
    {"OM", Key::Enter},
    {"Oj", '*'},
    {"Ok", '+'},
    {"Ol", ','},
    {"Om", '-'},
    {"On", '.'},
    {"Oo", '/'},
    {"Op", '0'},
    {"Oq", '1'},
    {"Or", '2'},
    {"Os", '3'},
    {"Ot", '4'},
    {"Ou", '5'},
    {"Ov", '6'},
    {"Ow", '7'},
    {"Ox", '8'},
    {"Oy", '9'},
};

bool isParameter(unsigned char b) {
  return b >= 0x30 && b <= 0x3F;
}
bool isIntermediate(unsigned char b) {
  return b >= 0x20 && b <= 0x2F;
}
bool isFinal(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

bool plainNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The table form of a complete sequence (its bytes after the introducer), or "" when it cannot
// be a key (private parameters such as the "<" of a mouse report, too many fields).
std::string normalise(char introducer, std::string_view bytes) {
  const char final = bytes.back();
  std::string_view params = bytes.substr(0, bytes.size() - 1);
  if (introducer == '[' && params == "[") return std::string("[[") + final;  // Linux F1..F5
  for (char c : params)
    if (!(c == ';' || (c >= '0' && c <= '9'))) return "";
  if (introducer == 'O') return std::string("O") + final;  // SS3 parameters are modifiers
  const std::string_view first = params.substr(0, params.find(';'));
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (first.empty()) return "";
    return "[" + std::string(first) + "~";
  }
  if (!first.empty() && first != "1") return "";  // only ESC [ 1 ; m X carries a modifier
  return std::string("[") + final;
}

KeyCode lookUp(const std::string& normalised) {
  for (const SequenceKey& entry : SequenceKeys)
    if (entry.sequence == normalised) return entry.key;
  return Key::None;
}

}  // namespace

void KeyDecoder::feed(unsigned char byte) {
  switch (state) {
    case State::Ground:
      ground(byte);
      break;
    case State::Escape:
      escape(byte);
      break;
    case State::MetaEscape:
      // ESC ESC [ ... is Alt with a key that sends a sequence: dropped whole. Anything else
      // means Esc was pressed and another ESC started.
      if (byte == '[' || byte == 'O') {
        state = byte == '[' ? State::Csi : State::Ss3;
        sequence.clear();
        dropSequence = true;
      } else {
        keys.push_back(Key::Esc);
        state = State::Escape;
        escape(byte);
      }
      break;
    case State::Csi:
      csi(byte);
      break;
    case State::Ss3:
      ss3(byte);
      break;
    case State::Utf8:
      utf8(byte);
      break;
    case State::String:
      if (byte == 0x07) state = State::Ground;
      if (byte == Esc) state = State::StringEsc;
      break;
    case State::StringEsc:
      if (byte == '\\') {
        state = State::Ground;
      } else {  // the string ended without its terminator: a new sequence begins
        state = State::Escape;
        escape(byte);
      }
      break;
    case State::Paste:
      if (byte == static_cast<unsigned char>(PasteEnd[counter])) {
        if (++counter == static_cast<int>(PasteEnd.size())) state = State::Ground;
      } else {
        counter = byte == Esc ? 1 : 0;
      }
      break;
    case State::Mouse:
      if (--counter == 0) state = State::Ground;
      break;
  }
}

void KeyDecoder::ground(unsigned char byte) {
  if (byte == Esc) {
    state = State::Escape;
  } else if (byte == '\r' || byte == '\n') {
    keys.push_back(Key::Enter);
  } else if (byte == 0x7F || byte == 0x08) {
    keys.push_back(Key::Backspace);
  } else if (byte == 0) {
    // NUL (Ctrl-Space) would read as "no key": dropped.
  } else if (byte < 0x80) {
    keys.push_back(byte);
  } else {
    startUtf8(byte, false);
  }
}

void KeyDecoder::escape(unsigned char byte) {
  sequence.clear();
  dropSequence = false;
  switch (byte) {
    case '[':
      state = State::Csi;
      break;
    case 'O':
      state = State::Ss3;
      break;
    case Esc:
      state = State::MetaEscape;
      break;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
      state = State::String;  // OSC, DCS, SOS, PM, APC: terminal strings
      break;
    default:
      // Alt plus a key: ESC and the key's byte (or UTF-8 character), dropped whole.
      state = State::Ground;
      if (byte >= 0x80) startUtf8(byte, true);
      break;
  }
}

void KeyDecoder::collect(unsigned char byte) {
  if (sequence.size() < MaxSequence) {
    sequence.push_back(static_cast<char>(byte));
  } else {
    dropSequence = true;
  }
}

void KeyDecoder::csi(unsigned char byte) {
  if (byte == Esc) {  // a new sequence cuts this one off
    state = State::Escape;
  } else if (byte < 0x20 || byte >= 0x7F) {  // no sequence byte: drop the sequence, keep the byte
    state = State::Ground;
    ground(byte);
  } else if (sequence.empty() && byte == '[') {
    collect(byte);  // ESC [ [ A: the Linux console's F1, its final byte comes next
  } else if (sequence == "[" || isFinal(byte) || (byte == '$' && plainNumber(sequence))) {
    // '$' after a plain number ends rxvt's Shift forms (ESC [ 2 $); elsewhere it is an
    // intermediate byte (ESC [ ? 1 ; 2 $ y).
    collect(byte);
    finishSequence('[');
  } else {
    collect(byte);  // parameter or intermediate byte
  }
}

void KeyDecoder::ss3(unsigned char byte) {
  if (byte == Esc) {
    state = State::Escape;
  } else if (byte < 0x20 || byte >= 0x7F) {
    state = State::Ground;
    ground(byte);
  } else if (isParameter(byte)) {
    collect(byte);
  } else {
    collect(byte);
    if (isIntermediate(byte)) dropSequence = true;  // no key looks like this
    finishSequence('O');
  }
}

void KeyDecoder::finishSequence(char introducer) {
  state = State::Ground;
  if (dropSequence) return;
  if (introducer == '[' && sequence == "M") {  // old mouse report: three raw bytes follow
    state = State::Mouse;
    counter = 3;
    return;
  }
  if (introducer == '[' && sequence == "200~") {  // bracketed paste: dropped up to its end
    state = State::Paste;
    counter = 0;
    return;
  }
  const KeyCode key = lookUp(normalise(introducer, sequence));
  if (key != Key::None) keys.push_back(key);
}

void KeyDecoder::startUtf8(unsigned char lead, bool drop) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    utf8Length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    utf8Length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    utf8Length = 4;
    codePoint = lead & 0x07;
  } else {
    state = State::Ground;  // a stray continuation byte or no UTF-8 at all: dropped
    return;
  }
  utf8Left = utf8Length - 1;
  dropCharacter = drop;
  state = State::Utf8;
}

void KeyDecoder::utf8(unsigned char byte) {
  if ((byte & 0xC0) != 0x80) {  // the character broke off: drop it, keep the byte
    state = State::Ground;
    ground(byte);
    return;
  }
  codePoint = (codePoint << 6) | (byte & 0x3F);
  if (--utf8Left > 0) return;
  state = State::Ground;
  constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool valid = codePoint >= Smallest[utf8Length] && codePoint <= 0x10FFFF &&
                     !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
  if (!valid || dropCharacter) return;
  const int code = cp437FromUnicode(codePoint);
  if (code >= 0) keys.push_back(code);
}

void KeyDecoder::timeout() {
  if (state == State::Escape) keys.push_back(Key::Esc);
  if (state == State::MetaEscape) {
    keys.push_back(Key::Esc);
    keys.push_back(Key::Esc);
  }
  // Anything else unfinished (a sequence, a character, a paste that lost its end) is dropped.
  state = State::Ground;
}

bool KeyDecoder::next(KeyCode& key) {
  if (keys.empty()) return false;
  key = keys.front();
  keys.pop_front();
  return true;
}

void KeyDecoder::reset() {
  state = State::Ground;
  sequence.clear();
  dropSequence = false;
  keys.clear();
}

}  // namespace platform
