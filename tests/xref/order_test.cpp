// The order of a cross-reference on random tables, against the rules carried out on records:
// sort the 64-byte records with a..z folded, move every use whose name equals a definition's
// (a "?" in the use matching any character) into the label group, sort again, and cut the
// result into groups of one folded name, the first use always opening a group of its own in
// the user-label report. Records equal in every folded byte keep the order they were captured
// in (the rules leave it open).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scanner/references.h"
#include "state/settings.h"
#include "xref/cross_reference.h"

namespace xref {
namespace {

struct Record {
  char groupMark;
  std::string name;  // the 40-character field
  char definitionMark;
  std::uint32_t line;
  std::string spelling;  // as written
};

std::string field(const std::string& name) {
  std::string f = name.substr(0, scanner::NameWidth);
  f.resize(scanner::NameWidth, ' ');
  return f;
}

std::string folded(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(state::foldByte(static_cast<unsigned char>(c)));
  return out;
}

// The records' order: group mark, folded name, definition mark, line number.
bool before(const Record& a, const Record& b) {
  if (a.groupMark != b.groupMark) return a.groupMark < b.groupMark;
  const std::string fa = folded(a.name), fb = folded(b.name);
  if (fa != fb) {
    return std::lexicographical_compare(
        fa.begin(), fa.end(), fb.begin(), fb.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  }
  if (a.definitionMark != b.definitionMark) return a.definitionMark < b.definitionMark;
  return a.line < b.line;
}

bool namesLabel(const std::string& use, const std::string& label) {
  for (std::size_t k = 0; k < scanner::NameWidth; ++k)
    if (use[k] != '?' && use[k] != label[k]) return false;
  return true;
}

struct Expected {
  std::vector<Record> records;
  std::vector<Group> groups;
  std::uint32_t labelGroups = 0;
};

Expected byTheRules(std::vector<Record> records, bool reservedWords) {
  std::stable_sort(records.begin(), records.end(), before);
  if (!reservedWords) {
    std::vector<std::string> labels;
    for (const Record& r : records)
      if (r.groupMark == ' ') labels.push_back(r.name);
    for (Record& r : records) {
      if (r.groupMark != 'x') continue;
      for (const std::string& label : labels)
        if (namesLabel(r.name, label)) r.groupMark = ' ';
    }
    std::stable_sort(records.begin(), records.end(), before);
  }
  Expected e;
  e.records = records;
  for (std::uint32_t i = 0; i < records.size(); ++i) {
    const bool firstUse = !reservedWords && records[i].groupMark == 'x' &&
                          (i == 0 || records[i - 1].groupMark == ' ');
    if (i == 0 || firstUse || folded(records[i].name) != folded(records[i - 1].name))
      e.groups.push_back(Group{i, 0});
    e.groups.back().count += 1;
    if (!reservedWords && records[i].groupMark == ' ')
      e.labelGroups = static_cast<std::uint32_t>(e.groups.size());
  }
  return e;
}

TEST(CrossReferenceOrder, RandomTablesAreOrderedAndGroupedAsTheRecordsWouldBe) {
  std::mt19937 random(11);
  // Few letters in both cases, "?" and lengths up to past 40, so that names often differ only
  // in letter case, in length, or in a character the wildcard stands for.
  auto randomName = [&]() {
    std::string name(1, "aAbBcC"[random() % 6]);
    const int length =
        random() % 20 == 0 ? 38 + static_cast<int>(random() % 6) : static_cast<int>(random() % 4);
    for (int k = 0; k < length; ++k) name += "aAbB?1"[random() % (random() % 8 == 0 ? 6 : 4)];
    return name;
  };
  // Many distinct names, so that the names' sort takes each of its ways (a few hundred names,
  // thousands, and more than 32,768).
  auto manyName = [&]() {
    std::string name(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"[random() % 52]);
    const int length = 1 + static_cast<int>(random() % 9);
    for (int k = 0; k < length; ++k) name += "AaBbCcDdEeFf0123456789"[random() % 22];
    return name;
  };
  for (int round = 0; round < 40; ++round) {
    const bool reservedWords = round % 4 == 3;
    scanner::NameTable names;
    std::vector<scanner::Reference> references;
    std::vector<Record> records;
    std::uint32_t line = 1;
    const int count = round < 30   ? 1 + static_cast<int>(random() % 200)
                      : round < 38 ? 20000
                                   : 45000;
    for (int k = 0; k < count; ++k) {
      if (random() % 3 == 0) ++line;
      const std::string name = round < 36 ? randomName() : manyName();
      const bool definition = random() % 5 == 0;
      char token[scanner::NameWidth + 64] = {};
      std::memcpy(token, name.data(), std::min(name.size(), scanner::NameWidth));
      const std::uint32_t spelling =
          names.intern(std::string_view(token, std::min(name.size(), scanner::NameWidth)));
      references.push_back(scanner::Reference{
          spelling, line | (definition ? scanner::Reference::DefinitionBit : 0)});
      const char mark = definition ? ' ' : 'x';
      records.push_back(Record{mark, field(name), mark, line, name.substr(0, scanner::NameWidth)});
    }
    CrossReference x;
    makeCrossReference(references, names, reservedWords, 8, x);
    const Expected e = byTheRules(records, reservedWords);
    ASSERT_EQ(x.occurrences.size(), e.records.size()) << "round " << round;
    for (std::size_t i = 0; i < e.records.size(); ++i) {
      const Occurrence& o = x.occurrences[i];
      const Record& r = e.records[i];
      ASSERT_EQ(o.line, r.line) << "round " << round << ", place " << i;
      ASSERT_EQ(x.spelling(o), r.spelling) << "round " << round << ", place " << i;
      ASSERT_EQ(o.definition, r.definitionMark == ' ') << "round " << round << ", place " << i;
      ASSERT_EQ(o.labelGroup, r.groupMark == ' ') << "round " << round << ", place " << i;
    }
    ASSERT_EQ(x.groups.size(), e.groups.size()) << "round " << round;
    for (std::size_t g = 0; g < e.groups.size(); ++g) {
      EXPECT_EQ(x.groups[g].first, e.groups[g].first) << "round " << round << ", group " << g;
      EXPECT_EQ(x.groups[g].count, e.groups[g].count) << "round " << round << ", group " << g;
    }
    // Ranks: one per folded name (a label and a variable written alike share it), in the order
    // of the names within the label group and within the other (in the reserved-word report
    // too, definitions stand before every use).
    std::map<std::string, std::uint32_t> rankOfName;
    std::map<std::uint32_t, std::string> nameOfRank;
    for (std::size_t g = 0; g < x.groups.size(); ++g) {
      const std::string name = folded(field(std::string(x.name(x.groups[g]))));
      const std::uint32_t rank = x.groups[g].rank;
      const auto [byName, newName] = rankOfName.emplace(name, rank);
      const auto [byRank, newRank] = nameOfRank.emplace(rank, name);
      EXPECT_EQ(byName->second, rank) << "round " << round << ", group " << g;
      EXPECT_EQ(byRank->second, name) << "round " << round << ", group " << g;
      if (g > 0 && x.occurrences[x.groups[g].first].labelGroup ==
                       x.occurrences[x.groups[g - 1].first].labelGroup) {
        EXPECT_LT(x.groups[g - 1].rank, rank) << "round " << round << ", group " << g;
      }
    }
    if (!reservedWords) {
      EXPECT_EQ(x.labelGroups, e.labelGroups) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace xref
