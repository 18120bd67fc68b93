#include "xref/reference_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "state/settings.h"
#include "wordlists/parallel_work.h"
#include "wordlists/record_routines.h"

namespace xref {

namespace {

using scanner::ReferenceRecord;

constexpr std::size_t NameWords = scanner::NameWidth / 8;  // the name as five 8-byte words
static_assert(NameWords * 8 == scanner::NameWidth);

// A key orders its record by the folded GroupMark, the rank of the folded name, the folded
// DefinitionMark and the five folded LineText bytes, highest first. Bytes 47..63 (RepeatMark
// and the reserved bytes) are zero in every record when the table is sorted, so they decide
// nothing; a table where they are not is sorted the long way.

// Work on the records or keys of a table is shared among threads in parts of at least this
// many records.
constexpr std::int64_t ThreadedRecords = 32768;

// Room for the keys of n records, left uninitialised until they are made: their pages are
// first touched by the threads that make them, not all by one thread beforehand.
ReferenceKeys keysFor(std::uint32_t n) {
  ReferenceKeys keys;
  keys.keys.reset(new SortKey[n]);
  keys.size = n;
  return keys;
}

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

std::uint64_t fold8(std::uint64_t x) {
  return state::foldEightBytes(x);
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
  std::uint64_t h = f.words[0];
  for (std::size_t k = 1; k < NameWords; ++k)
    h = (h ^ (h >> 31)) * 0x9E3779B97F4A7C15ull ^ f.words[k];
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h * 0xC4CEB9FE1A85EC53ull;
}

// Byte order of two folded names.
bool nameBefore(const FoldedName& a, const FoldedName& b) {
  for (std::size_t k = 0; k < NameWords; ++k)
    if (a.words[k] != b.words[k]) return textOrder(a.words[k]) < textOrder(b.words[k]);
  return false;
}

// Byte order of the folded names of two records: < 0, 0 or > 0. Words equal as they stand
// need no folding.
int compareNames(const ReferenceRecord& a, const ReferenceRecord& b) {
  for (std::size_t k = 0; k < scanner::NameWidth; k += 8) {
    std::uint64_t x = load8(a.Name + k), y = load8(b.Name + k);
    if (x == y) continue;
    x = fold8(x);
    y = fold8(y);
    if (x != y) return textOrder(x) < textOrder(y) ? -1 : 1;
  }
  return 0;
}

bool tailIsZero(const ReferenceRecord& r) {
  return r.RepeatMark == 0 && load8(r.reserved) == 0 && load8(r.reserved + 8) == 0;
}

// The distinct folded names of the records, numbered in order of first appearance. The folded
// names are kept at hand for the lookups, up to 5 bytes per record and 5 MB more; names found
// after that are compared with their first record.
class NameNumbers {
 public:
  NameNumbers(const ReferenceRecord* first, std::uint32_t n)
      : first_(first), cachedLimit_(n / 8 + 131072) {
    // Room for a first few thousand names; the tables grow with the names found. (Room for the
    // most they could need, taken by every thread at once, costs more in fresh pages than the
    // growing does.)
    cached_.reserve(std::min<std::size_t>({cachedLimit_, n, FirstNames}));
    owners_.reserve(std::min<std::size_t>(n, FirstNames));
    grow(1024);
  }

  std::uint32_t numberOf(std::uint32_t index) {
    // A name written the same way as a recent record's takes that record's number; names
    // recur close together, and the recent records are still in the cache.
    const char* raw = first_[index].Name;
    std::uint64_t rawHash = load8(raw);
    for (std::size_t k = 8; k < scanner::NameWidth; k += 8)
      rawHash = (rawHash ^ (rawHash >> 29)) * 0x9E3779B97F4A7C15ull + load8(raw + k);
    Recent& recent = recent_[(rawHash * 0xD6E8FEB86659FD93ull) >> (64 - RecentBits)];
    if (recent.number != 0 && std::memcmp(first_[recent.index].Name, raw, scanner::NameWidth) == 0)
      return recent.number - 1;
    const std::uint32_t number = lookUp(index);
    recent = {index, number + 1};
    return number;
  }

 private:
  std::uint32_t lookUp(std::uint32_t index) {
    const FoldedName name = foldedName(first_[index]);
    const std::uint64_t hash = hashOf(name);
    std::size_t slot = hash >> shift_;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask_) {
      const std::uint32_t number = slots_[slot] - 1;
      if (nameOf(number) == name) return number;
    }
    const std::uint32_t number = static_cast<std::uint32_t>(owners_.size());
    owners_.push_back(index);
    if (cached_.size() < cachedLimit_) cached_.push_back(name);
    slots_[slot] = number + 1;
    if (owners_.size() * 4 > slots_.size() * 3) grow(slots_.size() * 2);
    return number;
  }

 public:
  // Distinct names numbered so far, and the folded name of each.
  std::uint32_t size() const { return static_cast<std::uint32_t>(owners_.size()); }
  FoldedName name(std::uint32_t number) const { return nameOf(number); }

  // rank[number] = place of that name in byte order of the folded names.
  std::vector<std::uint32_t> ranks() {
    std::vector<std::uint32_t>().swap(slots_);
    std::vector<std::uint64_t> prefix(owners_.size());
    for (std::uint32_t k = 0; k < prefix.size(); ++k) prefix[k] = textOrder(nameOf(k).words[0]);
    std::vector<std::uint32_t> order(owners_.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (prefix[a] != prefix[b]) return prefix[a] < prefix[b];
      return nameBefore(nameOf(a), nameOf(b));
    });
    std::vector<std::uint32_t> rank(owners_.size());
    for (std::uint32_t place = 0; place < order.size(); ++place) rank[order[place]] = place;
    return rank;
  }

 private:
  FoldedName nameOf(std::uint32_t number) const {
    return number < cached_.size() ? cached_[number] : foldedName(first_[owners_[number]]);
  }

  void grow(std::size_t size) {
    slots_.assign(size, 0);
    mask_ = size - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    for (std::uint32_t number = 0; number < owners_.size(); ++number) {
      std::size_t slot = hashOf(nameOf(number)) >> shift_;
      while (slots_[slot] != 0) slot = (slot + 1) & mask_;
      slots_[slot] = number + 1;
    }
  }

  static constexpr std::size_t FirstNames = 2048;
  static constexpr unsigned RecentBits = 12;
  struct Recent {
    std::uint32_t index;   // a record lately numbered
    std::uint32_t number;  // its number + 1, 0 = none yet
  };

  const ReferenceRecord* first_;
  std::vector<Recent> recent_ = std::vector<Recent>(std::size_t{1} << RecentBits, Recent{0, 0});
  std::size_t cachedLimit_;            // folded names kept at hand: 40 bytes each
  std::vector<FoldedName> cached_;     // folded name of each number below cachedLimit_
  std::vector<std::uint32_t> slots_;   // number + 1 of a name hashed here, 0 = free
  std::vector<std::uint32_t> owners_;  // first record of each name
  std::size_t mask_ = 0;
  unsigned shift_ = 0;  // the slot is the hash's top bits
};

unsigned fold(char c) {
  return state::foldByte(static_cast<unsigned char>(c));
}

// The marks folded are " " or "X" and the line texts four blanks or digits and a blank in
// every record the scanner makes; then the whole order fits in `high` alone: the GroupMark bit,
// 48 bits of name rank, the DefinitionMark bit and the four line characters in base 11 (blank
// 0, digits 1 to 10), which keeps their byte order.
bool packedKey(const ReferenceRecord& r, std::uint64_t rank, std::uint64_t& key) {
  auto mark = [](char c, std::uint64_t& bit) {
    const unsigned f = fold(c);
    bit = f == 'X';
    return f == ' ' || f == 'X';
  };
  auto digit = [](char c, std::uint64_t& value) {
    value = c == ' ' ? 0 : static_cast<std::uint64_t>(c - '0' + 1);
    return c == ' ' || (c >= '0' && c <= '9');
  };
  std::uint64_t group, definition, d0, d1, d2, d3;
  const char* line = r.LineText;
  if (!mark(r.GroupMark, group) || !mark(r.DefinitionMark, definition) || line[4] != ' ' ||
      rank >= (std::uint64_t{1} << 48) || !digit(line[0], d0) || !digit(line[1], d1) ||
      !digit(line[2], d2) || !digit(line[3], d3))
    return false;
  key = group << 63 | rank << 15 | definition << 14 | (((d0 * 11 + d1) * 11 + d2) * 11 + d3);
  return true;
}

// The keys of the n records; `packed` tells whether every key fits in `high` (low then 0).
// Where the folded names stop ascending for the second time, or n when they form at most two
// ascending runs: the table after a sort and the matching, which only moves uses of labels
// into the label group, has its label group and the rest each in name order.
std::uint32_t secondRunStart(const ReferenceRecord* first, std::uint32_t n, std::uint32_t& start) {
  start = n;
  for (std::uint32_t i = 1; i < n; ++i) {
    if (compareNames(first[i], first[i - 1]) >= 0) continue;
    if (start != n) return i;
    start = i;
  }
  return n;
}

// The rank of each record's folded name, by merging the two ascending runs [0, start) and
// [start, n); each key's `low` receives it.
void rankTwoRuns(const ReferenceRecord* first, std::uint32_t n, std::uint32_t start,
                 ReferenceKeys& keys) {
  std::uint32_t i = 0, j = start, rank = 0;
  const ReferenceRecord* last = nullptr;
  while (i < start || j < n) {
    const bool fromFirst = j == n || (i < start && compareNames(first[j], first[i]) >= 0);
    const std::uint32_t index = fromFirst ? i++ : j++;
    if (last != nullptr && compareNames(first[index], *last) != 0) ++rank;
    last = &first[index];
    keys[index].low = rank;
  }
}

// The key of a record that packedKey refuses, in `high` and `low`.
void unpackedKey(const ReferenceRecord& r, std::uint32_t rank, SortKey& key) {
  const char* line = r.LineText;
  key.high = static_cast<std::uint64_t>(fold(r.GroupMark)) << 56 |
             static_cast<std::uint64_t>(rank) << 24 | fold(r.DefinitionMark) << 16 |
             fold(line[0]) << 8 | fold(line[1]);
  key.low = fold(line[2]) << 24 | fold(line[3]) << 16 | fold(line[4]) << 8;
}

// Tables from this size on have their keys made on several threads.
constexpr std::uint32_t ThreadedKeys = 65536;
constexpr std::int64_t RecordsPerThread = 16384;

// Each record's rank into its key's `high`, for makeKeys on threads, by ranges of names. The
// names are cut into ranges, one per thread, at folded names drawn from the sorted sample of
// the records, so that the ranges hold about equal numbers of records; each range's distinct
// names are numbered and ranked on a thread of its own, and a name's rank in the whole table is
// its rank in its range plus the distinct names of the ranges before it. The other steps go
// through the table in parts, one thread each: telling each record's range, listing the
// records of each range (in the keys' `low`, which is free until the end), fetching each
// record's rank. No memory beyond the keys is needed for the records.
void rankByRanges(const ReferenceRecord* first, std::uint32_t n,
                  const std::vector<FoldedName>& sample, ReferenceKeys& keys) {
  const unsigned ranges = wordlists::workThreads();
  // Range r holds the names from bounds[r - 1] (range 0: from the first) up to bounds[r]
  // exclusive: a name's range is the number of bounds not above it.
  std::vector<FoldedName> bounds;
  for (unsigned r = 1; r < ranges; ++r) bounds.push_back(sample[sample.size() * r / ranges]);
  auto rangeOf = [&bounds](const ReferenceRecord& r) {
    const FoldedName name = foldedName(r);
    return static_cast<unsigned>(std::upper_bound(bounds.begin(), bounds.end(), name, nameBefore) -
                                 bounds.begin());
  };
  const unsigned parts = wordlists::partsFor(n, RecordsPerThread);
  // count[part * ranges + range]: records of the part in the range; then where they are listed.
  std::vector<std::uint32_t> count(static_cast<std::size_t>(parts) * ranges, 0);
  wordlists::forEachPart(n, RecordsPerThread, [&](std::int64_t b, std::int64_t e, unsigned part) {
    std::uint32_t* c = &count[static_cast<std::size_t>(part) * ranges];
    for (std::int64_t i = b; i < e; ++i) {
      const unsigned range = rangeOf(first[i]);
      keys[i].index = range;
      ++c[range];
    }
  });
  std::vector<std::uint32_t> rangeStart(ranges + 1);
  std::uint32_t at = 0;
  for (unsigned range = 0; range < ranges; ++range) {
    rangeStart[range] = at;
    for (unsigned part = 0; part < parts; ++part) {
      std::uint32_t& c = count[static_cast<std::size_t>(part) * ranges + range];
      const std::uint32_t records = c;
      c = at;
      at += records;
    }
  }
  rangeStart[ranges] = at;
  // keys[k].low lists the records of each range, from rangeStart[range] on, then holds the
  // rank of each listed record's name within its range.
  wordlists::forEachPart(n, RecordsPerThread, [&](std::int64_t b, std::int64_t e, unsigned part) {
    std::vector<std::uint32_t> next(&count[static_cast<std::size_t>(part) * ranges],
                                    &count[static_cast<std::size_t>(part + 1) * ranges]);
    for (std::int64_t i = b; i < e; ++i)
      keys[next[keys[i].index]++].low = static_cast<std::uint32_t>(i);
  });
  std::vector<std::uint32_t> distinct(ranges + 1, 0);
  wordlists::forEachPart(ranges, 1, [&](std::int64_t b, std::int64_t e, unsigned) {
    for (std::int64_t range = b; range < e; ++range) {
      const std::uint32_t from = rangeStart[range], to = rangeStart[range + 1];
      if (from == to) continue;
      NameNumbers numbers(first, to - from);
      // The range's records lie anywhere in the table: each is fetched a few records ahead.
      constexpr std::uint32_t Ahead = 16;
      for (std::uint32_t k = from; k < to; ++k) {
        if (k + Ahead < to) __builtin_prefetch(first[keys[k + Ahead].low].Name);
        keys[k].low = numbers.numberOf(keys[k].low);
      }
      const std::vector<std::uint32_t> rank = numbers.ranks();
      for (std::uint32_t k = from; k < to; ++k) keys[k].low = rank[keys[k].low];
      distinct[range] = static_cast<std::uint32_t>(rank.size());
    }
  });
  // distinct[range] becomes the distinct names of the ranges before it.
  std::uint32_t names = 0;
  for (unsigned range = 0; range <= ranges; ++range) names += std::exchange(distinct[range], names);
  // Each record's rank in the whole table, into its `high`.
  wordlists::forEachPart(n, RecordsPerThread, [&](std::int64_t b, std::int64_t e, unsigned part) {
    std::vector<std::uint32_t> next(&count[static_cast<std::size_t>(part) * ranges],
                                    &count[static_cast<std::size_t>(part + 1) * ranges]);
    for (std::int64_t i = b; i < e; ++i) {
      const unsigned range = keys[i].index;
      keys[i].high = distinct[range] + keys[next[range]++].low;
    }
  });
}

// Each record's rank into its key's `high` when the table holds few distinct names (the
// reserved words, say), which ranges of names would share out unevenly: each part of the table
// numbers its own names, and the parts' names are then ranked together.
void rankByParts(const ReferenceRecord* first, std::uint32_t n, ReferenceKeys& keys) {
  const unsigned parts = wordlists::partsFor(n, RecordsPerThread);
  std::vector<std::unique_ptr<NameNumbers>> numbers(parts);
  wordlists::forEachPart(n, RecordsPerThread, [&](std::int64_t b, std::int64_t e, unsigned part) {
    numbers[part] = std::make_unique<NameNumbers>(first, static_cast<std::uint32_t>(e - b));
    for (std::int64_t i = b; i < e; ++i)
      keys[i].low = numbers[part]->numberOf(static_cast<std::uint32_t>(i));
  });
  // Every part's names in byte order, then the rank of each part's numbers.
  struct PartName {
    FoldedName name;
    unsigned part;
    std::uint32_t number;
  };
  std::vector<PartName> all;
  std::vector<std::vector<std::uint32_t>> rankOf(parts);
  for (unsigned part = 0; part < parts; ++part) {
    rankOf[part].resize(numbers[part]->size());
    for (std::uint32_t k = 0; k < numbers[part]->size(); ++k)
      all.push_back({numbers[part]->name(k), part, k});
  }
  std::sort(all.begin(), all.end(),
            [](const PartName& a, const PartName& b) { return nameBefore(a.name, b.name); });
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k > 0 && !(all[k].name == all[k - 1].name)) ++rank;
    rankOf[all[k].part][all[k].number] = rank;
  }
  wordlists::forEachPart(n, RecordsPerThread, [&](std::int64_t b, std::int64_t e, unsigned part) {
    for (std::int64_t i = b; i < e; ++i) keys[i].high = rankOf[part][keys[i].low];
  });
}

// Distinct names in a sample of the table up to which the parts' names are ranked together.
constexpr std::size_t FewNames = 512;

// makeKeys on threads: the ranks by ranges of names, or by parts of the table when a sample of
// the records shows few distinct names; then the keys packed in parts.
ReferenceKeys makeKeysOnThreads(const ReferenceRecord* first, std::uint32_t n, bool& packed) {
  ReferenceKeys keys = keysFor(n);
  // About 1024 names drawn from the table: plenty to cut it into a range per thread, and their
  // sort, made before any thread can start, costs a quarter of that of 4096.
  std::vector<FoldedName> sample;
  const std::uint32_t step = std::max<std::uint32_t>(1, n / 1024);
  for (std::uint32_t i = 0; i < n; i += step) sample.push_back(foldedName(first[i]));
  std::sort(sample.begin(), sample.end(), nameBefore);
  std::size_t sampled = sample.empty() ? 0 : 1;
  for (std::size_t k = 1; k < sample.size(); ++k) sampled += !(sample[k] == sample[k - 1]);
  if (sampled <= FewNames)
    rankByParts(first, n, keys);
  else
    rankByRanges(first, n, sample, keys);
  const unsigned parts = wordlists::partsFor(n, RecordsPerThread);
  // The packed keys; a record whose key does not pack keeps its rank in `high`, with `low` 1.
  std::vector<char> partPacked(parts, 1);
  wordlists::forEachPart(n, RecordsPerThread, [&](std::int64_t b, std::int64_t e, unsigned part) {
    for (std::int64_t i = b; i < e; ++i) {
      SortKey& key = keys[i];
      key.index = static_cast<std::uint32_t>(i);
      const bool fits = packedKey(first[i], key.high, key.high);
      key.low = fits ? 0 : 1;
      if (!fits) partPacked[part] = 0;
    }
  });
  packed = std::find(partPacked.begin(), partPacked.end(), 0) == partPacked.end();
  if (!packed) {
    wordlists::forEachPart(n, RecordsPerThread, [&](std::int64_t b, std::int64_t e, unsigned) {
      for (std::int64_t i = b; i < e; ++i) {
        SortKey& key = keys[i];
        const std::uint64_t rank = key.low != 0 ? key.high : key.high >> 15 & ((1ull << 48) - 1);
        unpackedKey(first[i], static_cast<std::uint32_t>(rank), key);
      }
    });
  }
  return keys;
}

ReferenceKeys makeKeys(const ReferenceRecord* first, std::uint32_t n, bool& packed) {
  if (n >= ThreadedKeys && wordlists::workThreads() > 1) return makeKeysOnThreads(first, n, packed);
  ReferenceKeys keys = keysFor(n);
  std::vector<std::uint32_t> rank;
  std::uint32_t start;
  if (secondRunStart(first, n, start) == n) {
    rankTwoRuns(first, n, start, keys);  // `low` is the rank itself; `rank` stays empty
  } else {
    NameNumbers numbers(first, n);
    for (std::uint32_t i = 0; i < n; ++i) keys[i].low = numbers.numberOf(i);
    rank = numbers.ranks();
  }
  auto rankOf = [&rank](std::uint32_t number) { return rank.empty() ? number : rank[number]; };
  packed = true;
  for (std::uint32_t i = 0; packed && i < n; ++i) {
    packed = packedKey(first[i], rankOf(keys[i].low), keys[i].high);
    keys[i].index = i;
  }
  if (packed) {
    for (std::uint32_t i = 0; i < n; ++i) keys[i].low = 0;
    return keys;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    unpackedKey(first[i], rankOf(keys[i].low), keys[i]);
    keys[i].index = i;
  }
  return keys;
}

// The partition scans on packed keys: the keys are tested four at a time without a branch
// each, and the scan stops at the first that ends it, as a scan of one key at a time would.
struct PackedScans {
  const SortKey* k;
  std::int64_t up(std::int64_t i, std::int64_t hi, std::int64_t p) const {
    const std::uint64_t pivot = k[p].high;
    for (; i + 4 <= hi; i += 4) {
      const unsigned below = unsigned{k[i].high < pivot} | unsigned{k[i + 1].high < pivot} << 1 |
                             unsigned{k[i + 2].high < pivot} << 2 |
                             unsigned{k[i + 3].high < pivot} << 3;
      if (below != 15) return i + std::countr_one(below);
    }
    while (i < hi && k[i].high < pivot) ++i;
    return i;
  }
  std::int64_t down(std::int64_t j, std::int64_t lo, std::int64_t p) const {
    const std::uint64_t pivot = k[p].high;
    for (; j - 4 >= lo; j -= 4) {
      const unsigned above = unsigned{k[j].high > pivot} | unsigned{k[j - 1].high > pivot} << 1 |
                             unsigned{k[j - 2].high > pivot} << 2 |
                             unsigned{k[j - 3].high > pivot} << 3;
      if (above != 15) return j - std::countr_one(above);
    }
    while (j > lo && k[j].high > pivot) --j;
    return j;
  }

  // The exchanges of a partition pass while at least two blocks lie between the scans. The
  // pass exchanges the m-th key from the left that is not below the pivot with the m-th key
  // from the right that is not above it; these are listed a block at a time without a branch
  // per key, and exchanged in pairs in the same order. Keys not yet reached by either scan are
  // as they were, so the lists are those the scans would find. On return i and j stand after
  // the last exchange as the pass leaves them, and p where the pivot went.
  template <class Swap>
  void farExchanges(std::int64_t& i, std::int64_t& j, std::int64_t& p, const Swap& swap) const {
    constexpr int Block = 128;
    const std::uint64_t pivot = k[p].high;
    std::uint8_t left[Block], right[Block];
    int leftCount = 0, rightCount = 0, leftNext = 0, rightNext = 0;
    std::int64_t leftBlock = 0, rightBlock = 0;  // first position of the listed blocks
    std::int64_t nextLeft = i, nextRight = j;    // the blocks not yet listed lie between
    while (true) {
      if (leftCount == 0 || rightCount == 0) {
        if (nextRight - nextLeft + 1 < 2 * Block) return;
        if (leftCount == 0) {
          leftBlock = nextLeft;
          leftNext = 0;
          for (int t = 0; t < Block; ++t) {
            left[leftCount] = static_cast<std::uint8_t>(t);
            leftCount += k[leftBlock + t].high >= pivot;
          }
          nextLeft += Block;
        }
        if (rightCount == 0) {
          rightBlock = nextRight;
          rightNext = 0;
          for (int t = 0; t < Block; ++t) {
            right[rightCount] = static_cast<std::uint8_t>(t);
            rightCount += k[rightBlock - t].high <= pivot;
          }
          nextRight -= Block;
        }
      }
      const int pairs = std::min(leftCount, rightCount);
      for (int m = 0; m < pairs; ++m) {
        const std::int64_t a = leftBlock + left[leftNext + m];
        const std::int64_t b = rightBlock - right[rightNext + m];
        if (a == p)
          p = b;
        else if (b == p)
          p = a;
        swap(a, b);
        i = a + 1;
        j = b - 1;
      }
      leftCount -= pairs;
      rightCount -= pairs;
      leftNext += pairs;
      rightNext += pairs;
    }
  }
};

// Moves the records so that position k receives the record that stood at keys[k].index. The
// positions are filled in order, each by one exchange, with two small tables: where each record
// stands now and which record stands at each position (the keys are given up first).
// Successive exchanges do not wait for each other, so the records are fetched from memory
// several at a time, with prefetches a few positions ahead.
void moveRecords(ReferenceRecord* first, ReferenceKeys& keys) {
  const std::uint32_t n = keys.size;
  std::unique_ptr<std::uint32_t[]> order(new std::uint32_t[n]);
  wordlists::forEachPart(n, ThreadedRecords, [&](std::int64_t b, std::int64_t e, unsigned) {
    for (std::int64_t i = b; i < e; ++i) order[i] = keys[i].index;
  });
  keys.keys.reset();
  std::unique_ptr<std::uint32_t[]> where(new std::uint32_t[n]), at(new std::uint32_t[n]);
  wordlists::forEachPart(n, ThreadedRecords, [&](std::int64_t b, std::int64_t e, unsigned) {
    for (std::int64_t i = b; i < e; ++i) where[i] = at[i] = static_cast<std::uint32_t>(i);
  });
  constexpr std::uint32_t Ahead = 16;
  for (std::uint32_t to = 0; to < n; ++to) {
    if (to + 2 * Ahead < n) __builtin_prefetch(&where[order[to + 2 * Ahead]]);
    if (to + Ahead < n) __builtin_prefetch(&first[where[order[to + Ahead]]]);
    const std::uint32_t from = where[order[to]];
    if (from == to) continue;
    const std::uint32_t displaced = at[to];
    std::swap(first[to], first[from]);
    where[displaced] = from;
    at[from] = displaced;
  }
}

// Whether every record of [0, n) keeps RepeatMark and the reserved bytes zero, the records
// being tested in parts on threads; with `plain`, also whether each has the scanner's marks and
// a name that is not blank.
bool tailsAreZero(const ReferenceRecord* first, std::int64_t n, bool plain) {
  constexpr std::uint64_t Blanks = 0x2020202020202020ull;
  auto fits = [plain](const ReferenceRecord& r) {
    if (!tailIsZero(r)) return false;
    if (!plain) return true;
    if (r.GroupMark != ' ' && r.GroupMark != 'x') return false;
    if (r.DefinitionMark != ' ' && r.DefinitionMark != 'x') return false;
    for (std::size_t k = 0; k < scanner::NameWidth; k += 8)
      if (load8(r.Name + k) != Blanks) return true;
    return false;
  };
  std::vector<char> partFits(wordlists::partsFor(n, ThreadedRecords), 1);
  wordlists::forEachPart(n, ThreadedRecords, [&](std::int64_t b, std::int64_t e, unsigned part) {
    for (std::int64_t i = b; i < e; ++i)
      if (!fits(first[i])) {
        partFits[part] = 0;
        return;
      }
  });
  return std::find(partFits.begin(), partFits.end(), 0) == partFits.end();
}

void quicksortKeys(SortKey* k, std::int64_t n, bool packed) {
  auto swap = [k](std::int64_t i, std::int64_t j) { std::swap(k[i], k[j]); };
  if (packed) {
    wordlists::quicksortPositionsWithScans(n, PackedScans{k}, swap);
  } else {
    wordlists::quicksortPositions(
        n, [k](std::int64_t i, std::int64_t p) { return compare(k[i], k[p]); }, swap);
  }
}

}  // namespace

void sortReferenceRecords(ReferenceRecord* first, std::int64_t n) {
  if (n <= 1) return;
  // Keys hold indexes of 32 bits; a table with a non-zero tail byte takes the record sort.
  if (n > static_cast<std::int64_t>(UINT32_MAX) || !tailsAreZero(first, n, false)) {
    wordlists::sortFixedRecordsNoCase(reinterpret_cast<char*>(first), n, 0, scanner::RecordSize, 0,
                                      scanner::RecordSize);
    return;
  }
  bool packed = false;
  ReferenceKeys keys = makeKeys(first, static_cast<std::uint32_t>(n), packed);
  quicksortKeys(keys.keys.get(), n, packed);
  moveRecords(first, keys);
}

bool makeReferenceKeys(const ReferenceRecord* first, std::int64_t n, ReferenceKeys& keys) {
  keys = ReferenceKeys{};
  if (n < 1 || n > static_cast<std::int64_t>(UINT32_MAX) || !tailsAreZero(first, n, true))
    return false;
  bool packed = false;
  ReferenceKeys made = makeKeys(first, static_cast<std::uint32_t>(n), packed);
  if (!packed) return false;
  keys = std::move(made);
  return true;
}

void sortReferenceKeys(ReferenceKeys& keys) {
  if (keys.size > 1) quicksortKeys(keys.keys.get(), keys.size, true);
}

void keyLineText(const SortKey& key, char* lineText) {
  // The four characters in base 11, blank 0 and the digits 1 to 10, the last one lowest: all
  // 11^4 of them worked out once.
  static const std::vector<std::array<char, 4>> texts = [] {
    std::vector<std::array<char, 4>> all(11 * 11 * 11 * 11);
    for (std::uint32_t value = 0; value < all.size(); ++value) {
      std::uint32_t v = value;
      for (int k = 3; k >= 0; --k) {
        const std::uint32_t d = v % 11;
        v /= 11;
        all[value][static_cast<std::size_t>(k)] = d == 0 ? ' ' : static_cast<char>('0' + d - 1);
      }
    }
    return all;
  }();
  const std::uint32_t value = static_cast<std::uint32_t>(key.high & 0x3FFF);
  std::memcpy(lineText, value < texts.size() ? texts[value].data() : "????", 4);
  lineText[4] = ' ';
}

}  // namespace xref
