#include "wordlists/record_routines.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using wordlists::findInRecords;
using wordlists::findInRecordsNoCase;
using wordlists::sortFixedRecords;
using wordlists::sortFixedRecordsNoCase;

unsigned char foldRef(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

// Byte by byte as unsigned values, optionally with a..z folded.
int byteCompare(const char* a, const char* b, std::size_t length, bool fold) {
  for (std::size_t k = 0; k < length; ++k) {
    unsigned char ca = static_cast<unsigned char>(a[k]), cb = static_cast<unsigned char>(b[k]);
    if (fold) ca = foldRef(ca), cb = foldRef(cb);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// The quicksort step by step as the program defines it, with plain recursion into both sides:
// the placement of equal keys the real sort must reproduce. Records the deepest recursion.
struct LiteralQuicksort {
  char* first;
  std::size_t recordLength;
  std::function<int(const char*, const char*)> compare;  // key order of two records
  bool descending = false;
  int depth = 0;
  int maxDepth = 0;

  char* record(std::int64_t i) { return first + i * recordLength; }
  int order(std::int64_t a, std::int64_t b) {
    const int c = compare(record(a), record(b));
    return descending ? -c : c;
  }

  void sort(std::int64_t lo, std::int64_t hi) {
    maxDepth = std::max(maxDepth, ++depth);
    steps(lo, hi);
    --depth;
  }

  void steps(std::int64_t lo, std::int64_t hi) {
    if (lo == hi) return;  // 1
    std::int64_t i = lo, j = hi, p = (lo + hi) / 2;
    for (;;) {
      while (order(i, p) < 0 && i < hi) ++i;  // 2
      while (order(j, p) > 0 && j > lo) --j;  // 3
      if (i < j) {                            // 4
        if (i == p)
          p = j;
        else if (j == p)
          p = i;
        std::swap_ranges(record(i), record(i) + recordLength, record(j));
        ++i;
        --j;
      } else if (i == j) {
        ++i;
        --j;
      } else {
        break;
      }
      if (!(i <= j)) break;  // 5
    }
    if (lo < j) sort(lo, j);  // 6
    if (i < hi) sort(i, hi);
  }
};

void literalSort(std::vector<char>& block, std::int64_t n, bool descending,
                 std::size_t recordLength, std::size_t keyOffset, std::size_t keyLength,
                 bool fold) {
  if (n <= 1) return;
  LiteralQuicksort q{block.data(), recordLength,
                     [=](const char* a, const char* b) {
                       return byteCompare(a + keyOffset, b + keyOffset, keyLength, fold);
                     },
                     descending};
  q.sort(0, n - 1);
}

// Record layouts: key position and length within the record. The bytes outside the key carry
// the record's serial number, so that a record moved to another place than the reference
// puts it shows.
struct Layout {
  std::size_t recordLength, keyOffset, keyLength;
};
constexpr Layout Layouts[] = {
    {8, 4, 1},   {14, 0, 7},  {12, 4, 8},  {13, 0, 9},
    {20, 4, 16}, {16, 0, 16}, {29, 6, 23}, {68, 4, 64},
};

// Byte sets the keys are drawn from: few values (many equal keys, equal only when folded), the
// bytes that a careless fold would confuse with letters, and every byte.
const std::vector<std::string> Alphabets = {
    "aA", "aAbB", std::string("aA{[@`zZ \x7f\x80\xc1\xe1\xfa\xff", 16),
    "",  // every byte 0..255
};

enum class Pattern { Random, Ascending, Descending, AllEqual, OrganPipe, Sawtooth };
constexpr Pattern Patterns[] = {Pattern::Random,   Pattern::Ascending, Pattern::Descending,
                                Pattern::AllEqual, Pattern::OrganPipe, Pattern::Sawtooth};

std::vector<char> makeRecords(std::int64_t n, const Layout& layout, const std::string& alphabet,
                              Pattern pattern, std::mt19937& rng) {
  std::vector<char> block(n * layout.recordLength);
  auto pick = [&](std::uint32_t v) {
    return alphabet.empty() ? static_cast<char>(v & 0xFF) : alphabet[v % alphabet.size()];
  };
  for (std::int64_t r = 0; r < n; ++r) {
    char* rec = block.data() + r * layout.recordLength;
    for (std::size_t k = 0; k < layout.recordLength; ++k)
      rec[k] = static_cast<char>((r >> (8 * (k % 4))) & 0xFF);  // the serial number
    std::uint32_t level = 0;
    switch (pattern) {
      case Pattern::Random:
        level = rng();
        break;
      case Pattern::Ascending:
        level = static_cast<std::uint32_t>(r);
        break;
      case Pattern::Descending:
        level = static_cast<std::uint32_t>(n - r);
        break;
      case Pattern::AllEqual:
        level = 0;
        break;
      case Pattern::OrganPipe:
        level = static_cast<std::uint32_t>(std::min(r, n - 1 - r));
        break;
      case Pattern::Sawtooth:
        level = static_cast<std::uint32_t>(r % 7);
        break;
    }
    for (std::size_t k = 0; k < layout.keyLength; ++k) {
      // Patterned keys run through the alphabet in its order from the last key byte; random
      // keys take a random byte at every position.
      const std::uint32_t v = pattern == Pattern::Random ? rng() : level;
      std::uint32_t digit = v;
      if (pattern != Pattern::Random) {
        const std::size_t base = alphabet.empty() ? 256 : alphabet.size();
        for (std::size_t d = layout.keyLength - 1 - k; d > 0 && digit > 0; --d) digit /= base;
      }
      rec[layout.keyOffset + k] = pick(digit);
    }
  }
  return block;
}

std::string caseName(std::int64_t n, const Layout& l, std::size_t alphabet, int pattern,
                     bool descending, bool fold) {
  return "n=" + std::to_string(n) + " record=" + std::to_string(l.recordLength) + " key@" +
         std::to_string(l.keyOffset) + "+" + std::to_string(l.keyLength) + " alphabet#" +
         std::to_string(alphabet) + " pattern#" + std::to_string(pattern) +
         (descending ? " descending" : " ascending") + (fold ? " no-case" : " case");
}

void sortUnderTest(std::vector<char>& block, std::int64_t n, bool descending, const Layout& l,
                   bool fold) {
  (fold ? sortFixedRecordsNoCase : sortFixedRecords)(block.data(), n, descending ? 1 : 0,
                                                     l.recordLength, l.keyOffset, l.keyLength);
}

std::vector<std::string> recordsOf(const std::vector<char>& block, std::size_t recordLength) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at < block.size(); at += recordLength)
    records.emplace_back(block.data() + at, recordLength);
  return records;
}

TEST(SortFixedRecords, OrdersKeysLikeAPlainSortAndMovesWholeRecords) {
  std::mt19937 rng(20240611);
  for (bool fold : {false, true}) {
    for (bool descending : {false, true}) {
      for (const Layout& l : Layouts) {
        for (std::size_t a = 0; a < Alphabets.size(); ++a) {
          const std::int64_t n = 300;
          std::vector<char> block = makeRecords(n, l, Alphabets[a], Pattern::Random, rng);
          std::vector<std::string> expected = recordsOf(block, l.recordLength);
          std::stable_sort(
              expected.begin(), expected.end(), [&](const std::string& x, const std::string& y) {
                const int c =
                    byteCompare(x.data() + l.keyOffset, y.data() + l.keyOffset, l.keyLength, fold);
                return descending ? c > 0 : c < 0;
              });
          sortUnderTest(block, n, descending, l, fold);
          const std::vector<std::string> got = recordsOf(block, l.recordLength);
          const std::string name = caseName(n, l, a, 0, descending, fold);
          for (std::int64_t r = 0; r < n; ++r)
            ASSERT_EQ(byteCompare(got[r].data() + l.keyOffset, expected[r].data() + l.keyOffset,
                                  l.keyLength, fold),
                      0)
                << name << ": key of record " << r;
          std::vector<std::string> gotSet = got, expectedSet = expected;
          std::sort(gotSet.begin(), gotSet.end());
          std::sort(expectedSet.begin(), expectedSet.end());
          ASSERT_EQ(gotSet, expectedSet) << name << ": records were not moved whole";
        }
      }
    }
  }
}

TEST(SortFixedRecords, PlacesEqualKeysExactlyAsTheRecursiveAlgorithm) {
  std::mt19937 rng(7);
  std::vector<std::int64_t> sizes;
  for (std::int64_t n = 0; n <= 24; ++n) sizes.push_back(n);
  for (std::int64_t n : {63, 257, 1000}) sizes.push_back(n);
  for (bool fold : {false, true}) {
    for (bool descending : {false, true}) {
      for (const Layout& l : Layouts) {
        for (std::size_t a = 0; a < Alphabets.size(); ++a) {
          for (int p = 0; p < static_cast<int>(std::size(Patterns)); ++p) {
            for (std::int64_t n : sizes) {
              std::vector<char> block = makeRecords(n, l, Alphabets[a], Patterns[p], rng);
              std::vector<char> expected = block;
              literalSort(expected, n, descending, l.recordLength, l.keyOffset, l.keyLength, fold);
              sortUnderTest(block, n, descending, l, fold);
              ASSERT_TRUE(block == expected) << caseName(n, l, a, p, descending, fold);
            }
          }
        }
      }
    }
  }
}

// Tables of 400,000 records, among them patterns that take a careless quicksort deep (organ
// pipe, sawtooth): the placement of equal keys is still that of the plain recursion.
TEST(SortFixedRecords, LargeTablesPlaceEqualKeysAsTheRecursiveAlgorithm) {
  std::mt19937 rng(13);
  const Layout layout{12, 4, 3};
  struct Case {
    const char* name;
    std::size_t alphabet;
    Pattern pattern;
    bool fold;
  };
  const Case cases[] = {
      {"random, two letters in two cases, folded", 1, Pattern::Random, true},
      {"random, two letters in two cases, exact", 1, Pattern::Random, false},
      {"random, every byte, folded", 3, Pattern::Random, true},
      {"organ pipe, traps for a careless fold", 2, Pattern::OrganPipe, true},
      {"sawtooth, one letter in two cases", 0, Pattern::Sawtooth, true},
  };
  const std::int64_t n = 400000;
  for (const Case& c : cases) {
    std::vector<char> block = makeRecords(n, layout, Alphabets[c.alphabet], c.pattern, rng);
    std::vector<char> expected = block;
    literalSort(expected, n, false, layout.recordLength, layout.keyOffset, layout.keyLength,
                c.fold);
    sortUnderTest(block, n, false, layout, c.fold);
    ASSERT_TRUE(block == expected) << c.name;
  }
}

TEST(SortFixedRecords, NothingHappensForOneRecordOrFewer) {
  for (std::int64_t n : {1, 0, -1, -5}) {
    std::string block = "ba";
    sortFixedRecords(block.data(), n, 0, 1, 0, 1);
    EXPECT_EQ(block, "ba") << "n=" << n;
  }
}

// Runs work on a thread with a stack of `bytes`.
void runOnStack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto trampoline = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&work)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Keys that drive the quicksort into its worst case: an adversary answers the comparisons of
// the literal algorithm, fixing the value of a record only when it has to and always as the
// smallest one still free, so that every pivot turns out small (McIlroy's "killer adversary").
// Returns the keys by starting position and the recursion depth the plain algorithm reached.
std::vector<std::uint32_t> worstCaseKeys(std::int64_t n, int& depth) {
  const std::uint32_t gas = static_cast<std::uint32_t>(n);
  std::vector<std::uint32_t> value(n, gas);
  std::uint32_t nextSolid = 0;
  std::int64_t candidate = 0;
  std::vector<char> block(n * 4);
  for (std::int64_t r = 0; r < n; ++r) {
    const std::uint32_t id = static_cast<std::uint32_t>(r);
    std::memcpy(block.data() + r * 4, &id, 4);
  }
  auto idOf = [](const char* rec) {
    std::uint32_t id;
    std::memcpy(&id, rec, 4);
    return static_cast<std::int64_t>(id);
  };
  LiteralQuicksort q{block.data(), 4, [&](const char* a, const char* b) {
                       const std::int64_t x = idOf(a), y = idOf(b);
                       if (value[x] == gas && value[y] == gas)
                         value[x == candidate ? x : y] = nextSolid++;
                       if (value[x] == gas)
                         candidate = x;
                       else if (value[y] == gas)
                         candidate = y;
                       return value[x] < value[y] ? -1 : value[x] > value[y] ? 1 : 0;
                     }};
  q.sort(0, n - 1);
  depth = q.maxDepth;
  return value;
}

TEST(SortFixedRecords, WorstCaseInputSortsOnASmallStack) {
  const std::int64_t n = 16000;
  int plainDepth = 0;
  std::vector<std::uint32_t> keys;
  // The plain recursion needs a large stack of its own.
  runOnStack(256 * 1024 * 1024, [&] { keys = worstCaseKeys(n, plainDepth); });
  // The input really is deep for plain recursion: thousands of nested calls.
  ASSERT_GT(plainDepth, n / 4);

  std::vector<char> block(n * 8);
  for (std::int64_t r = 0; r < n; ++r) {
    const std::uint32_t big = __builtin_bswap32(keys[r]);  // byte order = numeric order
    std::memcpy(block.data() + r * 8, &big, 4);
    const std::uint32_t serial = static_cast<std::uint32_t>(r);
    std::memcpy(block.data() + r * 8 + 4, &serial, 4);
  }
  std::vector<char> expected = block;
  runOnStack(256 * 1024 * 1024, [&] { literalSort(expected, n, false, 8, 0, 4, true); });

  // 128 KB: far too little for thousands of frames, plenty for a depth of log2(n).
  runOnStack(128 * 1024, [&] { sortFixedRecordsNoCase(block.data(), n, 0, 8, 0, 4); });
  EXPECT_TRUE(block == expected);
}

// Records of the field between fixed neighbour bytes ("ZZ" before it, "EEE" after it), so that
// a key laid partly outside the field would find them.
struct FindCase {
  const char* name;
  std::vector<std::string> fields;  // all of one width
  std::string key;
  bool noCase;
  std::int64_t expected;
  std::int64_t count = -1;  // records searched; -1: all
};

const FindCase FindCases[] = {
    {"equal field", {"ABCD"}, "ABCD", false, 0},
    {"first match wins", {"WXYZ", "ABCD", "ABCD"}, "ABCD", false, 1},
    {"no match", {"ABCD", "ABCE"}, "ABCF", false, -1},
    {"shorter key at the right end", {"WXYZ", "ABCD"}, "CD", false, 1},
    {"shorter key in the middle", {"ABCD"}, "BC", false, 0},
    {"shorter key at the left end", {"ABCD"}, "AB", false, 0},
    {"shorter key never past the right end", {"ABCD"}, "DE", false, -1},
    {"shorter key never past the left end", {"ABCD"}, "ZA", false, -1},
    {"longer key never matches", {"ABCD"}, "ABCDE", false, -1},
    {"longer key never matches, wildcards", {"ABCD"}, "?????", false, -1},
    {"? in the key matches any byte", {"AXCD"}, "A?CD", false, 0},
    {"? in a shorter key, inside the field", {"ABCD"}, "?B", false, 0},
    {"? in a shorter key, never left of the field", {"ABCD"}, "?A", false, -1},
    {"? in a shorter key, never right of the field", {"ABCD"}, "D?", false, -1},
    {"? in the field is just a byte", {"A?CD"}, "ABCD", false, -1},
    {"case counts", {"abcd"}, "ABCD", false, -1},
    {"case folded", {"abcd"}, "ABCD", true, 0},
    {"case folded, shorter key", {"xxprint?"}, "PRINT", true, 0},
    {"case folded, long field", {"print           "}, "PRINT           ", true, 0},
    {"no fold just below a", {"@"}, "`", true, -1},
    {"no fold just above z", {"["}, "{", true, -1},
    {"bytes from 80h never fold", {"\xc1\xc9\xda"}, "\xe1\xe9\xfa", true, -1},
    {"no records", {}, "ABCD", false, -1},
    {"only the first n records", {"WXYZ", "ABCD"}, "ABCD", false, -1, 1},
};

TEST(FindInRecords, MatchesAsTheCasesSay) {
  for (const FindCase& c : FindCases) {
    const std::size_t width = c.fields.empty() ? 4 : c.fields[0].size();
    std::string block;
    for (const std::string& f : c.fields) block += "ZZ" + f + "EEE";
    const std::int64_t n = c.count >= 0 ? c.count : static_cast<std::int64_t>(c.fields.size());
    const auto find = c.noCase ? findInRecordsNoCase : findInRecords;
    EXPECT_EQ(find(block.data(), n, c.key, 0, 0, width + 5, 2, width), c.expected) << c.name;
  }
}

// The search written out: every placement of the key, from the right end leftwards.
std::int64_t literalFind(const std::string& block, std::int64_t n, const std::string& key,
                         std::size_t recordLength, std::size_t offset, std::size_t width,
                         bool fold) {
  for (std::int64_t r = 0; r < n; ++r) {
    const char* field = block.data() + r * recordLength + offset;
    for (std::int64_t end = static_cast<std::int64_t>(width);
         end >= static_cast<std::int64_t>(key.size()); --end) {
      const char* at = field + end - key.size();
      bool all = true;
      for (std::size_t k = 0; k < key.size() && all; ++k)
        all = key[k] == '?' || byteCompare(&key[k], at + k, 1, fold) == 0;
      if (all) return r;
    }
  }
  return -1;
}

TEST(FindInRecords, AgreesWithEveryPlacementTriedByHand) {
  std::mt19937 rng(99);
  const std::string alphabet("aAbB?{[\xe1\xc1", 9);
  auto text = [&](std::size_t length) {
    std::string s;
    for (std::size_t k = 0; k < length; ++k) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 4000; ++round) {
    const std::size_t width = 1 + rng() % 20;
    const std::size_t recordLength = width + 3;
    const std::int64_t n = rng() % 6;
    const std::string block = text(n * recordLength);
    const std::string key = text(rng() % (width + 2));
    for (bool fold : {false, true}) {
      const auto find = fold ? findInRecordsNoCase : findInRecords;
      ASSERT_EQ(find(block.data(), n, key, 0, 0, recordLength, 1, width),
                literalFind(block, n, key, recordLength, 1, width, fold))
          << "round " << round << (fold ? " no-case" : " case");
    }
  }
}

}  // namespace
