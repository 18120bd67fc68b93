// Name comparison of the report's groups: 40 characters, a..z folded to A..Z and nothing else.
#include "scanner/reference_table.h"

#include <gtest/gtest.h>

#include <string>

namespace scanner {
namespace {

std::string padded(std::string name) {
  name.resize(NameWidth, ' ');
  return name;
}

struct NameCase {
  std::string a, b;
  bool same;
};

TEST(ReferenceTableTest, NamesAreComparedWithOnlyTheLettersFolded) {
  const std::string stem(39, 'q');
  const NameCase cases[] = {
      {padded("Total%"), padded("TOTAL%"), true},
      {padded("total%"), padded("total$"), false},
      {padded("az"), padded("AZ"), true},
      // Neighbours of the letters are not letters: @ ` [ { stay apart.
      {padded("@"), padded("`"), false},
      {padded("["), padded("{"), false},
      // Codes from 80h up are not folded, even where their low seven bits spell a letter.
      {padded("\xE1"), padded("\xC1"), false},
      {padded("\xE1"), padded("a"), false},
      // All forty characters count, the last one too.
      {stem + "a", stem + "A", true},
      {stem + "a", stem + "b", false},
      {padded("A"), padded("A."), false},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(sameNameFolded(c.a.data(), c.b.data()), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace scanner
