#include "scanner/references.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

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

}  // namespace

// The hash of a spelling: its length and its bytes, the first 16 without a loop (most names
// are no longer).
std::uint32_t NameTable::hashOf(const char* p, std::size_t n) {
  const std::uint64_t a = firstBytes(load8(p), n);
  const std::uint64_t b = firstBytes(load8(p + 8), n > 8 ? n - 8 : 0);
  std::uint64_t h =
      (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (n * 0x165667B19E3779F9ull);
  for (std::size_t at = 16; at < n; at += 8)
    h = (h ^ firstBytes(load8(p + at), n - at)) * 0xFF51AFD7ED558CCDull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::uint32_t>(h >> 32);
}

std::uint32_t NameTable::intern(std::string_view token, std::uint32_t hash) {
  const std::size_t length = std::min(token.size(), NameWidth);
  const char* const p = token.data();
  if (slots_.empty()) slots_.assign(FirstSlots, 0);
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  const std::uint32_t tag = hash & TagBits;
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint32_t taken = slots_[slot];
    if ((taken & TagBits) != tag) continue;
    const Entry& e = entries_[(taken & ~TagBits) - 1];
    if (e.hash == hash && e.length == length && std::memcmp(textOf(e).data(), p, length) == 0)
      return (taken & ~TagBits) - 1;
  }
  if (entries_.size() >= MostSpellings) throw std::bad_alloc();
  // A long spelling goes into the text first, so that a failure leaves no entry half made. Its
  // place must fit the entry's four bytes: a text past that (some 4 GB of long names) is one
  // the memory cannot hold, as for the spellings' count.
  std::uint32_t at = 0;
  if (length > InlineWidth) {
    if (longText_.size() + length + Slack > UINT32_MAX) throw std::bad_alloc();
    at = static_cast<std::uint32_t>(longText_.size());
    longText_.insert(longText_.end(), p, p + length);
    longText_.insert(longText_.end(), Slack, 0);
  }
  const auto k = static_cast<std::uint32_t>(entries_.size());
  Entry& e = entries_.emplace_back();
  if (length <= InlineWidth) {
    std::memcpy(e.text, p, length);
    std::memset(e.text + length, 0, InlineWidth - length);
  } else {
    std::memset(e.text, 0, InlineWidth);
    std::memcpy(e.text, &at, sizeof at);
  }
  e.hash = hash;
  e.length = static_cast<std::uint8_t>(length);
  e.numeric = length > 0 && p[0] >= '0' && p[0] <= '9';
  e.reserved = !e.numeric && wordlists::isReservedToken(std::string_view(p, length));
  slots_[slot] = tag | (k + 1);
  if (entries_.size() * 4 > slots_.size() * 3) grow();
  return k;
}

void NameTable::grow() {
  std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    const std::uint32_t hash = entries_[k].hash;
    std::size_t slot = hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = (hash & TagBits) | static_cast<std::uint32_t>(k + 1);
  }
  slots_.swap(slots);
}

void NameTable::clear() {
  ++round_;  // what the recent spellings hold is of the spellings cleared
  entries_.clear();
  longText_.clear();
  // A table grown large for one program is not cleared slot by slot for every later one.
  if (slots_.size() > 16 * FirstSlots) std::vector<std::uint32_t>().swap(slots_);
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
  forgetKeptWords();
  refs.keptSource = {};
}

void forgetKeptWords() {
  refs.kept = false;
  refs.keptReserved.clear();
  refs.keptLongestName = 0;
  refs.codeLines.clear();
  refs.keptLines = 0;
}

}  // namespace scanner
