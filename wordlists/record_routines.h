// Sort and search of fixed-length records lying one after another in one block: the quicksort
// both tables are ordered with, and the linear search with "?" matching any character. Used on
// the reserved-word table (16-byte entries) and the reference table (64-byte records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wordlists {

// The two scans of a partition step, on an order of positions: order(i, p) < 0 when position
// i belongs before position p (the pivot, compared where it stands), > 0 when after. `up` goes
// from i upwards while the position is before the pivot, but not past hi; `down` goes from j
// downwards while the position is after the pivot, but not below lo.
template <class Order>
struct OrderScans {
  const Order& order;
  std::int64_t up(std::int64_t i, std::int64_t hi, std::int64_t p) const {
    while (order(i, p) < 0 && i < hi) ++i;
    return i;
  }
  std::int64_t down(std::int64_t j, std::int64_t lo, std::int64_t p) const {
    while (order(j, p) > 0 && j > lo) --j;
    return j;
  }
};

// The quicksort of the record routines over positions lo..hi of any sequence, with the scans
// above (or any that stop at the same positions) and swap(i, j) exchanging two positions.
// Sorting a stand-in for the records (keys made once, with the records' indexes) with an order
// equal to theirs leaves every position, equal keys included, where sorting the records
// themselves would.
template <class Scans, class Swap>
struct PositionQuicksort {
  const Scans& scans;
  const Swap& swap;

  // One partition pass of lo..hi (lo < hi); leaves the two unsorted sides lo..j and i..hi.
  // Scans that can make the exchanges of the pass in blocks while the two scans are far apart
  // (farExchanges) make them first, leaving i, j and p as the steps below would.
  void partition(std::int64_t lo, std::int64_t hi, std::int64_t& i, std::int64_t& j) const {
    i = lo;
    j = hi;
    std::int64_t p = (lo + hi) / 2;
    if constexpr (requires { scans.farExchanges(i, j, p, swap); })
      scans.farExchanges(i, j, p, swap);
    do {
      i = scans.up(i, hi, p);
      j = scans.down(j, lo, p);
      if (i < j) {
        if (i == p) {
          p = j;
        } else if (j == p) {
          p = i;
        }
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
  }

  void sort(std::int64_t lo, std::int64_t hi) const { sortSides(lo, hi); }

  // Sorts lo..hi; recursing only into the smaller side keeps the depth below log2(n) on any
  // input.
  void sortSides(std::int64_t lo, std::int64_t hi) const {
    while (lo < hi) {
      std::int64_t i, j;
      partition(lo, hi, i, j);
      if (j - lo < hi - i) {
        if (lo < j) sortSides(lo, j);
        lo = i;
      } else {
        if (i < hi) sortSides(i, hi);
        hi = j;
      }
    }
  }
};

// Sorts positions 0..n-1 with PositionQuicksort and the scans of `order`; n <= 1 does nothing.
template <class Order, class Swap>
void quicksortPositions(std::int64_t n, const Order& order, const Swap& swap) {
  if (n <= 1) return;
  const OrderScans<Order> scans{order};
  PositionQuicksort<OrderScans<Order>, Swap>{scans, swap}.sort(0, n - 1);
}

// The same with scans of the caller's own that stop where OrderScans would.
template <class Scans, class Swap>
void quicksortPositionsWithScans(std::int64_t n, const Scans& scans, const Swap& swap) {
  if (n <= 1) return;
  PositionQuicksort<Scans, Swap>{scans, swap}.sort(0, n - 1);
}

// Sorts n records of recordLength bytes starting at `first` on the key of keyLength bytes at
// keyOffset, compared as unsigned bytes; direction 0 ascending, anything else descending.
// n <= 1 does nothing. Not stable: equal keys end where this quicksort puts them.
void sortFixedRecords(char* first, std::int64_t n, int direction, std::size_t recordLength,
                      std::size_t keyOffset, std::size_t keyLength);
// The same with a..z folded to A..Z on both sides.
void sortFixedRecordsNoCase(char* first, std::int64_t n, int direction, std::size_t recordLength,
                            std::size_t keyOffset, std::size_t keyLength);

// Position (0 for the first record) of the first of n records whose field (fieldWidth bytes at
// fieldOffset) matches the key, or -1. A key shorter than the field is tried ending at each
// position of the field from the right; "?" in the key matches any byte; a key longer than the
// field never matches. direction and relation are 0 (forward, equality) in this program.
std::int64_t findInRecords(const char* first, std::int64_t n, std::string_view key, int direction,
                           int relation, std::size_t recordLength, std::size_t fieldOffset,
                           std::size_t fieldWidth);
// The same with a..z folded to A..Z in key and field.
std::int64_t findInRecordsNoCase(const char* first, std::int64_t n, std::string_view key,
                                 int direction, int relation, std::size_t recordLength,
                                 std::size_t fieldOffset, std::size_t fieldWidth);

}  // namespace wordlists
