// The references of a pass and the names they are written with. Every name occurrence the
// tokenizer keeps is one Reference: the spelling it was written with (cut to 40 characters),
// whether it defines the name, and its line. The spellings of a program are held once each in
// a NameTable, which also remembers whether a spelling is a reserved word, so a token costs one
// hash lookup. Owns ReferenceStore refs; the scanner fills it, the cross-reference reads it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

namespace scanner {

constexpr std::size_t NameWidth = 40;  // a name is stored with at most its first 40 characters

// The first n bytes of a word read from memory (n 0..8), the others zero.
inline std::uint64_t firstBytes(std::uint64_t word, std::size_t n) {
  if (n >= 8) return word;
  const std::uint64_t keep = (std::uint64_t{1} << (8 * n)) - 1;
  return std::endian::native == std::endian::little ? word & keep
                                                    : word & ~(~std::uint64_t{0} >> (8 * n));
}

// One stored name occurrence.
struct Reference {
  static constexpr std::uint32_t DefinitionBit = 1u << 31;
  std::uint32_t spelling;     // its spelling in the program's NameTable
  std::uint32_t lineAndMark;  // the line's number (LineCounter), | DefinitionBit for a definition

  std::uint32_t line() const { return lineAndMark & ~DefinitionBit; }
  bool isDefinition() const { return (lineAndMark & DefinitionBit) != 0; }
};

// The distinct spellings of one program's names, each at most NameWidth characters, exactly as
// written. Cleared for every program (the reserved-word test depends on the list loaded).
class NameTable {
 public:
  // Bytes that must be readable after a token handed to intern: it is read in words of eight.
  static constexpr std::size_t Slack = 16;
  // A spelling's number fits in 25 bits (a slot keeps seven bits of its hash beside it): the
  // references of a pass are fewer (MaxRefs, a 32-bit count of 64-byte records), and a program
  // with more distinct spellings (33 million, some 500 MB of names) is one the memory cannot
  // hold: it ends as a failed allocation does.
  static constexpr std::size_t MostSpellings = (std::size_t{1} << 25) - 1;

  // The number of the token's spelling (its first NameWidth characters), added when it is
  // new; its reserved-word flag is worked out once, then. token[0, size + Slack) must be
  // readable; `hash` is hashOf of the spelling.
  std::uint32_t intern(std::string_view token, std::uint32_t hash);
  std::uint32_t intern(std::string_view token) {
    const std::size_t n = token.size() < NameWidth ? token.size() : NameWidth;
    return intern(token, hashOf(token.data(), n));
  }
  // The hash of a spelling of n characters at p (p[0, n + Slack) readable).
  static std::uint32_t hashOf(const char* p, std::size_t n);

  // intern, with the spelling's reserved-word flag. A spelling of up to eight characters met
  // lately is found in a small table of its own (names come back within a few lines), without
  // a look at the slots or the entries.
  std::uint32_t internToken(std::string_view token, bool& reserved) {
    const std::size_t n = token.size();
    if (n - 1 < 8) {
      std::uint64_t word;
      std::memcpy(&word, token.data(), 8);
      word = firstBytes(word, n);
      Recent& r = recent_[((word ^ n) * 0x9E3779B97F4A7C15ull) >> (64 - RecentBits)];
      if (r.word == word && r.round == round_ && (r.spelling >> 26) == n) {
        reserved = (r.spelling >> 25 & 1) != 0;
        return r.spelling & ((1u << 25) - 1);
      }
      const std::uint32_t k = intern(token, hashOf(token.data(), n));
      reserved = isReserved(k);
      r = Recent{word, k | std::uint32_t{reserved} << 25 | static_cast<std::uint32_t>(n) << 26,
                 round_};
      return k;
    }
    const std::uint32_t k = intern(token);
    reserved = isReserved(k);
    return k;
  }

  std::string_view spelling(std::uint32_t k) const { return textOf(entries_[k]); }
  // Asks for spelling k to be brought near, to be read a little later. Always inlined: g++
  // takes a function that only prefetches for one without effect and drops its calls.
  [[gnu::always_inline]] void prefetch(std::uint32_t k) const {
    __builtin_prefetch(entries_.data() + k);
  }
  bool isReserved(std::uint32_t k) const { return entries_[k].reserved; }
  // A numeric label (the extended reading): a spelling of digits. No token of the DOS rules
  // begins with a digit, and no numeric label is a reserved word.
  bool isNumeric(std::uint32_t k) const { return entries_[k].numeric; }
  std::size_t size() const { return entries_.size(); }
  void clear();
  // Room for this many spellings, taken at once rather than grown into.
  void reserve(std::size_t spellings) { entries_.reserve(spellings); }

 private:
  // Most spellings are short: an entry holds one of up to InlineWidth characters itself, and
  // takes half a cache line (a table of 60,000 spellings is looked up for every token).
  static constexpr std::size_t InlineWidth = 24;
  struct alignas(32) Entry {
    char text[InlineWidth];  // the spelling, the rest zero; a longer one's place in longText_
    std::uint32_t hash;
    std::uint8_t length;
    bool reserved;
    bool numeric;
  };
  static_assert(sizeof(Entry) == 32);
  std::string_view textOf(const Entry& e) const {
    if (e.length <= InlineWidth) return std::string_view(e.text, e.length);
    std::uint32_t at;
    std::memcpy(&at, e.text, sizeof at);
    return std::string_view(longText_.data() + at, e.length);
  }
  void grow();

  // The spellings of up to eight characters met lately, by their bytes and length: the entry's
  // number | reserved << 25 | length << 26, valid in the table's `round` (one a clear()).
  static constexpr int RecentBits = 10;
  struct Recent {
    std::uint64_t word = 0;
    std::uint32_t spelling = 0;
    std::uint32_t round = 0;
  };
  std::vector<Recent> recent_ = std::vector<Recent>(std::size_t{1} << RecentBits);
  std::uint32_t round_ = 1;

  std::vector<Entry> entries_;
  std::vector<char> longText_;  // the spellings longer than InlineWidth, each with Slack zeros
  // Open addressing: the hash's top seven bits | entry + 1, 0 when free. Four bytes a slot keep
  // the slots of 60,000 spellings within a core's own cache.
  static constexpr std::uint32_t TagBits = 0xFE000000u;
  std::vector<std::uint32_t> slots_;
};

struct ReferenceStore {
  // The references of the pass, in capture order: slot k of the table is ReferenceTable[k - 1].
  std::vector<Reference> ReferenceTable;
  std::int32_t NextRefIndex = 1;  // slot the next capture fills
  int LongestNameLength = 8;      // longest name stored in this pass, at least 8
  char RefNumberText[12] = {' ', ' ', ' ', ' ', '0'};  // slot just filled, in five places or
  std::uint8_t RefNumberLength = 5;                    // as many as its digits take
  std::string_view refNumberText() const {
    return std::string_view(RefNumberText, RefNumberLength);
  }
  bool ScanAborted = false;       // the table overflowed in this program
  bool ReservedWordPass = false;  // this pass captures reserved words
  NameTable names;                // the spellings of the program

  // Kept by a user-label pass that is followed by the reserved-word pass, so that the second
  // pass need not read and scan the program again: its reserved-word references (at most
  // MaxRefs), which of its lines are code lines, and how many lines it read.
  bool keepReserved = false;  // the pass in progress keeps them
  bool kept = false;          // they stand for the whole program as it was read
  std::vector<Reference> keptReserved;
  int keptLongestName = 0;               // the longest spelling among them
  std::vector<std::uint64_t> codeLines;  // bit (line - 1)
  std::int32_t keptLines = 0;
  platform::FileIdentity keptSource;  // the program as the keeping pass opened it
};

extern ReferenceStore refs;

// Empties the pass's references (NextRefIndex 1, LongestNameLength 8).
void startPassReferences();

// What the program keeps from one program to the next: nothing but the room.
void resetProgramReferences();

// Lets go of the reserved words a user-label pass kept (and of its code lines).
void forgetKeptWords();

}  // namespace scanner
