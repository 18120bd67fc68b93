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
#include <vector>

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

// Where each byte that removeStringLiterals keeps of `in` stood in it, each plus `base`, into
// `places` (emptied first).
void keptBytePlaces(std::string_view in, std::size_t base, std::vector<std::size_t>& places);

// What the ASCII walk over a line found: codeSeen is the code BadCharCode takes (-1: the line
// is empty and BadCharCode keeps its value), notAscii whether the program is rejected.
struct AsciiCheck {
  int codeSeen = -1;
  bool notAscii = false;
};
AsciiCheck checkPlainAscii(std::string_view line);

// Whether every byte of line is a printable ASCII character (32 to 127), which no check
// refuses: a line that is needs no walk, and its codeSeen is needed only on a refusal.
inline bool onlyPrintableBytes(std::string_view line) {
  const char* const text = line.data();
  const std::size_t n = line.size();
  constexpr std::uint64_t EveryByte = 0x0101010101010101ull;
  constexpr std::uint64_t High = 0x80 * EveryByte;
  // Bit 7 of a byte of 128 or more or of one below 32; the subtraction's borrow may mark the
  // bytes above such a byte as well, but marks nothing in a word that holds none.
  const auto refused = [](std::uint64_t x) { return (x | ((x - 0x20 * EveryByte) & ~x)) & High; };
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text + i, 8);
    any |= refused(x);
  }
  if (i < n) {
    // The last bytes once more, from eight before the end, or byte by byte in a short line.
    if (n >= 8) {
      std::uint64_t x;
      std::memcpy(&x, text + n - 8, 8);
      any |= refused(x);
    } else {
      for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        any |= c < 32 || c > 127;
      }
    }
  }
  return any == 0;
}

// checkPlainAscii of the extended reading: a code from 128 up is also accepted in the items of
// a DATA line and after a REM in any letter case at the start of a token (a control character
// is refused there as before).
AsciiCheck checkExtendedRest(std::string_view line, bool isDataLine);
inline AsciiCheck checkExtendedText(std::string_view line, bool isDataLine) {
  const AsciiCheck plain = checkPlainAscii(line);
  if (!plain.notAscii || plain.codeSeen < 128) return plain;
  // The walk again with the extended rules, only for a line that the plain one refuses.
  return checkExtendedRest(line, isDataLine);
}

namespace detail {

// Character classes of the token loop.
enum : std::uint8_t { Other = 0, Separator = 1 };

// A blank and the 15 delimiters "_:;,+-*/\=()<>^" separate tokens.
inline constexpr std::array<std::uint8_t, 256> CharClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (const char c : std::string_view(" _:;,+-*/\\=()<>^"))
    table[static_cast<unsigned char>(c)] = Separator;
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

// The words after which the extended reading takes a number as a use of a numeric label.
enum class JumpWord : std::uint8_t {
  None,    // any other word
  On,      // ON (before ERROR, or an ON ... GOTO list)
  Error,   // ERROR
  List,    // GOTO, GOSUB: a number, or in ON ... GOTO a list of them after commas
  Single,  // THEN, ELSE, RESTORE, RETURN, RUN: one number
  Resume,  // RESUME: one number; RESUME 0 names no label
};

// By a word's first letter (either case), bit n set when a jump word of that letter has n
// letters: ELSE ERROR, GOTO GOSUB, ON, RUN RETURN RESUME RESTORE, THEN.
inline constexpr std::array<std::uint8_t, 256> JumpWordLengths = [] {
  std::array<std::uint8_t, 256> table{};
  const auto set = [&table](char letter, std::uint8_t lengths) {
    table[static_cast<unsigned char>(letter)] = lengths;
    table[static_cast<unsigned char>(letter + 32)] = lengths;
  };
  set('E', 1 << 4 | 1 << 5);
  set('G', 1 << 4 | 1 << 5);
  set('O', 1 << 2);
  set('R', 1 << 3 | 1 << 6 | 1 << 7);
  set('T', 1 << 4);
  return table;
}();

// The jump word of a token that may be one by its first letter and length.
JumpWord jumpWordSpelled(std::string_view token);

// The jump word a token is, letter case folded.
[[gnu::always_inline]] inline JumpWord jumpWordOf(std::string_view token) {
  const std::size_t n = token.size();
  // Most tokens are told by their first letter and length alone.
  if (n > 7 || (JumpWordLengths[static_cast<unsigned char>(token[0])] >> n & 1) == 0)
    return JumpWord::None;
  return jumpWordSpelled(token);
}

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A numeric label as it is stored: its digits without leading zeros (0 for all zeros), so that
// 0100 and 100 are one label.
inline std::string_view numericLabel(std::string_view digits) {
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  return digits;
}

}  // namespace detail

// The scan of one line with its literals removed, line[0, length) (writable: the "#" before a
// file number is blanked in it): every token, in line order, goes to take(token, isDefinition),
// which returns TRUE to stop the scan. With Extended, a number after a jump word is a use of
// a numeric label and goes to take as a token of digits; a line that `labelled` (its numeric
// label already taken) gets no label from a colon in its first word. The rules, in their order:
template <bool Extended = false, class Take>
void forEachToken(char* line, std::size_t length, bool isDataLine, Take&& take,
                  bool labelled = false) {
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
    } else if (!Extended || !labelled) {
      // A colon in the first word, before any blank (a first word is short: walked by hand).
      std::size_t i = 0;
      while (i < length && line[i] != ' ' && line[i] != ':') ++i;
      definitionPending = i < length && line[i] == ':';
    }
  }

  // Token loop over line[begin, end); delimiters count as blanks.
  std::size_t end = length;
  while (end > begin && separates(line[end - 1])) --end;
  // The first "#" at or after begin, kept as begin moves so the line is searched once.
  const char* hash = static_cast<const char*>(std::memchr(line + begin, '#', end - begin));
  // Extended: the jump word whose number may come next, the two words taken last, and whether
  // the jump word is the GOTO of ON ERROR GOTO.
  JumpWord jump = JumpWord::None, before = JumpWord::None, beforeThat = JumpWord::None;
  bool errorTrap = false;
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
    if constexpr (Extended) {
      // GOTO 100, GOSUB 100, THEN 100, ELSE 100, RESTORE 100, RESUME 100, RETURN 100, RUN 100,
      // ON X GOTO 10, 20, 30: a number standing alone is a use of that numeric label (not the
      // 0 of ON ERROR GOTO 0 or RESUME 0, which turn error trapping off or resume in place).
      if (jump != JumpWord::None && isDigit(line[begin])) {
        std::size_t stop = begin + 1;
        while (stop < end && isDigit(line[stop])) ++stop;
        if (stop == end || separates(line[stop])) {
          const std::string_view label = numericLabel(std::string_view(line + begin, stop - begin));
          const bool noLabel =
              label == "0" && (jump == JumpWord::Resume || (jump == JumpWord::List && errorTrap));
          // Only a comma (no colon) before the next number goes on with a list.
          bool comma = false;
          std::size_t next = stop;
          for (; next < end && separates(line[next]) && line[next] != ':'; ++next)
            comma = comma || line[next] == ',';
          if (!(jump == JumpWord::List && comma && next < end && isDigit(line[next])))
            jump = JumpWord::None;
          begin = stop;
          if (!noLabel && take(label, false)) break;
          continue;
        }
      }
    }
    // Digits, ".", "&", "$", "!", "%", "?" and everything else below "A": dropped one at a time.
    if (static_cast<unsigned char>(line[begin]) < 65) {
      if constexpr (Extended) jump = JumpWord::None;
      ++begin;
      continue;
    }
    std::size_t stop = begin + 1;
    while (stop < end && !separates(line[stop])) ++stop;
    const std::string_view token(line + begin, stop - begin);
    begin = stop < end ? stop + 1 : end;
    const bool isDefinition = definitionPending;
    definitionPending = false;
    if constexpr (Extended) {
      const JumpWord word = jumpWordOf(token);
      errorTrap = word == JumpWord::List && before == JumpWord::Error && beforeThat == JumpWord::On;
      beforeThat = before;
      before = word;
      jump = word == JumpWord::On || word == JumpWord::Error ? JumpWord::None : word;
    }
    if (take(token, isDefinition)) break;
  }
}

}  // namespace scanner
