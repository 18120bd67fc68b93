// The statement tokenizer: prepares one source line (string literals removed, plain-ASCII
// check) and splits it into the names it mentions, recognising line labels and SUB / FUNCTION
// headers at the start of the line. Names pass to captureReference: the non-reserved ones in
// the user-label pass, the reserved words in the reserved-word pass. The source pass calls the
// steps on its own line buffer (forEachToken); scanLine and its fellows work on SourceLine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace scanner {

struct TokenizerState {
  std::string SourceLine;          // the line being scanned; rewritten while it is worked on
  bool IsDataLine = false;         // a DATA statement: nothing after the keyword is scanned
  bool DefinitionPending = false;  // the next token taken is a label or procedure name
};

extern TokenizerState tokenizer;

// Decides IsDataLine and deletes the string literals from SourceLine.
void removeStringLiterals();

// Sets NotAscii and BadCharCode for a control character or a code above 127 in the code part.
void checkPlainAscii();

// Tokenizes SourceLine and captures the names that are not reserved words.
void scanLine();

// Sets ReservedWordPass and tokenizes SourceLine, capturing the reserved words.
void scanLineForReservedWords();

// removeStringLiterals on a line of its own: the text of `in` without its literals goes to
// `out` (room for in.size() bytes), whose length is returned; isDataLine is decided.
std::size_t removeStringLiterals(std::string_view in, char* out, bool& isDataLine);

// What the ASCII walk over a line found: codeSeen is the code BadCharCode takes (-1: the line
// is empty and BadCharCode keeps its value), notAscii whether the program is rejected.
struct AsciiCheck {
  int codeSeen = -1;
  bool notAscii = false;
};
AsciiCheck checkPlainAscii(std::string_view line);

namespace detail {

// Character classes of the token loop.
enum : std::uint8_t { Other = 0, Separator = 1 };

// A blank and the 15 delimiters "_:;,+-*/\=()<>^" separate tokens.
inline constexpr std::array<std::uint8_t, 256> CharClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (const char c : std::string_view(" _:;,+-*/\\=()<>^")) table[static_cast<unsigned char>(c)] = Separator;
  return table;
}();

inline bool separates(char c) {
  return CharClass[static_cast<unsigned char>(c)] == Separator;
}

inline unsigned char folded(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

// TRUE when text begins with word (given in upper case), letter case folded.
inline bool startsWithNoCase(const char* text, std::size_t length, std::string_view word) {
  if (length < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (folded(text[i]) != static_cast<unsigned char>(word[i])) return false;
  return true;
}

// Comment text at the start of a line: empty, 'note, REM note, or REM alone.
inline bool isCommentText(const char* text, std::size_t length) {
  if (length == 0 || text[0] == '\'') return true;
  if (length > 3) return startsWithNoCase(text, length, "REM ");
  return length == 3 && startsWithNoCase(text, length, "REM");
}

}  // namespace detail

// The scan of one line with its literals removed, line[0, length) (writable: the "#" before a
// file number is blanked in it): every token, in line order, goes to take(token, isDefinition),
// which returns TRUE to stop the scan. The rules, in their order:
template <class Take>
void forEachToken(char* line, std::size_t length, bool isDataLine, Take&& take) {
  using namespace detail;
  // DATA red, green: only the keyword is scanned.
  // (A DATA line holds at least the five characters of DATA" or DATA and a blank.)
  if (isDataLine) {
    std::memcpy(line, "DATA ", 5);
    length = 5;
  }

  // The line's first letter picks the one head word it may begin with.
  const unsigned char head = length == 0 ? 0 : folded(line[0]);

  // DECLARE FUNCTION Area! (W!, H!): the parameter list is not scanned.
  if (head == 'D' && length > 7 && startsWithNoCase(line, length, "DECLARE ")) {
    const void* paren = std::memchr(line + 7, '(', length - 7);
    if (paren != nullptr) length = static_cast<std::size_t>(static_cast<const char*>(paren) - line);
  }

  // Line head: SUB Name / FUNCTION Name headers, or a first word holding a colon (Start:).
  bool definitionPending = false;
  std::size_t begin = 0;
  if (!isCommentText(line, length)) {
    if (head == 'S' && length > 4 && startsWithNoCase(line, length, "SUB ")) {
      begin = 4;
      definitionPending = true;
    } else if (head == 'F' && length > 8 && startsWithNoCase(line, length, "FUNCTION ")) {
      begin = 9;
      definitionPending = true;
    } else {
      const void* blank = std::memchr(line, ' ', length);
      const std::size_t word =
          blank ? static_cast<std::size_t>(static_cast<const char*>(blank) - line) : length;
      definitionPending = std::memchr(line, ':', word) != nullptr;
    }
  }

  // Token loop over line[begin, end); delimiters count as blanks.
  std::size_t end = length;
  while (end > begin && separates(line[end - 1])) --end;
  // The first "#" at or after begin, kept as begin moves so the line is searched once.
  const char* hash = static_cast<const char*>(std::memchr(line + begin, '#', end - begin));
  while (true) {
    while (begin < end && separates(line[begin])) ++begin;
    if (begin == end) break;
    // ' or REM at a token position: the rest of the line is a comment.
    const char first = line[begin];
    if (first == '\'') break;
    if (folded(first) == 'R' && end - begin >= 3 && folded(line[begin + 1]) == 'E' &&
        folded(line[begin + 2]) == 'M' && (end - begin == 3 || separates(line[begin + 3])))
      break;
    // PRINT #1: a "#" before a digit separates like a blank (only the first "#" is examined).
    if (hash != nullptr && hash < line + begin)
      hash = static_cast<const char*>(std::memchr(line + begin, '#', end - begin));
    if (hash != nullptr && hash + 1 < line + end && hash[1] >= '0' && hash[1] <= '9') {
      line[hash - line] = ' ';
      const std::size_t next = static_cast<std::size_t>(hash - line) + 1;
      hash = static_cast<const char*>(std::memchr(line + next, '#', end - next));
    }
    // Digits, ".", "&", "$", "!", "%", "?" and everything else below "A": dropped one at a time.
    if (static_cast<unsigned char>(line[begin]) < 65) {
      ++begin;
      continue;
    }
    std::size_t stop = begin + 1;
    while (stop < end && !separates(line[stop])) ++stop;
    const std::string_view token(line + begin, stop - begin);
    begin = stop < end ? stop + 1 : end;
    const bool isDefinition = definitionPending;
    definitionPending = false;
    if (take(token, isDefinition)) break;
  }
}

}  // namespace scanner
