// The five-character number fields of the progress counters and the line numbers: the number
// right-aligned after blanks, or "%" and its last four digits from 10000 on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "scanner/capture.h"

namespace scanner {
namespace {

struct FieldCase {
  std::int64_t n;
  const char* text;
};

TEST(NumberFieldTest, NumbersAreRightAlignedOrShowTheirLastFourDigits) {
  const FieldCase cases[] = {
      {0, "    0"},      {1, "    1"},          {42, "   42"},    {9999, " 9999"},
      {10000, "%0000"},  {10042, "%0042"},      {12345, "%2345"}, {99999, "%9999"},
      {100000, "%0000"}, {2147483646, "%3646"}, {9, "    9"},     {10, "   10"},
      {99, "   99"},     {100, "  100"},        {999, "  999"},   {1000, " 1000"},
      {-5, "    0"},  // a negative number shows as 0
  };
  for (const FieldCase& c : cases) {
    char field[5] = {'?', '?', '?', '?', '?'};
    formatNumberInto(field, c.n);
    EXPECT_EQ(std::string(field, 5), c.text) << c.n;
  }
}

}  // namespace
}  // namespace scanner
