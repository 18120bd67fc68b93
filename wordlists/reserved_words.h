// The reserved-word table: the built-in list of 221 words, word-list files (QUERNAX.W*, one
// word per line), and the lookup the tokenizer uses to tell reserved words from user names.
// Owns ReservedWordState; the program loop loads a list, the scanner looks tokens up.
#pragma once

#include <array>
#include <string_view>

namespace wordlists {

constexpr std::size_t ReservedWordWidth = 16;
constexpr int BuiltInWordCount = 221;

using ReservedWordEntry = std::array<char, ReservedWordWidth>;

struct ReservedWordState {
  // Entries 0..600; 1..ReservedWordCount in use, entry 0 never.
  std::array<ReservedWordEntry, 601> ReservedWordTable{};
  int ReservedWordCount = 0;
  bool WordListRejected = false;  // the last file loaded could not be used
};

extern ReservedWordState reservedWords;

// Fills entries 1..221 with the built-in words and sorts them. Callers set ReservedWordCount to
// 221 just before.
void loadBuiltInWordList();

// Loads the file named by run::settings.WordListName, one entry per line, the last entry blank;
// more than 600 entries shows "Reached max of  600 Reserved Words " and rejects the list. The
// caller sorts the table afterwards when it is not rejected.
void loadWordListFile();

// Sorts entries 1..ReservedWordCount (whole entry as key, ascending) and refreshes the lookup.
void sortReservedWords();

// TRUE when the 16-character key (upper-cased, blank-padded) equals one of the entries
// 1..ReservedWordCount, a..z folded on both sides, "?" in the key matching any character.
bool isReservedWord(std::string_view searchKey);

}  // namespace wordlists
