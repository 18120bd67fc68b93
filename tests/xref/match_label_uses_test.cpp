// Matching of a table large enough that its uses are looked up on several threads: every use
// whose name equals a label's, or matches it with "?" standing for any character, joins the
// label group, and nothing else changes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scanner/reference_table.h"
#include "xref/cross_reference.h"

namespace xref {
namespace {

using scanner::ReferenceRecord;

ReferenceRecord makeRecord(char mark, const std::string& name) {
  ReferenceRecord r{};
  r.GroupMark = mark;
  std::memset(r.Name, ' ', sizeof r.Name);
  std::memcpy(r.Name, name.data(), name.size());
  r.DefinitionMark = mark;
  std::memcpy(r.LineText, "   1 ", 5);
  return r;
}

// The rule itself, one label at a time: all 40 characters equal, or "?" in the use.
bool matchesSomeLabel(const ReferenceRecord& use, const std::vector<ReferenceRecord>& labels) {
  for (const ReferenceRecord& label : labels) {
    std::size_t k = 0;
    while (k < scanner::NameWidth && (use.Name[k] == '?' || use.Name[k] == label.Name[k])) ++k;
    if (k == scanner::NameWidth) return true;
  }
  return false;
}

TEST(MatchLabelUsesTest, EveryUseOfALargeTableIsMatchedByTheRule) {
  std::mt19937 random(5);
  // Labels and uses drawn from short names of few letters, so that many uses equal a label,
  // many differ only in letter case or length, and "?" lands on every position.
  auto randomName = [&](bool wild) {
    std::string name;
    const int length = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < length; ++k)
      name += (wild && random() % 4 == 0) ? '?' : "aAbB"[random() % 4];
    return name;
  };
  std::vector<ReferenceRecord> labels;
  for (int k = 0; k < 12; ++k) labels.push_back(makeRecord(' ', randomName(false)));
  labels.push_back(makeRecord(' ', std::string(40, 'L')));
  const int uses = 150000;
  std::vector<ReferenceRecord> table(1);  // slot 0 is never used
  table.insert(table.end(), labels.begin(), labels.end());
  for (int k = 0; k < uses; ++k) {
    std::string name = random() % 50 == 0 ? std::string(39, 'L') + "?" : randomName(true);
    table.push_back(makeRecord('x', name));
  }
  std::vector<ReferenceRecord> expected = table;
  int matched = 0;
  for (std::size_t e = 1 + labels.size(); e < expected.size(); ++e)
    if (matchesSomeLabel(expected[e], labels)) expected[e].GroupMark = ' ', ++matched;
  // The table holds both outcomes in numbers.
  ASSERT_GT(matched, uses / 10);
  ASSERT_LT(matched, uses - uses / 10);

  ReferenceRecord* saved = scanner::refs.ReferenceTable;
  scanner::refs.ReferenceTable = table.data();
  report.RefCount = static_cast<std::int32_t>(table.size() - 1);
  matchLabelUses();
  scanner::refs.ReferenceTable = saved;
  EXPECT_EQ(report.LastLabelIndex, static_cast<std::int32_t>(labels.size()));
  for (std::size_t e = 0; e < table.size(); ++e)
    ASSERT_EQ(std::memcmp(&table[e], &expected[e], sizeof table[e]), 0)
        << "record " << e << " " << std::string(table[e].Name, 8);
}

}  // namespace
}  // namespace xref
