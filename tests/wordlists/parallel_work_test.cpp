// Work shared among threads within one operation: every position is done exactly once, by the
// part the bounds give, and a failure on any thread reaches the caller after all threads end.
#include "wordlists/parallel_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using wordlists::forEachPart;
using wordlists::partsFor;
using wordlists::workThreads;

TEST(ForEachPartTest, EveryPositionIsDoneOnceByItsPart) {
  struct Case {
    std::int64_t n, minPart;
  };
  // Fewer positions than one part; exactly one part; a part per thread with a remainder; a
  // minimum part of 0 taken as 1.
  const Case cases[] = {{0, 10}, {5, 10}, {10, 10}, {1000003, 1000}, {37, 0}};
  for (const Case& c : cases) {
    const std::string name = "n=" + std::to_string(c.n) + " minPart=" + std::to_string(c.minPart);
    const unsigned parts = partsFor(c.n, c.minPart);
    ASSERT_GE(parts, 1u) << name;
    ASSERT_LE(parts, workThreads()) << name;
    std::vector<int> done(static_cast<std::size_t>(c.n), 0);
    std::vector<std::int64_t> begins(parts, -1), ends(parts, -1);
    const unsigned used =
        forEachPart(c.n, c.minPart, [&](std::int64_t b, std::int64_t e, unsigned part) {
          begins[part] = b;
          ends[part] = e;
          for (std::int64_t i = b; i < e; ++i) ++done[static_cast<std::size_t>(i)];
        });
    EXPECT_EQ(used, parts) << name;
    for (std::int64_t i = 0; i < c.n; ++i) ASSERT_EQ(done[i], 1) << name << " position " << i;
    for (unsigned p = 0; p < parts; ++p) {
      EXPECT_EQ(begins[p], c.n * p / parts) << name << " part " << p;
      EXPECT_EQ(ends[p], c.n * (p + 1) / parts) << name << " part " << p;
      if (parts > 1) {
        EXPECT_GE(ends[p] - begins[p], std::max<std::int64_t>(c.minPart, 1)) << name;
      }
    }
  }
}

TEST(ForEachPartTest, AFailureInAnyPartReachesTheCallerAfterEveryPartEnded) {
  const std::int64_t n = 64 * 1000;
  const unsigned parts = partsFor(n, 1000);
  for (unsigned failing : {0u, parts - 1}) {
    std::atomic<int> ended{0};
    EXPECT_THROW(forEachPart(n, 1000,
                             [&](std::int64_t, std::int64_t, unsigned part) {
                               ++ended;
                               if (part == failing) throw std::runtime_error("part failed");
                             }),
                 std::runtime_error)
        << "failing part " << failing;
    EXPECT_EQ(ended.load(), static_cast<int>(parts)) << "failing part " << failing;
  }
}

// The kept threads serve one call at a time: a part that shares out work of its own, while
// they are busy, gets threads of its own, and every position of both levels is done once; calls
// one after another reuse the threads.
TEST(ForEachPartTest, APartMayShareItsOwnWorkAgain) {
  const std::int64_t outer = 8 * 1000, inner = 4 * 1000;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::atomic<int>> done(static_cast<std::size_t>(outer / 1000 * (inner / 1000)));
    forEachPart(outer, 1000, [&](std::int64_t b, std::int64_t e, unsigned) {
      for (std::int64_t i = b; i < e; i += 1000)
        forEachPart(inner, 1000, [&](std::int64_t ib, std::int64_t ie, unsigned) {
          for (std::int64_t j = ib; j < ie; j += 1000)
            ++done[static_cast<std::size_t>(i / 1000 * (inner / 1000) + j / 1000)];
        });
    });
    for (std::size_t k = 0; k < done.size(); ++k)
      ASSERT_EQ(done[k].load(), 1) << "round " << round << ", position " << k;
  }
}

}  // namespace
