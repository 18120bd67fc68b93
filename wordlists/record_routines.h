// Sort and search of fixed-length records lying one after another in one block: the quicksort
// both tables are ordered with, and the linear search with "?" matching any character. Used on
// the reserved-word table (16-byte entries) and the reference table (64-byte records).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "wordlists/parallel_work.h"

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

  // Sides of at least this many positions are handed to the other threads; smaller ones are
  // sorted by the thread that made them.
  static constexpr std::int64_t SharedSide = 4096;

  // Large tables are sorted by all threads at once: each takes a side waiting to be sorted,
  // partitions it, hands the smaller part on (or sorts it, when small) and goes on with the
  // larger. The sides touch disjoint positions, so the order in which they are sorted, and the
  // thread that sorts them, change nothing.
  void sort(std::int64_t lo, std::int64_t hi) const {
    if (hi - lo < 4 * SharedSide || workThreads() == 1) {
      sortSides(lo, hi);
      return;
    }
    SharedSides sides;
    // No more sides can wait at once than fit in the table: pushing never allocates.
    sides.waiting.reserve(static_cast<std::size_t>((hi - lo + 1) / SharedSide + 1));
    sides.waiting.push_back({lo, hi});
    forEachPart(workThreads(), 1,
                [this, &sides](std::int64_t, std::int64_t, unsigned) { sortShared(sides); });
  }

  // Sorts lo..hi on this thread; recursing only into the smaller side keeps the depth below
  // log2(n) on any input.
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

 private:
  struct Side {
    std::int64_t lo, hi;
  };
  struct SharedSides {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Side> waiting;  // sides not yet taken
    int active = 0;             // threads sorting a side they took
  };

  // One thread's share of sort: sides are taken until none waits and no thread can hand on
  // another.
  void sortShared(SharedSides& sides) const {
    std::unique_lock lock(sides.mutex);
    while (true) {
      sides.changed.wait(lock, [&sides] { return !sides.waiting.empty() || sides.active == 0; });
      if (sides.waiting.empty()) return;
      Side side = sides.waiting.back();
      sides.waiting.pop_back();
      ++sides.active;
      lock.unlock();
      std::int64_t lo = side.lo, hi = side.hi;
      while (lo < hi) {
        if (hi - lo < 2 * SharedSide) {
          sortSides(lo, hi);
          break;
        }
        std::int64_t i, j;
        partition(lo, hi, i, j);
        const bool leftSmaller = j - lo < hi - i;
        const Side smaller = leftSmaller ? Side{lo, j} : Side{i, hi};
        if (leftSmaller)
          lo = i;
        else
          hi = j;
        if (smaller.hi - smaller.lo + 1 >= SharedSide) {
          std::lock_guard handOn(sides.mutex);
          sides.waiting.push_back(smaller);
          sides.changed.notify_one();
        } else if (smaller.lo < smaller.hi) {
          sortSides(smaller.lo, smaller.hi);
        }
      }
      lock.lock();
      if (--sides.active == 0 && sides.waiting.empty()) sides.changed.notify_all();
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
