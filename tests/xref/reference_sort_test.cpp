// The reference sort on keys made once must leave every record where the quicksort of the
// record routines puts it, records that compare equal without regard to case included (the
// printed letter case of a name depends on which of them comes first).
#include "xref/reference_sort.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "wordlists/record_routines.h"

namespace xref {
namespace {

using scanner::ReferenceRecord;

ReferenceRecord makeRecord(char mark, const std::string& name, const std::string& lineText,
                           char defMark = 0) {
  ReferenceRecord r{};
  r.GroupMark = mark;
  std::memset(r.Name, ' ', sizeof r.Name);
  std::memcpy(r.Name, name.data(), std::min(name.size(), sizeof r.Name));
  r.DefinitionMark = defMark != 0 ? defMark : mark;
  std::memcpy(r.LineText, lineText.data(), 5);
  return r;
}

std::string nameOf(const ReferenceRecord& r) {
  return std::string(r.Name, sizeof r.Name);
}

std::vector<std::string> names(const std::vector<ReferenceRecord>& table) {
  std::vector<std::string> result;
  for (const ReferenceRecord& r : table) {
    std::string name = nameOf(r);
    result.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
  }
  return result;
}

bool sameBytes(const std::vector<ReferenceRecord>& a, const std::vector<ReferenceRecord>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

TEST(ReferenceSortTest, EqualRecordsEndWhereTheQuicksortPutsThem) {
  // Four records equal without regard to case. Pivot 1: records 0 and 3 are exchanged, then 1
  // and 2 (the pivot follows to 2), leaving d c b a; the sides 0..1 and 2..3 are exchanged
  // again: c d a b.
  std::vector<ReferenceRecord> table = {
      makeRecord('x', "Total", "   5 "), makeRecord('x', "TOTAL", "   5 "),
      makeRecord('x', "total", "   5 "), makeRecord('x', "ToTal", "   5 ")};
  sortReferenceRecords(table.data(), 4);
  EXPECT_EQ(names(table), (std::vector<std::string>{"total", "ToTal", "Total", "TOTAL"}));
}

TEST(ReferenceSortTest, OrderFollowsMarkNameDefinitionAndLine) {
  std::vector<ReferenceRecord> table = {
      makeRecord('x', "b", "  10 "),        makeRecord(' ', "Zed", "   3 "),
      makeRecord('x', "B", "   2 "),        makeRecord('x', "A.B", "   1 "),
      makeRecord(' ', "zed", "   1 ", 'x'), makeRecord('x', "AB", "   1 "),
      makeRecord('x', "B", "0000 "),        makeRecord('x', "A", " 999 ")};
  sortReferenceRecords(table.data(), static_cast<std::int64_t>(table.size()));
  // Label group first; Zed's definition before its use; "A" before "A.B" ('.' 2Eh is above the
  // blank) before "AB"; line text " 999" below "0000" (blank below digit).
  EXPECT_EQ(names(table),
            (std::vector<std::string>{"Zed", "zed", "A", "A.B", "AB", "B", "b", "B"}));
  EXPECT_EQ(std::string(table[5].LineText, 5), "   2 ");
  EXPECT_EQ(std::string(table[6].LineText, 5), "  10 ");
  EXPECT_EQ(std::string(table[7].LineText, 5), "0000 ");
}

TEST(ReferenceSortTest, FortyCharacterNamesAreComparedToTheirLastCharacter) {
  const std::string stem(39, 'N');
  std::vector<ReferenceRecord> table = {makeRecord('x', stem + "z", "   1 "),
                                        makeRecord('x', stem + "Y", "   2 "),
                                        makeRecord('x', stem + "Z", "   3 ")};
  sortReferenceRecords(table.data(), 3);
  EXPECT_EQ(nameOf(table[0]), stem + "Y");
  EXPECT_EQ(std::string(table[1].LineText, 5), "   1 ");  // z and Z fold equal: line decides
  EXPECT_EQ(std::string(table[2].LineText, 5), "   3 ");
}

// Random tables full of names that differ only in letter case, with repeated lines and marks,
// against the record routine sorting the records themselves.
TEST(ReferenceSortTest, RandomTablesMatchTheRecordSortByteForByte) {
  std::mt19937 random(7);
  const std::vector<std::string> words = {"Total", "TOTAL", "total", "tOTAL", "A", "a", "A$",
                                          "a$",    "Rec.X", "REC.x", "?X",    "_", "z", "Z"};
  for (int round = 0; round < 40; ++round) {
    const int n = 1 + static_cast<int>(random() % 3000);
    std::vector<ReferenceRecord> table;
    for (int k = 0; k < n; ++k) {
      const char mark = random() % 3 == 0 ? ' ' : 'x';
      const char def = random() % 2 == 0 ? mark : (mark == ' ' ? 'x' : ' ');
      char line[6];
      std::snprintf(line, sizeof line, "%4d ", static_cast<int>(random() % 40));
      table.push_back(makeRecord(mark, words[random() % words.size()], line, def));
    }
    std::vector<ReferenceRecord> expected = table;
    wordlists::sortFixedRecordsNoCase(reinterpret_cast<char*>(expected.data()), n, 0,
                                      scanner::RecordSize, 0, scanner::RecordSize);
    sortReferenceRecords(table.data(), n);
    ASSERT_TRUE(sameBytes(table, expected)) << "round " << round << ", " << n << " records";
  }
}

// The second sort of a report: a sorted table whose matched uses became label records, so its
// names run in two ascending runs (the label group and the rest); also a table sorted already.
TEST(ReferenceSortTest, SortedAndMatchedTablesMatchTheRecordSortByteForByte) {
  std::mt19937 random(11);
  const std::vector<std::string> words = {"Main", "MAIN",   "main",   "Loop", "LOOP", "x",
                                          "X",    "Total%", "TOTAL%", "y$",   "Y$"};
  for (int round = 0; round < 30; ++round) {
    const int n = 2 + static_cast<int>(random() % 2000);
    std::vector<ReferenceRecord> table;
    for (int k = 0; k < n; ++k) {
      char line[6];
      std::snprintf(line, sizeof line, "%4d ", static_cast<int>(random() % 30));
      table.push_back(
          makeRecord(random() % 4 == 0 ? ' ' : 'x', words[random() % words.size()], line));
    }
    wordlists::sortFixedRecordsNoCase(reinterpret_cast<char*>(table.data()), n, 0,
                                      scanner::RecordSize, 0, scanner::RecordSize);
    if (round % 3 != 0)  // matching: some uses join the label group
      for (ReferenceRecord& r : table)
        if (r.GroupMark == 'x' && random() % 3 == 0) r.GroupMark = ' ';
    std::vector<ReferenceRecord> expected = table;
    wordlists::sortFixedRecordsNoCase(reinterpret_cast<char*>(expected.data()), n, 0,
                                      scanner::RecordSize, 0, scanner::RecordSize);
    sortReferenceRecords(table.data(), n);
    ASSERT_TRUE(sameBytes(table, expected)) << "round " << round << ", " << n << " records";
  }
}

// Tables large enough that their keys are made on threads, the names cut into ranges by their
// first two characters: names that differ only in letter case or from the third character on,
// a first character that folds (a..z) next to ones that do not ("_", "@", "[", digits), against
// the record routine sorting the records themselves. Also the same table sorted and matched
// (two ascending runs of names), and one whose line texts do not fit the packed keys.
TEST(ReferenceSortTest, LargeTablesMatchTheRecordSortByteForByte) {
  std::mt19937 random(23);
  const std::string firsts = "aAbBzZ_@[`09";
  std::vector<std::string> words;
  for (int w = 0; w < 3000; ++w) {
    std::string word(1, firsts[random() % firsts.size()]);
    const int length = 1 + static_cast<int>(random() % 12);
    for (int k = 1; k < length; ++k) word += "qQrRsS$%"[random() % 8];
    words.push_back(word);
  }
  words.push_back(std::string(40, 'M'));
  words.push_back(std::string(39, 'm') + "N");
  const int n = 200000;
  auto makeTable = [&] {
    std::vector<ReferenceRecord> table;
    for (int k = 0; k < n; ++k) {
      char line[6];
      std::snprintf(line, sizeof line, "%4d ", static_cast<int>(random() % 9000));
      table.push_back(makeRecord(random() % 5 == 0 ? ' ' : 'x', words[random() % words.size()],
                                 line, random() % 7 == 0 ? 'X' : 0));
    }
    return table;
  };
  struct Case {
    const char* name;
    bool sortedAndMatched;
    bool unpackedLine;
  };
  const Case cases[] = {{"capture order", false, false},
                        {"sorted and matched", true, false},
                        {"a line text that is not a number", false, true}};
  for (const Case& c : cases) {
    std::vector<ReferenceRecord> table = makeTable();
    if (c.sortedAndMatched) {
      wordlists::sortFixedRecordsNoCase(reinterpret_cast<char*>(table.data()), n, 0,
                                        scanner::RecordSize, 0, scanner::RecordSize);
      for (ReferenceRecord& r : table)
        if (r.GroupMark == 'x' && random() % 3 == 0) r.GroupMark = ' ';
    }
    if (c.unpackedLine) std::memcpy(table[n / 3].LineText, "  1a ", 5);
    std::vector<ReferenceRecord> expected = table;
    wordlists::sortFixedRecordsNoCase(reinterpret_cast<char*>(expected.data()), n, 0,
                                      scanner::RecordSize, 0, scanner::RecordSize);
    sortReferenceRecords(table.data(), n);
    ASSERT_TRUE(sameBytes(table, expected)) << c.name;
  }
}

TEST(ReferenceSortTest, ATableWithMarkedRecordsIsSortedOnAllItsBytes) {
  // A RepeatMark left in a record takes part in the order like every other byte.
  std::vector<ReferenceRecord> table = {makeRecord('x', "A", "   1 "),
                                        makeRecord('x', "A", "   1 ")};
  table[0].RepeatMark = 'X';
  sortReferenceRecords(table.data(), 2);
  EXPECT_EQ(table[0].RepeatMark, 0);
  EXPECT_EQ(table[1].RepeatMark, 'X');
}

// --- The report's keys ----------------------------------------------------------------------

// The records in the order of the sorted keys.
std::vector<ReferenceRecord> inKeyOrder(const std::vector<ReferenceRecord>& table,
                                        const ReferenceKeys& keys) {
  std::vector<ReferenceRecord> result;
  for (std::uint32_t k = 0; k < keys.size; ++k) result.push_back(table[keys[k].index]);
  return result;
}

TEST(ReferenceKeysTest, OnlyTablesOfTheScannersFormAreKeyed) {
  struct Case {
    const char* what;
    ReferenceRecord odd;
    bool keyed;
  };
  ReferenceRecord repeat = makeRecord('x', "A", "   1 ");
  repeat.RepeatMark = 'X';
  ReferenceRecord reservedByte = makeRecord('x', "A", "   1 ");
  reservedByte.reserved[15] = 1;
  const Case cases[] = {
      {"a definition and a use", makeRecord(' ', "Top", "  12 "), true},
      {"a line past 9999", makeRecord('x', "Top", "0000 "), true},
      {"a 40-character name", makeRecord('x', std::string(40, 'Q'), "9999 "), true},
      {"GroupMark X", makeRecord('X', "A", "   1 ", 'x'), false},
      {"DefinitionMark X", makeRecord('x', "A", "   1 ", 'X'), false},
      {"a blank name", makeRecord('x', "", "   1 "), false},
      {"a line text that is no number", makeRecord('x', "A", "  1a "), false},
      {"a RepeatMark", repeat, false},
      {"a reserved byte", reservedByte, false},
  };
  // Three records, and a table large enough for its keys to be made on threads, where the odd
  // record lies in a later part.
  for (const std::uint32_t n : {3u, 70000u}) {
    for (const Case& c : cases) {
      std::vector<ReferenceRecord> table;
      for (std::uint32_t k = 0; k < n; ++k)
        table.push_back(k % 2 ? makeRecord('x', "B" + std::to_string(k % 97), "   2 ")
                              : makeRecord(' ', "C", "   3 "));
      table[n * 2 / 3] = c.odd;
      ReferenceKeys keys;
      EXPECT_EQ(makeReferenceKeys(table.data(), n, keys), c.keyed) << c.what << ", " << n;
      EXPECT_EQ(keys.size, c.keyed ? n : 0u) << c.what << ", " << n;
    }
  }
}

TEST(ReferenceKeysTest, KeysGiveBackGroupNameRankAndLineText) {
  const std::vector<ReferenceRecord> table = {
      makeRecord('x', "beta", "   7 "), makeRecord(' ', "Alpha", "0000 "),
      makeRecord('x', "BETA", "  40 "), makeRecord('x', "alpha", "9999 "),
      makeRecord(' ', "Gamma", "1000 ", 'x')};
  ReferenceKeys keys;
  ASSERT_TRUE(makeReferenceKeys(table.data(), 5, keys));
  // Ranks in folded byte order: ALPHA 0, BETA 1, GAMMA 2.
  const std::uint64_t ranks[] = {1, 0, 1, 0, 2};
  const bool uses[] = {true, false, true, true, false};
  for (std::uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(keys[k].index, k);
    EXPECT_EQ(keyNameRank(keys[k]), ranks[k]) << k;
    EXPECT_EQ(keyIsUse(keys[k]), uses[k]) << k;
    char lineText[5];
    keyLineText(keys[k], lineText);
    EXPECT_EQ(std::string(lineText, 5), std::string(table[k].LineText, 5)) << k;
  }
  keyToLabelGroup(keys[0]);
  EXPECT_FALSE(keyIsUse(keys[0]));
  EXPECT_EQ(keyNameRank(keys[0]), 1u);
}

// Sorting the keys, also a second time after uses have joined the label group, leaves the
// records in the order the record routine gives them, ties between letter cases included.
TEST(ReferenceKeysTest, SortedKeysFollowTheRecordSortOnTies) {
  std::mt19937 random(31);
  const std::vector<std::string> words = {"Total", "TOTAL", "total", "A", "a",
                                          "Rec.X", "REC.x", "?X",    "z", "Z"};
  for (int n : {2, 37, 3000, 100000}) {
    std::vector<ReferenceRecord> table;
    for (int k = 0; k < n; ++k) {
      char line[6];
      std::snprintf(line, sizeof line, "%4d ", static_cast<int>(random() % 50));
      const char mark = random() % 4 == 0 ? ' ' : 'x';
      table.push_back(makeRecord(mark, words[random() % words.size()], line));
    }
    ReferenceKeys keys;
    ASSERT_TRUE(makeReferenceKeys(table.data(), n, keys));
    sortReferenceKeys(keys);
    std::vector<ReferenceRecord> expected = table;
    wordlists::sortFixedRecordsNoCase(reinterpret_cast<char*>(expected.data()), n, 0,
                                      scanner::RecordSize, 0, scanner::RecordSize);
    ASSERT_TRUE(sameBytes(inKeyOrder(table, keys), expected)) << n << " records";
    // Some uses join the label group, in the records and in their keys alike.
    for (std::uint32_t k = 0; k < keys.size; ++k)
      if (keyIsUse(keys[k]) && random() % 3 == 0) {
        keyToLabelGroup(keys[k]);
        table[keys[k].index].GroupMark = ' ';
        expected[k].GroupMark = ' ';
      }
    sortReferenceKeys(keys);
    wordlists::sortFixedRecordsNoCase(reinterpret_cast<char*>(expected.data()), n, 0,
                                      scanner::RecordSize, 0, scanner::RecordSize);
    ASSERT_TRUE(sameBytes(inKeyOrder(table, keys), expected)) << n << " records, second sort";
  }
}

}  // namespace
}  // namespace xref
