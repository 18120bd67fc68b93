#include "xref/reference_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "run/settings.h"
#include "wordlists/record_routines.h"

namespace xref {

namespace {

using scanner::ReferenceRecord;

constexpr std::size_t NameWords = scanner::NameWidth / 8;  // the name as five 8-byte words
static_assert(NameWords * 8 == scanner::NameWidth);

// The order of a record in 12 bytes, compared as (high, low): the folded GroupMark, the rank of
// the folded name, the folded DefinitionMark and the five folded LineText bytes, highest first.
// Bytes 47..63 (RepeatMark and the reserved bytes) are zero in every record when the table is
// sorted, so they decide nothing; a table where they are not is sorted the long way.
struct SortKey {
  std::uint64_t high;
  std::uint32_t low;
  std::uint32_t index;  // where the record stood before the sort
};

int compare(const SortKey& a, const SortKey& b) {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  return 0;
}

std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Folds the letters a..z among eight bytes at once (see record_routines.cpp).
std::uint64_t fold8(std::uint64_t x) {
  constexpr std::uint64_t EveryByte = 0x0101010101010101ull;
  const std::uint64_t low = x & (0x7F * EveryByte);
  const std::uint64_t fromA = low + (0x80 - 'a') * EveryByte;
  const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * EveryByte;
  const std::uint64_t lower = fromA & ~pastZ & ~x & (0x80 * EveryByte);
  return x - (lower >> 2);
}

// Eight bytes as a number whose order is the byte order of the text.
std::uint64_t textOrder(std::uint64_t x) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(x);
  return x;
}

struct FoldedName {
  std::uint64_t words[NameWords];
  bool operator==(const FoldedName&) const = default;
};

FoldedName foldedName(const ReferenceRecord& r) {
  FoldedName f;
  for (std::size_t k = 0; k < NameWords; ++k) f.words[k] = fold8(load8(r.Name + 8 * k));
  return f;
}

std::uint64_t hashOf(const FoldedName& f) {
  std::uint64_t h = 0;
  for (std::uint64_t w : f.words) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return h;
}

// Byte order of two folded names.
bool nameBefore(const FoldedName& a, const FoldedName& b) {
  for (std::size_t k = 0; k < NameWords; ++k)
    if (a.words[k] != b.words[k]) return textOrder(a.words[k]) < textOrder(b.words[k]);
  return false;
}

bool tailIsZero(const ReferenceRecord& r) {
  return r.RepeatMark == 0 && load8(r.reserved) == 0 && load8(r.reserved + 8) == 0;
}

// The distinct folded names of the records, numbered in order of first appearance; each key's
// `low` receives its record's number for now.
class NameNumbers {
 public:
  explicit NameNumbers(const ReferenceRecord* first) : first_(first) { grow(1024); }

  std::uint32_t numberOf(std::uint32_t index) {
    const FoldedName name = foldedName(first_[index]);
    std::size_t slot = hashOf(name) & mask_;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask_) {
      const std::uint32_t number = slots_[slot] - 1;
      if (foldedName(first_[owners_[number]]) == name) return number;
    }
    const std::uint32_t number = static_cast<std::uint32_t>(owners_.size());
    owners_.push_back(index);
    slots_[slot] = number + 1;
    if (owners_.size() * 4 > slots_.size() * 3) grow(slots_.size() * 2);
    return number;
  }

  // rank[number] = place of that name in byte order of the folded names. Only the first eight
  // folded bytes of each name are kept at hand; the rest is folded again on a tie.
  std::vector<std::uint32_t> ranks() {
    std::vector<std::uint32_t>().swap(slots_);
    std::vector<std::uint64_t> prefix(owners_.size());
    for (std::uint32_t k = 0; k < prefix.size(); ++k)
      prefix[k] = textOrder(fold8(load8(first_[owners_[k]].Name)));
    std::vector<std::uint32_t> order(owners_.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (prefix[a] != prefix[b]) return prefix[a] < prefix[b];
      return nameBefore(foldedName(first_[owners_[a]]), foldedName(first_[owners_[b]]));
    });
    std::vector<std::uint32_t> rank(owners_.size());
    for (std::uint32_t place = 0; place < order.size(); ++place) rank[order[place]] = place;
    return rank;
  }

 private:
  void grow(std::size_t size) {
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::uint32_t number = 0; number < owners_.size(); ++number) {
      std::size_t slot = hashOf(foldedName(first_[owners_[number]])) & mask_;
      while (slots_[slot] != 0) slot = (slot + 1) & mask_;
      slots_[slot] = number + 1;
    }
  }

  const ReferenceRecord* first_;
  std::vector<std::uint32_t> slots_;   // number + 1 of a name hashed here, 0 = free
  std::vector<std::uint32_t> owners_;  // first record of each name
  std::size_t mask_ = 0;
};

unsigned fold(char c) {
  return run::foldByte(static_cast<unsigned char>(c));
}

std::vector<SortKey> makeKeys(const ReferenceRecord* first, std::uint32_t n) {
  std::vector<SortKey> keys(n);
  std::vector<std::uint32_t> rank;
  {
    NameNumbers numbers(first);
    for (std::uint32_t i = 0; i < n; ++i) keys[i].low = numbers.numberOf(i);
    rank = numbers.ranks();
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const ReferenceRecord& r = first[i];
    const char* line = r.LineText;
    SortKey& key = keys[i];
    key.high = static_cast<std::uint64_t>(fold(r.GroupMark)) << 56 |
               static_cast<std::uint64_t>(rank[key.low]) << 24 | fold(r.DefinitionMark) << 16 |
               fold(line[0]) << 8 | fold(line[1]);
    key.low = fold(line[2]) << 24 | fold(line[3]) << 16 | fold(line[4]) << 8;
    key.index = i;
  }
  return keys;
}

// Moves the records so that position k receives the record that stood at keys[k].index. The
// positions are filled in order, each by one exchange; the fields the sort no longer needs keep
// where each record stands now (`low`) and which record stands at each position (`high`).
// Successive exchanges do not wait for each other, so the records are fetched from memory
// several at a time, with prefetches a few positions ahead.
void moveRecords(ReferenceRecord* first, std::vector<SortKey>& keys) {
  const std::uint32_t n = static_cast<std::uint32_t>(keys.size());
  SortKey* k = keys.data();
  for (std::uint32_t i = 0; i < n; ++i) {
    k[i].low = i;
    k[i].high = i;
  }
  constexpr std::uint32_t Ahead = 16;
  for (std::uint32_t to = 0; to < n; ++to) {
    if (to + 2 * Ahead < n) __builtin_prefetch(&k[k[to + 2 * Ahead].index]);
    if (to + Ahead < n) __builtin_prefetch(&first[k[k[to + Ahead].index].low]);
    const std::uint32_t record = k[to].index;
    const std::uint32_t from = k[record].low;
    if (from == to) continue;
    const std::uint32_t displaced = static_cast<std::uint32_t>(k[to].high);
    std::swap(first[to], first[from]);
    k[displaced].low = from;
    k[from].high = displaced;
  }
}

}  // namespace

void sortReferenceRecords(ReferenceRecord* first, std::int64_t n) {
  if (n <= 1) return;
  // Keys hold indexes of 32 bits; a table with a non-zero tail byte takes the record sort.
  bool keyed = n <= static_cast<std::int64_t>(UINT32_MAX);
  for (std::int64_t i = 0; keyed && i < n; ++i) keyed = tailIsZero(first[i]);
  if (!keyed) {
    wordlists::sortFixedRecordsNoCase(reinterpret_cast<char*>(first), n, 0, scanner::RecordSize, 0,
                                      scanner::RecordSize);
    return;
  }
  std::vector<SortKey> keys = makeKeys(first, static_cast<std::uint32_t>(n));
  SortKey* k = keys.data();
  wordlists::quicksortPositions(
      n, [k](std::int64_t i, std::int64_t p) { return compare(k[i], k[p]); },
      [k](std::int64_t i, std::int64_t j) { std::swap(k[i], k[j]); });
  moveRecords(first, keys);
}

}  // namespace xref
