#include "scanner/tokenizer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "scanner/capture.h"
#include "scanner/references.h"
#include "state/program_state.h"
#include "wordlists/reserved_words.h"

namespace scanner {

TokenizerState tokenizer;

std::size_t removeStringLiterals(std::string_view in, char* out, bool& isDataLine) {
  // DATA"red": a DATA statement whose first item is a literal.
  isDataLine = detail::startsWithNoCase(in.data(), in.size(), "DATA\"");
  // Each pair of quotes goes with everything between; an unpaired quote cuts the line there.
  std::size_t n = 0;
  const char* p = in.data();
  const char* const end = p + in.size();
  while (p < end) {
    const char* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
    const char* stop = quote ? quote : end;
    std::memmove(out + n, p, static_cast<std::size_t>(stop - p));
    n += static_cast<std::size_t>(stop - p);
    if (!quote) break;
    const char* close = static_cast<const char*>(std::memchr(quote + 1, '"', end - quote - 1));
    if (!close) break;
    p = close + 1;
  }
  // DATA red: the keyword and a blank.
  if (!isDataLine) isDataLine = n > 4 && detail::startsWithNoCase(out, n, "DATA ");
  return n;
}

void keptBytePlaces(std::string_view in, std::size_t base, std::vector<std::size_t>& places) {
  places.clear();
  for (std::size_t i = 0; i < in.size();) {
    if (in[i] != '"') {
      places.push_back(base + i++);
      continue;
    }
    const std::size_t close = in.find('"', i + 1);
    if (close == std::string_view::npos) break;
    i = close + 1;
  }
}

void removeStringLiterals() {
  std::string& line = tokenizer.SourceLine;
  line.resize(removeStringLiterals(line, line.data(), tokenizer.IsDataLine));
}

namespace {

// The bytes of the eight that could stop the walk of checkPlainAscii (bit 7 of each): an
// apostrophe, an R (REM), a control character or a code above 127. A byte may be marked that
// cannot stop it; none that can is left out.
std::uint64_t mayStopWalk(std::uint64_t x) {
  constexpr std::uint64_t EveryByte = 0x0101010101010101ull;
  constexpr std::uint64_t High = 0x80 * EveryByte;
  auto hasZero = [](std::uint64_t v) { return (v - EveryByte) & ~v & High; };
  const std::uint64_t below32 = (x - 0x20 * EveryByte) & ~x & High;
  return (x & High) | below32 | hasZero(x ^ ('\'' * EveryByte)) | hasZero(x ^ ('R' * EveryByte));
}

}  // namespace

AsciiCheck checkPlainAscii(std::string_view line) {
  const char* text = line.data();
  const std::size_t length = line.size();
  // What stops the walk at byte i: 'note (the rest is a comment), REM note (capitals only, at
  // least one character after the blank), or a control character or a code above 127.
  const auto stopsAt = [&](std::size_t i, AsciiCheck& check) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t four = 0;
    if (c == 'R' && i + 4 < length) std::memcpy(&four, text + i, 4);
    std::uint32_t rem;
    std::memcpy(&rem, "REM ", 4);
    const bool comment = c == '\'' || (c == 'R' && four == rem);
    const bool forbidden = c < 32 || c > 127;
    check = AsciiCheck{c, !comment};
    return comment || forbidden;
  };
  AsciiCheck check;
  std::size_t i = 0;
  // Eight bytes at a time; only the bytes that may stop the walk are looked at one by one.
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= length; i += 8) {
      std::uint64_t x;
      std::memcpy(&x, text + i, 8);
      for (std::uint64_t m = mayStopWalk(x); m != 0; m &= m - 1)
        if (stopsAt(i + static_cast<std::size_t>(std::countr_zero(m) / 8), check)) return check;
    }
  }
  for (; i < length; ++i)
    if (stopsAt(i, check)) return check;
  // The walk went to the end: BadCharCode is left at the last character.
  if (length > 0) return AsciiCheck{static_cast<unsigned char>(text[length - 1]), false};
  return AsciiCheck{};
}

namespace detail {

JumpWord jumpWordSpelled(std::string_view token) {
  const std::size_t n = token.size();
  char word[8] = {};
  for (std::size_t i = 0; i < n && i < 8; ++i) word[i] = static_cast<char>(folded(token[i]));
  const std::string_view w(word, n < 8 ? n : 8);
  switch (word[0]) {
    case 'E':
      return w == "ELSE" ? JumpWord::Single : w == "ERROR" ? JumpWord::Error : JumpWord::None;
    case 'G':
      return w == "GOTO" || w == "GOSUB" ? JumpWord::List : JumpWord::None;
    case 'O':
      return w == "ON" ? JumpWord::On : JumpWord::None;
    case 'R':
      if (w == "RESUME") return JumpWord::Resume;
      return w == "RESTORE" || w == "RETURN" || w == "RUN" ? JumpWord::Single : JumpWord::None;
    case 'T':
      return w == "THEN" ? JumpWord::Single : JumpWord::None;
    default:
      return JumpWord::None;
  }
}

}  // namespace detail

AsciiCheck checkExtendedRest(std::string_view line, bool isDataLine) {
  const std::size_t length = line.size();
  AsciiCheck check;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    check = AsciiCheck{c, false};
    // 'note, and REM note in capitals anywhere, as in the plain walk.
    if (c == '\'' || (c == 'R' && i + 4 < length && line.compare(i, 4, "REM ") == 0)) return check;
    // rem note, Rem note: REM as a token of its own.
    if (detail::folded(line[i]) == 'R' && (i == 0 || detail::separates(line[i - 1])) &&
        i + 3 <= length && detail::startsWithNoCase(line.data() + i, length - i, "REM") &&
        (i + 3 == length || detail::separates(line[i + 3])))
      return check;
    if (c < 32 || (c > 127 && !isDataLine)) {
      check.notAscii = true;
      return check;
    }
  }
  return check;
}

void checkPlainAscii() {
  const AsciiCheck check = checkPlainAscii(tokenizer.SourceLine);
  if (check.codeSeen >= 0) state::program.BadCharCode = check.codeSeen;
  if (check.notAscii) state::program.NotAscii = true;
}

void scanLine() {
  if (refs.ScanAborted) return;
  std::string& line = tokenizer.SourceLine;
  if (tokenizer.IsDataLine) line = "DATA ";
  tokenizer.DefinitionPending = false;
  forEachToken(line.data(), line.size(), tokenizer.IsDataLine,
               [](std::string_view token, bool isDefinition) {
                 if (wordlists::isReservedToken(token) != refs.ReservedWordPass) return false;
                 captureReference(token, isDefinition);
                 return refs.ScanAborted;
               });
}

void scanLineForReservedWords() {
  refs.ReservedWordPass = true;
  scanLine();
}

}  // namespace scanner
