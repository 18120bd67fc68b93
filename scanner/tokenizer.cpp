#include "scanner/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scanner/capture.h"
#include "scanner/reference_table.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/reserved_words.h"

namespace scanner {

TokenizerState tokenizer;

namespace {

// "_:;,+-*/\=()<>^": each separates tokens like a blank.
constexpr bool isDelimiter(unsigned char c) {
  switch (c) {
    // clang-format off
    case '_': case ':': case ';': case ',': case '+': case '-': case '*': case '/':
    case '\\': case '=': case '(': case ')': case '<': case '>': case '^':
      // clang-format on
      return true;
    default:
      return false;
  }
}

// TRUE when text begins with word (given in upper case), letter case folded.
bool startsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (state::foldByte(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(word[i]))
      return false;
  return true;
}

// Comment text: empty, 'note, REM note, or REM alone.
bool isCommentText(std::string_view text) {
  if (text.empty()) return true;
  if (text[0] == '\'') return true;
  if (text.size() > 3 && startsWithNoCase(text, "REM ")) return true;
  if (text.size() == 3 && startsWithNoCase(text, "REM")) return true;
  return false;
}

void makeSearchKey(std::string_view token, char* searchKey) {
  // Cut to the 40 characters of the Name field, upper-cased, then cut or padded to 16.
  const std::size_t length = std::min<std::size_t>(std::min(token.size(), NameWidth), 16);
  char key[16];
  std::memset(key, ' ', sizeof key);
  std::memcpy(key, token.data(), length);
  for (std::size_t half = 0; half < 16; half += 8) {  // blanks fold to themselves
    std::uint64_t word;
    std::memcpy(&word, key + half, 8);
    word = state::foldEightBytes(word);
    std::memcpy(searchKey + half, &word, 8);
  }
}

}  // namespace

void removeStringLiterals(std::string& line, bool& isDataLine) {
  // DATA"red": a DATA statement whose first item is a literal.
  isDataLine = startsWithNoCase(line, "DATA\"");
  // Each pair of quotes goes with everything between; an unpaired quote cuts the line there.
  // Everything before the first quote stays where it is.
  std::size_t out = std::min(line.find('"'), line.size());
  for (std::size_t i = out; i < line.size();) {
    if (line[i] != '"') {
      line[out++] = line[i++];
      continue;
    }
    std::size_t close = line.find('"', i + 1);
    if (close == std::string::npos) break;
    i = close + 1;
  }
  line.resize(out);
  // DATA red: the keyword and a blank.
  if (!isDataLine) isDataLine = line.size() > 4 && startsWithNoCase(line, "DATA ");
}

void removeStringLiterals() {
  removeStringLiterals(tokenizer.SourceLine, tokenizer.IsDataLine);
}

namespace {

// TRUE when one of the eight bytes could stop the walk of checkPlainAscii: an apostrophe, an R
// (REM), a control character or a code above 127.
bool mayStopWalk(std::uint64_t x) {
  constexpr std::uint64_t EveryByte = 0x0101010101010101ull;
  constexpr std::uint64_t High = 0x80 * EveryByte;
  auto hasZero = [](std::uint64_t v) { return (v - EveryByte) & ~v & High; };
  const std::uint64_t below32 = (x - 0x20 * EveryByte) & ~x & High;
  return ((x & High) | below32 | hasZero(x ^ ('\'' * EveryByte)) |
          hasZero(x ^ ('R' * EveryByte))) != 0;
}

}  // namespace

AsciiCheck checkPlainAscii(std::string_view line) {
  const char* text = line.data();
  const std::size_t length = line.size();
  // Eight bytes at a time past those that cannot stop the walk, then one at a time.
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text + i, 8);
    if (mayStopWalk(x)) break;
  }
  for (; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // 'note: the rest is a comment.
    // REM note (capitals only), with at least one character after the blank.
    const bool comment =
        c == '\'' || (c == 'R' && i + 4 < length && std::memcmp(text + i, "REM ", 4) == 0);
    const bool forbidden = c < 32 || c > 127;
    if (comment || forbidden) return AsciiCheck{c, !comment};
  }
  // The walk went to the end: BadCharCode is left at the last character.
  if (length > 0) return AsciiCheck{static_cast<unsigned char>(text[length - 1]), false};
  return AsciiCheck{};
}

void checkPlainAscii() {
  const AsciiCheck check = checkPlainAscii(tokenizer.SourceLine);
  if (check.codeSeen >= 0) state::program.BadCharCode = check.codeSeen;
  if (check.notAscii) state::program.NotAscii = true;
}

namespace {

// The scan of one line with literals removed: every token goes to capture(token, isDefinition,
// reserved) in line order, reserved telling whether it is a reserved word (a pass captures
// either kind, not both); scanning stops when capture returns TRUE. searchKey and
// definitionPending are the caller's (the shared state, or a worker's own).
template <class Capture>
void tokenize(std::string& line, bool isDataLine, char* searchKey, bool& definitionPending,
              Capture&& capture) {
  // DATA red, green: only the keyword is scanned.
  if (isDataLine) line = "DATA ";

  // DECLARE FUNCTION Area! (W!, H!): the parameter list is not scanned.
  if (line.size() > 7 && startsWithNoCase(line, "DECLARE ")) {
    std::size_t paren = line.find('(', 7);
    if (paren != std::string::npos) line.resize(paren);
  }

  // Line head: SUB Name / FUNCTION Name headers, or a first word holding a colon (Start:).
  definitionPending = false;
  std::size_t start = 0;
  if (!isCommentText(line)) {
    if (line.size() > 4 && startsWithNoCase(line, "SUB ")) {
      start = 4;
      definitionPending = true;
    } else if (line.size() > 8 && startsWithNoCase(line, "FUNCTION ")) {
      start = 9;
      definitionPending = true;
    } else {
      std::size_t blank = line.find(' ');
      std::string_view firstWord(line.data(), blank == std::string::npos ? line.size() : blank);
      if (firstWord.find(':') != std::string_view::npos) definitionPending = true;
    }
  }

  // Delimiters become blanks: every byte through a table, without a branch per byte.
  static constexpr std::array<char, 256> Separated = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c)
      table[c] = isDelimiter(static_cast<unsigned char>(c)) ? ' ' : static_cast<char>(c);
    return table;
  }();
  for (std::size_t i = start; i < line.size(); ++i)
    line[i] = Separated[static_cast<unsigned char>(line[i])];

  // Token loop over line[begin, end).
  std::size_t begin = start, end = line.size();
  // The first "#" at or after begin, kept as begin moves so the line is searched once.
  std::size_t hash = line.find('#', begin);
  while (true) {
    while (begin < end && line[begin] == ' ') ++begin;
    while (end > begin && line[end - 1] == ' ') --end;
    if (begin == end) break;
    std::string_view rest(line.data() + begin, end - begin);
    // ' or REM at a token position: the rest of the line is a comment.
    if (isCommentText(rest)) break;
    // PRINT #1: a "#" before a digit separates like a blank (only the first "#" is examined).
    if (hash != std::string::npos && hash < begin) hash = line.find('#', begin);
    if (hash != std::string::npos && hash + 1 < end && line[hash + 1] >= '0' &&
        line[hash + 1] <= '9') {
      line[hash] = ' ';
      hash = line.find('#', hash + 1);
    }
    // Digits, ".", "&", "$", "!", "%", "?" and everything else below "A": dropped one at a time.
    if (static_cast<unsigned char>(line[begin]) < 65) {
      ++begin;
      continue;
    }
    std::size_t blank = begin;
    while (blank < end && line[blank] != ' ') ++blank;
    std::string_view token(line.data() + begin, blank - begin);
    begin = blank < end ? blank + 1 : end;
    makeSearchKey(token, searchKey);
    const bool isDefinition = definitionPending;
    definitionPending = false;
    const bool reserved = wordlists::isReservedWord(std::string_view(searchKey, 16));
    if (capture(token, isDefinition, reserved)) break;
  }
  definitionPending = false;
}

void keepToken(std::vector<ScannedToken>& tokens, std::string& text, std::string_view token,
               bool isDefinition) {
  tokens.push_back(ScannedToken{static_cast<std::uint32_t>(text.size()),
                                static_cast<std::uint32_t>(token.size()), isDefinition});
  text.append(token);
}

}  // namespace

void scanLine() {
  if (refs.ScanAborted) return;
  tokenize(tokenizer.SourceLine, tokenizer.IsDataLine, tokenizer.SearchKey,
           tokenizer.DefinitionPending,
           [](std::string_view token, bool isDefinition, bool reserved) {
             if (reserved != refs.ReservedWordPass) return false;
             captureReference(token, isDefinition);
             return refs.ScanAborted;
           });
}

void scanLineInto(std::string& line, bool isDataLine, bool reservedPass,
                  std::vector<ScannedToken>& tokens, std::string& text) {
  char searchKey[16];
  bool definitionPending = false;
  tokenize(line, isDataLine, searchKey, definitionPending,
           [&](std::string_view token, bool isDefinition, bool reserved) {
             if (reserved == reservedPass) keepToken(tokens, text, token, isDefinition);
             return false;
           });
}

void scanLineInto(std::string& line, bool isDataLine, std::vector<ScannedToken>& tokens,
                  std::string& text, std::vector<ScannedToken>& reservedTokens,
                  std::string& reservedText) {
  char searchKey[16];
  bool definitionPending = false;
  tokenize(line, isDataLine, searchKey, definitionPending,
           [&](std::string_view token, bool isDefinition, bool reserved) {
             if (reserved)
               keepToken(reservedTokens, reservedText, token, isDefinition);
             else
               keepToken(tokens, text, token, isDefinition);
             return false;
           });
}

void scanLineForReservedWords() {
  refs.ReservedWordPass = true;
  scanLine();
}

}  // namespace scanner
