#include "wordlists/record_routines.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "state/settings.h"

namespace wordlists {

namespace {

// a..z to A..Z, every other byte as it is.
constexpr std::array<unsigned char, 256> FoldTable = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - 32 : c);
  return table;
}();

std::uint64_t load8(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store8(void* p, std::uint64_t v) {
  std::memcpy(p, &v, sizeof v);
}

std::uint64_t fold8(std::uint64_t x) {
  return state::foldEightBytes(x);
}

// Eight bytes as a number whose order is the byte order of the text.
std::uint64_t textOrder(std::uint64_t x) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(x);
  return x;
}

// Byte-wise comparison of two keys as unsigned values (folded when Fold): < 0, 0 or > 0. Eight
// bytes are taken at a time; equal raw bytes need no folding.
template <bool Fold>
int compareKeys(const unsigned char* a, const unsigned char* b, std::size_t length) {
  std::size_t k = 0;
  for (; k + 8 <= length; k += 8) {
    std::uint64_t x = load8(a + k), y = load8(b + k);
    if (x == y) continue;
    if constexpr (Fold) {
      x = fold8(x);
      y = fold8(y);
      if (x == y) continue;
    }
    return textOrder(x) < textOrder(y) ? -1 : 1;
  }
  for (; k < length; ++k) {
    unsigned ca = a[k], cb = b[k];
    if constexpr (Fold) {
      ca = FoldTable[ca];
      cb = FoldTable[cb];
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

void swapRecords(char* a, char* b, std::size_t length) {
  std::size_t k = 0;
  for (; k + 8 <= length; k += 8) {
    const std::uint64_t x = load8(a + k);
    store8(a + k, load8(b + k));
    store8(b + k, x);
  }
  for (; k < length; ++k) std::swap(a[k], b[k]);
}

// The quicksort of lo..hi (lo < hi): the pivot is the record in the middle, compared where it
// stands (its index follows it when it is exchanged); each pass leaves the sides lo..j and
// i..hi, and the smaller side is sorted first so the depth stays below log2(n).
template <class Order, class Swap>
void quicksort(std::int64_t lo, std::int64_t hi, const Order& order, const Swap& swap) {
  while (lo < hi) {
    std::int64_t i = lo, j = hi, p = (lo + hi) / 2;
    do {
      while (order(i, p) < 0 && i < hi) ++i;
      while (order(j, p) > 0 && j > lo) --j;
      if (i < j) {
        if (i == p)
          p = j;
        else if (j == p)
          p = i;
        swap(i, j);
        ++i;
        --j;
      } else if (i == j) {
        ++i;
        --j;
      } else {
        break;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j) quicksort(lo, j, order, swap);
      lo = i;
    } else {
      if (i < hi) quicksort(i, hi, order, swap);
      hi = j;
    }
  }
}

template <bool Fold>
void sortRecords(char* first, std::int64_t n, int direction, std::size_t recordLength,
                 std::size_t keyOffset, std::size_t keyLength) {
  const bool descending = direction != 0;
  auto record = [&](std::int64_t i) { return first + static_cast<std::size_t>(i) * recordLength; };
  // < 0 when record i belongs before record p in the sort direction, > 0 when after.
  auto order = [&](std::int64_t i, std::int64_t p) {
    const int c =
        compareKeys<Fold>(reinterpret_cast<const unsigned char*>(record(i) + keyOffset),
                          reinterpret_cast<const unsigned char*>(record(p) + keyOffset), keyLength);
    return descending ? -c : c;
  };
  auto swap = [&](std::int64_t i, std::int64_t j) {
    swapRecords(record(i), record(j), recordLength);
  };
  // Keys already in strict order (the built-in list) have only the one order: no sort needed.
  std::int64_t inOrder = 1;
  while (inOrder < n && order(inOrder - 1, inOrder) < 0) ++inOrder;
  if (inOrder < n) quicksort(0, n - 1, order, swap);
}

// The key laid over the field bytes from `field` on agrees with them.
template <bool Fold>
bool matchesAt(const unsigned char* field, std::string_view key, bool wildcard) {
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
  if (!wildcard) return compareKeys<Fold>(field, keyBytes, key.size()) == 0;
  for (std::size_t k = 0; k < key.size(); ++k) {
    if (keyBytes[k] == '?') continue;
    if (Fold ? FoldTable[keyBytes[k]] != FoldTable[field[k]] : keyBytes[k] != field[k])
      return false;
  }
  return true;
}

template <bool Fold>
std::int64_t findRecord(const char* first, std::int64_t n, std::string_view key,
                        std::size_t recordLength, std::size_t fieldOffset, std::size_t fieldWidth) {
  if (n <= 0 || key.size() > fieldWidth) return -1;
  const bool wildcard = key.find('?') != std::string_view::npos;
  const std::size_t lastStart = fieldWidth - key.size();
  for (std::int64_t r = 0; r < n; ++r) {
    const auto* field = reinterpret_cast<const unsigned char*>(
        first + static_cast<std::size_t>(r) * recordLength + fieldOffset);
    // Placements from the right end of the field leftwards.
    for (std::size_t start = lastStart + 1; start-- > 0;)
      if (matchesAt<Fold>(field + start, key, wildcard)) return r;
  }
  return -1;
}

}  // namespace

void sortFixedRecords(char* first, std::int64_t n, int direction, std::size_t recordLength,
                      std::size_t keyOffset, std::size_t keyLength) {
  sortRecords<false>(first, n, direction, recordLength, keyOffset, keyLength);
}

void sortFixedRecordsNoCase(char* first, std::int64_t n, int direction, std::size_t recordLength,
                            std::size_t keyOffset, std::size_t keyLength) {
  sortRecords<true>(first, n, direction, recordLength, keyOffset, keyLength);
}

// Only forward search for equality is ever asked for; other direction and relation values
// search the same way.
std::int64_t findInRecords(const char* first, std::int64_t n, std::string_view key, int, int,
                           std::size_t recordLength, std::size_t fieldOffset,
                           std::size_t fieldWidth) {
  return findRecord<false>(first, n, key, recordLength, fieldOffset, fieldWidth);
}

std::int64_t findInRecordsNoCase(const char* first, std::int64_t n, std::string_view key, int, int,
                                 std::size_t recordLength, std::size_t fieldOffset,
                                 std::size_t fieldWidth) {
  return findRecord<true>(first, n, key, recordLength, fieldOffset, fieldWidth);
}

}  // namespace wordlists
