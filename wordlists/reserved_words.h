// The reserved-word table: the built-in list of 221 words, word-list files (QUERNAX.W*, one
// word per line), and the lookup the tokenizer uses to tell reserved words from user names.
// Owns ReservedWordState; the program loop loads a list, the scanner looks tokens up.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace wordlists {

constexpr std::size_t ReservedWordWidth = 16;
constexpr int BuiltInWordCount = 221;

using ReservedWordEntry = std::array<char, ReservedWordWidth>;

// Hash index of entries 1..ReservedWordCount on their case-folded text, so that a lookup costs
// a probe or two instead of a pass over the table. Rebuilt by every load and sort; a lookup
// that finds it made for another count rebuilds it first.
struct ReservedWordLookup {
  static constexpr std::size_t SlotCount = 2048;  // a power of two, over three times the table
  std::array<std::uint16_t, SlotCount> slots{};   // index of an entry hashed here, 0 = free
  int indexedCount = -1;                          // the ReservedWordCount it was made for
  // Bit c of mayStart[n] (n 1..16): some entry is n characters (then blanks) beginning with
  // the letter-folded character c; a token without "?" that no entry may match is told at once.
  std::array<std::array<std::uint64_t, 4>, ReservedWordWidth + 1> mayStart{};
};

struct ReservedWordState {
  // Entries 0..600; 1..ReservedWordCount in use, entry 0 never.
  std::array<ReservedWordEntry, 601> ReservedWordTable{};
  int ReservedWordCount = 0;
  bool WordListRejected = false;  // the last file loaded could not be used
  ReservedWordLookup lookup;      // index of the entries in use
};

extern ReservedWordState reservedWords;

// Fills entries 1..221 with the built-in words and sorts them. Callers set ReservedWordCount to
// 221 just before.
void loadBuiltInWordList();

// Loads the file named by state::settings.WordListName, one entry per line, the last entry blank;
// more than 600 entries shows "Reached max of  600 Reserved Words " and rejects the list. The
// caller sorts the table afterwards when it is not rejected. A file that does not exist reads
// as empty (one blank entry); one that exists but cannot be opened shows its DOS error and
// rejects the list.
void loadWordListFile();

// Sorts entries 1..ReservedWordCount (whole entry as key, ascending) and refreshes the lookup.
void sortReservedWords();

// Rebuilds the lookup index; for code that writes entries directly without sorting them.
void refreshReservedWordLookup();

// isReservedWord for a token as the tokenizer takes it: its SearchKey (its first 16 characters
// upper-cased, blank-padded) looked up.
bool isReservedToken(std::string_view token);

// TRUE when the 16-character key (upper-cased, blank-padded) equals one of the entries
// 1..ReservedWordCount, a..z folded on both sides, "?" in the key matching any character.
bool isReservedWord(std::string_view searchKey);

}  // namespace wordlists
