#include "wordlists/reserved_words.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/screen.h"
#include "output/dos_errors.h"
#include "output/text_file.h"
#include "state/settings.h"
#include "wordlists/builtin_words.h"
#include "wordlists/record_routines.h"

namespace wordlists {

ReservedWordState reservedWords;

namespace {

constexpr int LastEntry = state::Settings::MaxReservedWords;  // index of the table's last entry
static_assert(sizeof(ReservedWordState::ReservedWordTable) == (LastEntry + 1) * ReservedWordWidth,
              "the entries must lie one after another for the record routines");
static_assert(LastEntry < ReservedWordLookup::SlotCount / 3);

// The open error of a file that does not exist: such a list reads as an empty file.
constexpr int FileNotFound = 53;

// Entries 1..n are in use; n kept inside the table whatever the count says.
int entriesInUse() {
  return std::clamp(reservedWords.ReservedWordCount, 0, LastEntry);
}

char* firstEntry() {
  return reservedWords.ReservedWordTable[1].data();
}

// The text cut or blank-padded to 16 characters, as entry `index`.
void storeEntry(int index, std::string_view text) {
  ReservedWordEntry& entry = reservedWords.ReservedWordTable[index];
  const std::size_t n = std::min(text.size(), ReservedWordWidth);
  std::memcpy(entry.data(), text.data(), n);
  std::fill(entry.begin() + n, entry.end(), ' ');
}

// An entry or key of 16 bytes, folded, as two words.
struct FoldedText {
  std::uint64_t a, b;
  bool operator==(const FoldedText&) const = default;
};

FoldedText folded(const char* text) {
  std::uint64_t a, b;
  std::memcpy(&a, text, 8);
  std::memcpy(&b, text + 8, 8);
  return {state::foldEightBytes(a), state::foldEightBytes(b)};
}

std::size_t slotOf(const FoldedText& f) {
  std::uint64_t h = f.a * 0x9E3779B97F4A7C15ull + f.b;
  h ^= h >> 31;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h) & (ReservedWordLookup::SlotCount - 1);
}

std::size_t nextSlot(std::size_t slot) {
  return (slot + 1) & (ReservedWordLookup::SlotCount - 1);
}

// True when an entry whose folded text is f stands in the index; `slot` is left at the free
// slot that ends the probe otherwise.
bool indexed(const FoldedText& f, std::size_t& slot) {
  const ReservedWordLookup& lookup = reservedWords.lookup;
  for (slot = slotOf(f); lookup.slots[slot] != 0; slot = nextSlot(slot)) {
    const int index = lookup.slots[slot];
    if (folded(reservedWords.ReservedWordTable[index].data()) == f) return true;
  }
  return false;
}

void reportTableFull() {
  console::setMessageLine("Reached max of " + state::numberText(state::Settings::MaxReservedWords) +
                          " Reserved Words ");
  console::showMessage();
}

}  // namespace

void refreshReservedWordLookup() {
  ReservedWordLookup& lookup = reservedWords.lookup;
  lookup.slots.fill(0);
  for (auto& bits : lookup.mayStart) bits.fill(0);
  const int count = entriesInUse();
  for (int index = 1; index <= count; ++index) {
    const ReservedWordEntry& entry = reservedWords.ReservedWordTable[index];
    std::size_t slot;
    // Equal entries (blank lines, the same word twice) are indexed once.
    if (!indexed(folded(entry.data()), slot))
      lookup.slots[slot] = static_cast<std::uint16_t>(index);
    // A blank-free token matches only an entry of its characters and then blanks.
    std::size_t length = ReservedWordWidth;
    while (length > 0 && entry[length - 1] == ' ') --length;
    if (length == 0) continue;
    const unsigned char first = state::foldByte(static_cast<unsigned char>(entry[0]));
    lookup.mayStart[length][first / 64] |= std::uint64_t{1} << (first % 64);
  }
  lookup.indexedCount = count;
}

void sortReservedWords() {
  sortFixedRecords(firstEntry(), entriesInUse(), 0, ReservedWordWidth, 0, ReservedWordWidth);
  refreshReservedWordLookup();
}

void loadBuiltInWordList() {
  reservedWords.ReservedWordCount = BuiltInWordCount;
  for (int k = 0; k < BuiltInWordCount; ++k) storeEntry(k + 1, BuiltInWords[k]);
  sortReservedWords();
}

void loadWordListFile() {
  ReservedWordState& s = reservedWords;
  const std::string& name = state::settings.WordListName;
  s.ReservedWordCount = 1;
  s.WordListRejected = false;
  // Only a call that opens the file leaves an open error to look at.
  bool opening = !output::reader.open && !name.empty();
  bool atEnd = false;
  for (;;) {
    // The empty text that comes with the end is stored too: the list's last entry is blank.
    storeEntry(s.ReservedWordCount, output::readTextLine(name, atEnd));
    if (opening) {
      opening = false;
      const int error = output::reader.openErrorNumber;
      if (error != 0 && error != FileNotFound) {
        output::showDosError(error);  // the file exists but cannot be opened
        s.WordListRejected = true;
        break;
      }
    }
    if (atEnd) break;
    if (s.ReservedWordCount == LastEntry) {  // the next line would be entry 601
      reportTableFull();
      s.WordListRejected = true;
      break;
    }
    ++s.ReservedWordCount;
  }
  bool closed;
  output::readTextLine("", closed);
  refreshReservedWordLookup();
}

namespace {

// TRUE when one of the 16 bytes is "?", tested a word at a time.
bool holdsQuestionMark(const char* text) {
  constexpr std::uint64_t EveryByte = 0x0101010101010101ull;
  for (int half = 0; half < 2; ++half) {
    std::uint64_t x;
    std::memcpy(&x, text + 8 * half, 8);
    x ^= '?' * EveryByte;  // a "?" becomes a zero byte
    if (((x - EveryByte) & ~x & (0x80 * EveryByte)) != 0) return true;
  }
  return false;
}

}  // namespace

bool isReservedToken(std::string_view token) {
  const std::size_t n = std::min(token.size(), ReservedWordWidth);
  if (n == 0) return false;
  const ReservedWordLookup& lookup = reservedWords.lookup;
  if (lookup.indexedCount == entriesInUse() && std::memchr(token.data(), '?', n) == nullptr) {
    const unsigned char first = state::foldByte(static_cast<unsigned char>(token[0]));
    if ((lookup.mayStart[n][first / 64] >> (first % 64) & 1) == 0) return false;
  }
  char key[ReservedWordWidth];
  std::memset(key, ' ', sizeof key);
  for (std::size_t i = 0; i < n; ++i)
    key[i] = static_cast<char>(state::foldByte(static_cast<unsigned char>(token[i])));
  return isReservedWord(std::string_view(key, sizeof key));
}

bool isReservedWord(std::string_view searchKey) {
  const int count = entriesInUse();
  // Keys of another width and keys holding "?" take the search itself: a "?" in the key
  // matches any byte, which a hash of the text cannot answer.
  if (searchKey.size() != ReservedWordWidth || holdsQuestionMark(searchKey.data()))
    return findInRecordsNoCase(firstEntry(), count, searchKey, 0, 0, ReservedWordWidth, 0,
                               ReservedWordWidth) >= 0;
  if (reservedWords.lookup.indexedCount != count) refreshReservedWordLookup();
  std::size_t slot;
  return indexed(folded(searchKey.data()), slot);
}

}  // namespace wordlists
