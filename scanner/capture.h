// Reference capture: each name the tokenizer keeps becomes one Reference of the pass, with the
// progress counter on row 20; when the table is full the overflow notice is shown and the rest
// of the program is not scanned. Called by the tokenizer and the source pass.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scanner/references.h"
#include "state/program_state.h"
#include "state/settings.h"

namespace scanner {

// Stores the token (cut to 40 characters) as a definition or a use on the current line, and
// shows the slot counter.
void captureReference(std::string_view token, bool isDefinition);

// The notice shown when the slot MaxRefs has just been filled; sets ScanAborted.
void showRefOverflow();

// captureReference without the counter, for the source pass, which shows it once a line
// (showRefCounter), of a spelling already in the program's NameTable; the overflow notice is
// shown when the table fills.
inline void storeReference(std::uint32_t spelling, bool isDefinition, std::size_t length) {
  ReferenceStore& r = refs;
  r.ReferenceTable.push_back(
      Reference{spelling, static_cast<std::uint32_t>(state::program.LineCounter) |
                              (isDefinition ? Reference::DefinitionBit : 0)});
  if (static_cast<int>(length) > r.LongestNameLength)
    r.LongestNameLength = static_cast<int>(length);
  if (++r.NextRefIndex > state::settings.MaxRefs) showRefOverflow();
}
inline void storeReference(std::uint32_t spelling, bool isDefinition) {
  storeReference(spelling, isDefinition, refs.names.spelling(spelling).size());
}

// Shows the number of the slot filled last.
void showRefCounter();

// "00" to "99".
inline constexpr auto DigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Sets a four-character field to n (0..9999) right-aligned after blanks: the fixed fields of
// a program within 9,999 lines and references.
inline void formatFourInto(char* field4, std::uint32_t n) {
  std::memcpy(field4, &DigitPairs[2 * (n / 100)], 2);
  std::memcpy(field4 + 2, &DigitPairs[2 * (n % 100)], 2);
  if (n < 1000) field4[0] = ' ';
  if (n < 100) field4[1] = ' ';
  if (n < 10) field4[2] = ' ';
}

// formatNumberInto for the numbers of more than eight digits or fields wider than eight.
void formatLongNumberInto(char* field, int width, std::uint64_t v);

// Sets field[0, width) to n right-aligned after blanks, with all its digits; the field must
// hold them (width >= state::digitCount(n)). A negative n shows as 0.
[[gnu::always_inline]] inline void formatNumberInto(char* field, int width, std::int64_t n) {
  const std::uint64_t v = n < 0 ? 0 : static_cast<std::uint64_t>(n);
  if (v >= 100000000 || width > 8) {
    formatLongNumberInto(field, width, v);
    return;
  }
  // Up to eight digits: the last four, then the ones before them in four places of their own,
  // made in a piece of eight whose last `width` characters are the field.
  char piece[8];
  if (v <= 9999) {
    std::memset(piece, ' ', 4);
    formatFourInto(piece + 4, static_cast<std::uint32_t>(v));
  } else {
    const auto low = static_cast<std::uint32_t>(v % 10000);
    formatFourInto(piece, static_cast<std::uint32_t>(v / 10000));
    std::memcpy(piece + 4, &DigitPairs[2 * (low / 100)], 2);
    std::memcpy(piece + 6, &DigitPairs[2 * (low % 100)], 2);
  }
  // Copies of a fixed length, which need no call.
  switch (width) {
    case 8:
      std::memcpy(field, piece, 8);
      return;
    case 7:
      std::memcpy(field, piece + 1, 7);
      return;
    case 6:
      std::memcpy(field, piece + 2, 6);
      return;
    case 5:
      std::memcpy(field, piece + 3, 5);
      return;
    case 4:
      std::memcpy(field, piece + 4, 4);
      return;
    default:
      for (int k = 0; k < width; ++k) field[k] = piece[8 - width + k];
      return;
  }
}

// The column at which a pass's counter of `width` characters is written on row 19 or 20: its
// last character under the end of the pass's heading (column 34 in the first pass, 49 in the
// second), so that it grows to the left; in the first pass a counter wider than seven
// characters would come within one column of the caption and starts at column 28 instead.
inline int counterColumn(int passIndex, int width) {
  if (passIndex == 0 && width > 7) return 28;
  return 35 + 15 * passIndex - width;
}

// Sets RefNumberText to the slot number n in five places, or all its digits.
// setRefNumberText for the numbers from 10000 up.
void setWideRefNumberText(std::int64_t n);

[[gnu::always_inline]] inline void setRefNumberText(std::int64_t n) {
  ReferenceStore& r = refs;
  if (n < 0 || n > 9999) {
    setWideRefNumberText(n);
    return;
  }
  r.RefNumberText[0] = ' ';
  formatFourInto(r.RefNumberText + 1, static_cast<std::uint32_t>(n));
  r.RefNumberLength = 5;
}

}  // namespace scanner
