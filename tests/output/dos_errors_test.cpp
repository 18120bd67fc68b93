/*
 * Checks the error texts through a single table of number and expected text, covering numbers that
 * have their own text, gaps between them, and values outside the range, negative ones included. A
 * gap and an out-of-range number must both end in the default text.
 */
#include "output/dos_errors.h"

#include <gtest/gtest.h>

namespace output {
namespace {

TEST(ErrorMessageText, GivesTheTextOfEachNumberAndTheDefaultOtherwise) {
  struct Case {
    int number;
    const char* text;
  };
  // The row 256 + 61 would come out as "Disk is full" if only the low byte counted, and -61 would
  // if the sign were dropped.
  const Case cases[] = {
      {7, "Out of memory"},  // first entry
      {52, "Bad file number"},
      {53, "File not found"},
      {57, "Device I/O error"},
      {61, "Disk is full"},
      {62, "Input past end"},
      {64, "Bad filename"},
      {67, "Directory is full"},
      {75, "Access denied"},
      {76, "Path not found"},
      {83, "Buffer too small"},
      {87, "Read-only conflict"},
      {100, "Insufficient number of elements"},  // last entry, the longest text
      // No entry: the default text.
      {0, "Undefined error"},
      {1, "Undefined error"},
      {63, "Undefined error"},
      {99, "Undefined error"},
      {127, "Undefined error"},
      // Out of range: looked up as 127.
      {128, "Undefined error"},
      {129, "Undefined error"},
      {200, "Undefined error"},
      {256 + 61, "Undefined error"},
      {32767, "Undefined error"},
      {-5, "Undefined error"},
      {-61, "Undefined error"},
      {-32768, "Undefined error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorMessageText(c.number), c.text) << "error number " << c.number;
  }
}

}  // namespace
}  // namespace output
