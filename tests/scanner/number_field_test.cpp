// The number fields of the progress counters, the listing and the reports: the number
// right-aligned after blanks in its field, with all its digits however many it has; and the
// columns the counters of the two passes stand at.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scanner/capture.h"

namespace scanner {
namespace {

TEST(NumberFieldTest, FourPlacesHoldTheNumbersUpTo9999) {
  const struct {
    std::uint32_t n;
    const char* text;
  } cases[] = {{0, "   0"},   {7, "   7"},   {10, "  10"},   {99, "  99"},
               {100, " 100"}, {999, " 999"}, {1000, "1000"}, {9999, "9999"}};
  for (const auto& c : cases) {
    char field[4] = {'?', '?', '?', '?'};
    formatFourInto(field, c.n);
    EXPECT_EQ(std::string(field, 4), c.text) << c.n;
  }
}

TEST(NumberFieldTest, NumbersAreRightAlignedWithAllTheirDigits) {
  const struct {
    std::int64_t n;
    int width;
    const char* text;
  } cases[] = {
      {0, 5, "    0"},
      {42, 5, "   42"},
      {9999, 5, " 9999"},
      {10000, 5, "10000"},
      {12345, 5, "12345"},
      {99999, 5, "99999"},
      {10292, 4 + 1, "10292"},
      {100000, 6, "100000"},
      {1048482, 7, "1048482"},
      {120000, 7, " 120000"},
      {2147483646, 10, "2147483646"},
      {42, 7, "     42"},
      {-5, 5, "    0"},  // a negative number shows as 0
  };
  for (const auto& c : cases) {
    char field[12];
    std::fill(std::begin(field), std::end(field), '?');
    formatNumberInto(field, c.width, c.n);
    EXPECT_EQ(std::string(field, static_cast<std::size_t>(c.width)), c.text) << c.n;
    EXPECT_EQ(field[c.width], '?') << c.n << ": nothing is written past the field";
  }
}

// Every number of up to eight digits in every field that holds it, against the field made
// digit by digit: a step of 97 through them all (every last two and four digits come), and each
// power of ten with its neighbours.
TEST(NumberFieldTest, EveryNumberOfUpToEightDigitsInEveryFieldThatHoldsIt) {
  const auto expected = [](std::uint32_t n, int width) {
    std::string digits = std::to_string(n);
    return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
  };
  std::vector<std::uint32_t> numbers;
  for (std::uint32_t n = 0; n < 100000000; n += 97) numbers.push_back(n);
  for (std::uint32_t p = 1; p <= 100000000; p *= 10) {
    numbers.push_back(p - 1);
    numbers.push_back(p);
    numbers.push_back(p + 1);
  }
  for (const std::uint32_t n : numbers) {
    if (n >= 100000000) continue;
    const int digits = static_cast<int>(std::to_string(n).size());
    for (int width = digits; width <= 8; ++width) {
      char field[9];
      field[width] = '?';
      formatNumberInto(field, width, n);
      ASSERT_EQ(std::string(field, static_cast<std::size_t>(width)), expected(n, width))
          << n << " in " << width;
      ASSERT_EQ(field[width], '?') << n << ": nothing is written past the field";
    }
  }
}

// Row 19 and 20: a counter ends under the end of its pass's heading (column 34, 49) and grows
// to the left; a first-pass counter of more than seven places would come within one column of
// the caption's ":" at column 26, so it starts at column 28 and runs on to the right.
TEST(NumberFieldTest, CountersEndUnderTheirHeadingUntilTheCaptionIsNear) {
  const struct {
    int pass, width, column;
  } cases[] = {{0, 4, 31}, {0, 5, 30}, {0, 7, 28}, {0, 8, 28}, {0, 10, 28},
               {1, 4, 46}, {1, 5, 45}, {1, 7, 43}, {1, 10, 40}};
  for (const auto& c : cases)
    EXPECT_EQ(counterColumn(c.pass, c.width), c.column)
        << "pass " << c.pass + 1 << ", width " << c.width;
}

}  // namespace
}  // namespace scanner
