#include "scanner/references.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "state/settings.h"
#include "wordlists/reserved_words.h"

namespace scanner {

ReferenceStore refs;

namespace {

constexpr std::size_t FirstSlots = 1024;  // a power of two

std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether the spelling is a reserved word: its first 16 characters upper-cased, padded with
// blanks, looked up in the reserved-word table.
bool reservedSpelling(std::string_view spelling) {
  char key[wordlists::ReservedWordWidth];
  std::memset(key, ' ', sizeof key);
  const std::size_t n = std::min(spelling.size(), sizeof key);
  for (std::size_t i = 0; i < n; ++i)
    key[i] = static_cast<char>(state::foldByte(static_cast<unsigned char>(spelling[i])));
  return wordlists::isReservedWord(std::string_view(key, sizeof key));
}

}  // namespace

namespace {

// The first 40 characters of the token as words, the bytes past its end zero; the number of
// words that hold any.
std::size_t wordsOf(std::string_view token, std::uint64_t* word) {
  const std::size_t length = std::min(token.size(), NameWidth);
  const std::size_t words = (length + 7) / 8;
  for (std::size_t i = 0; i < words; ++i) word[i] = load8(token.data() + 8 * i);
  if (length % 8 != 0) {
    const unsigned keep = 8 * static_cast<unsigned>(length % 8);
    const std::uint64_t mask = (std::uint64_t{1} << keep) - 1;
    word[words - 1] &=
        std::endian::native == std::endian::little ? mask : ~(~std::uint64_t{0} >> keep);
  }
  return words;
}

}  // namespace

std::uint32_t NameTable::hashOf(std::string_view token) {
  std::uint64_t word[NameWidth / 8];
  const std::size_t words = wordsOf(token, word);
  std::uint64_t h = std::min(token.size(), NameWidth) * 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < words; ++i) h = (h ^ word[i]) * 0xFF51AFD7ED558CCDull;
  return static_cast<std::uint32_t>(h >> 32);
}

std::uint32_t NameTable::intern(std::string_view token, std::uint32_t hash) {
  const std::size_t length = std::min(token.size(), NameWidth);
  std::uint64_t word[Words] = {};
  const std::size_t words = wordsOf(token, word);

  if (slots_.empty()) slots_.assign(FirstSlots, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t taken = slots_[slot];
    if (taken == 0) break;
    if (taken >> 32 != hash) continue;
    const Entry& e = entries_[static_cast<std::uint32_t>(taken) - 1];
    if (e.length != length) continue;
    bool same = true;
    for (std::size_t i = 0; i < words; ++i) same &= load8(e.text + 8 * i) == word[i];
    if (same) return static_cast<std::uint32_t>(taken) - 1;
  }
  const auto k = static_cast<std::uint32_t>(entries_.size());
  Entry& e = entries_.emplace_back();
  std::memcpy(e.text, word, sizeof e.text);
  e.hash = hash;
  e.length = static_cast<std::uint8_t>(length);
  e.reserved = reservedSpelling(std::string_view(e.text, length));
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = std::uint64_t{hash} << 32 | (k + 1);
  if (entries_.size() * 2 > slots_.size()) grow();
  return k;
}

void NameTable::grow() {
  std::vector<std::uint64_t> slots(slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    std::size_t slot = entries_[k].hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = std::uint64_t{entries_[k].hash} << 32 | (k + 1);
  }
  slots_.swap(slots);
}

void NameTable::clear() {
  entries_.clear();
  // A table grown large for one program is not cleared slot by slot for every later one.
  if (slots_.size() > 16 * FirstSlots) std::vector<std::uint64_t>().swap(slots_);
  std::fill(slots_.begin(), slots_.end(), 0);
}

void startPassReferences() {
  refs.ReferenceTable.clear();
  refs.NextRefIndex = 1;
  refs.LongestNameLength = 8;
}

void resetProgramReferences() {
  startPassReferences();
  refs.names.clear();
  refs.ScanAborted = false;
  refs.ReservedWordPass = false;
  refs.keepReserved = false;
  refs.kept = false;
  refs.keptReserved.clear();
  refs.codeLines.clear();
  refs.keptLines = 0;
  refs.keptSource = {};
}

}  // namespace scanner
