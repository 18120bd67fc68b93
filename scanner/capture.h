// Reference capture: each name the tokenizer keeps becomes one Reference of the pass, with the
// progress counter on row 20; when the table is full the overflow notice is shown and the rest
// of the program is not scanned. Called by the tokenizer and the source pass.
#pragma once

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
inline void storeReference(std::uint32_t spelling, bool isDefinition) {
  ReferenceStore& r = refs;
  r.ReferenceTable.push_back(
      Reference{spelling, static_cast<std::uint32_t>(state::program.LineCounter) |
                              (isDefinition ? Reference::DefinitionBit : 0)});
  const int length = static_cast<int>(r.names.spelling(spelling).size());
  if (length > r.LongestNameLength) r.LongestNameLength = length;
  if (++r.NextRefIndex > state::settings.MaxRefs) showRefOverflow();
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

// Sets a four-character field to n right-aligned, from 10000 on its last four digits (the
// line number text).
inline void formatLineNumberInto(char* field4, std::int64_t n) {
  const std::uint64_t v = n < 0 ? 0 : static_cast<std::uint64_t>(n);
  const auto last = static_cast<std::uint32_t>(v % 10000);
  std::memcpy(field4, &DigitPairs[2 * (last / 100)], 2);
  std::memcpy(field4 + 2, &DigitPairs[2 * (last % 100)], 2);
  if (v < 1000) field4[0] = ' ';
  if (v < 100) field4[1] = ' ';
  if (v < 10) field4[2] = ' ';
}

// Sets a five-character field to n right-aligned ("%" and the last four digits past 9999): the
// same text as formatNumber5, without making strings on the hot paths.
inline void formatNumberInto(char* field5, std::int64_t n) {
  field5[0] = n > 9999 ? '%' : ' ';
  formatLineNumberInto(field5 + 1, n);
}

}  // namespace scanner
