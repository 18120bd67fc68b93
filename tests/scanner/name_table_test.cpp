// The program's table of spellings: one number per distinct spelling (its first 40 characters,
// exactly as written), the same number whenever it comes again, and the spelling given back as
// it was written, whether the table holds it in its entry (short ones) or apart (long ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "scanner/references.h"
#include "wordlists/reserved_words.h"

namespace scanner {
namespace {

// The token with the bytes after it that intern may read.
std::uint32_t internText(NameTable& table, const std::string& text) {
  std::string room = text;
  room.append(NameTable::Slack, '\0');
  return table.intern(std::string_view(room.data(), text.size()));
}

TEST(NameTableTest, EachSpellingHasOneNumberAndIsGivenBackAsWritten) {
  const std::string a24(24, 'A'), a25(25, 'A'), a40(40, 'A');
  const struct {
    std::string token;
    std::string kept;  // the spelling the table holds
  } cases[] = {
      {"X", "X"},
      {"x", "x"},  // letter case tells spellings apart
      {"Count%", "Count%"},
      {a24, a24},              // the longest held in the entry
      {a25, a25},              // the shortest held apart
      {a24 + "B", a24 + "B"},  // the same first 24 characters as the one before
      {a40, a40},
      {a40 + "TAIL", a40},  // cut to its first 40 characters: the same spelling as a40
      {"100", "100"},
  };
  NameTable table;
  std::vector<std::uint32_t> numbers;
  for (const auto& c : cases) numbers.push_back(internText(table, c.token));
  EXPECT_EQ(numbers[7], numbers[6]);
  EXPECT_EQ(table.size(), 8u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(table.spelling(numbers[i]), cases[i].kept) << cases[i].token;
    EXPECT_EQ(internText(table, cases[i].token), numbers[i]) << cases[i].token;
    EXPECT_EQ(table.isNumeric(numbers[i]), cases[i].token == "100") << cases[i].token;
  }
}

TEST(NameTableTest, SpellingsSurviveTheTableGrowing) {
  // Short and long spellings in turn, past several growths of the slots, the entries and the
  // text of the long ones; every one keeps its number and its text, and clear() forgets them.
  NameTable table;
  const auto spellingOf = [](int n) {
    std::string s = "N" + std::to_string(n);
    if (n % 3 == 0) s += std::string(30, static_cast<char>('a' + n % 26));
    return s;
  };
  std::vector<std::uint32_t> numbers;
  for (int n = 0; n < 5000; ++n) numbers.push_back(internText(table, spellingOf(n)));
  ASSERT_EQ(table.size(), 5000u);
  for (int n = 0; n < 5000; ++n) {
    EXPECT_EQ(numbers[static_cast<std::size_t>(n)], static_cast<std::uint32_t>(n));
    ASSERT_EQ(table.spelling(static_cast<std::uint32_t>(n)), spellingOf(n)) << n;
    ASSERT_EQ(internText(table, spellingOf(n)), static_cast<std::uint32_t>(n)) << n;
  }
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(internText(table, spellingOf(3)), 0u);
  EXPECT_EQ(table.spelling(0), spellingOf(3));
}

// internToken through the table of recent spellings: the numbers and reserved-word flags intern
// and isReserved give, whether the spelling is met again at once, after others took its place
// there, or after clear() (when the same bytes may stand for another number).
TEST(NameTableTest, RecentSpellingsGiveTheNumbersAndFlagsOfTheTable) {
  wordlists::reservedWords.ReservedWordCount = wordlists::BuiltInWordCount;
  wordlists::loadBuiltInWordList();
  std::vector<std::string> tokens = {"PRINT",
                                     "print",
                                     "X",
                                     std::string("X\0", 2),
                                     std::string("X\0\0", 3),  // NULs inside
                                     "ABCDEFGH",
                                     "ABCDEFGHI",
                                     "IF",
                                     "Then",
                                     "A1",
                                     "ABCDEFGH",
                                     "X",
                                     "PRINT",
                                     "GOTO"};
  for (int n = 0; n < 6000; ++n) tokens.push_back("V" + std::to_string(n % 1500));
  for (int n = 0; n < 3000; ++n) tokens.push_back(n % 2 ? "IF" : "Z" + std::to_string(n));
  NameTable recent, plain;
  const auto check = [&] {
    for (const std::string& token : tokens) {
      std::string room = token;
      room.append(NameTable::Slack, '\x7f');  // bytes past the token that must not count
      const std::uint32_t expected = internText(plain, token);
      bool reserved = !plain.isReserved(expected);  // set by internToken
      const std::uint32_t k =
          recent.internToken(std::string_view(room.data(), token.size()), reserved);
      ASSERT_EQ(k, expected) << token;
      ASSERT_EQ(reserved, plain.isReserved(expected)) << token;
      ASSERT_EQ(recent.spelling(k), token.substr(0, NameWidth)) << token;
    }
  };
  check();
  EXPECT_TRUE(plain.isReserved(internText(plain, "PRINT")));
  EXPECT_TRUE(plain.isReserved(internText(plain, "print")));
  EXPECT_FALSE(plain.isReserved(internText(plain, "X")));
  // The same spellings in the opposite order after clear(): other numbers for the same bytes.
  recent.clear();
  plain.clear();
  std::reverse(tokens.begin(), tokens.end());
  check();
  EXPECT_EQ(recent.size(), plain.size());
}

}  // namespace
}  // namespace scanner
