// Program text as HTML: the escapes, whatever the length of the piece and the bytes after it;
// decimal numbers; a document written in whole units.
#include "writers/text_out.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "tests/support/test_support.h"

namespace writers {
namespace {

struct EscapeCase {
  std::string text;
  std::string html;
};

TEST(HtmlText, EscapesAndCodePage437WhateverThePieceLength) {
  const EscapeCase cases[] = {
      {"", ""},
      {"A", "A"},
      {"PRINT", "PRINT"},
      {"a<b", "a&lt;b"},
      {"\"", "&quot;"},
      {"'x'&", "&#39;x&#39;&amp;"},
      {"1234567", "1234567"},
      {"12345678", "12345678"},
      {"123456>8", "123456&gt;8"},
      {"123456789", "123456789"},
      {"gr\x81n", "gr\xc3\xbcn"},    // u umlaut
      {"\t\x7f", "\t\xe2\x8c\x82"},  // TAB kept, DEL as the house glyph
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Bytes that need escapes right after the piece change nothing of what is written of it.
    const std::string room = c.text + "<&\"'<&\"'";
    const std::string_view piece(room.data(), c.text.size());
    std::string out(htmlTextRoom(piece.size()), '\0');
    char* end = putHtmlTextAt(out.data(), piece);
    EXPECT_EQ(std::string(out.data(), end), c.html);
  }
}

// Well-formed UTF-8 wherever a sequence stands against the eight-byte steps through ASCII.
TEST(Utf8Text, WellFormedSequencesOnlyWhereverTheyStand) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"abcdefg", true},
      {"abcdefgh", true},
      {"abcdefghijklmnopq", true},
      {"abcdefgh\xc3\xbc", true},                               // u umlaut after a whole step
      {std::string("\xc3\xbc") + "abcdefgh", true},             // and before one
      {std::string("abcdefg\xe2\x82\xac") + "abcdefgh", true},  // the euro sign across a step
      {"\xf0\x9f\x98\x80", true},                               // four bytes
      {"abcdefgh\x81", false},                    // code page 437 u umlaut: no lead byte
      {"abcdefg\xc3", false},                     // cut at the end
      {std::string("\xc3") + "abcdefgh", false},  // a lead byte without its follower
      {"\xc4\xc4\xc4", false},                    // code page 437 box pieces
      {"\xc0\xaf", false},                        // overlong
      {"\xed\xa0\x80", false},                    // a surrogate
      {"\xf4\x90\x80\x80", false},                // past U+10FFFF
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isValidUtf8(text), valid) << text;
}

// Every count of digits, the edges of each two-digit step, and the largest number.
TEST(DecimalText, AllDigitsOfEveryNumber) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0"},
      {7, "7"},
      {9, "9"},
      {10, "10"},
      {15, "15"},
      {16, "16"},
      {99, "99"},
      {100, "100"},
      {909, "909"},
      {1000, "1000"},
      {12345, "12345"},
      {100000, "100000"},
      {99999999, "99999999"},
      {100000000, "100000000"},
      {999999999999ull, "999999999999"},
      {9999999999999999999ull, "9999999999999999999"},
      {10000000000000000000ull, "10000000000000000000"},
      {18446744073709551615ull, "18446744073709551615"},
  };
  for (const auto& [n, text] : cases) {
    SCOPED_TRACE(text);
    char room[20 + 1] = {};
    room[20] = '#';
    EXPECT_EQ(std::string(room, putDecimalAt(room, n)), text);
    EXPECT_EQ(room[20], '#');  // nothing past the room
  }
}

// Every write but the last is a whole number of units, after pieces of any size and a piece
// larger than the room left: an old document that is written over is never left with a partly
// written page.
TEST(BlockFileWrites, WholeUnitsUntilTheEnd) {
  testing_support::TempDir dir;
  BlockFile out;
  ASSERT_TRUE(out.open("D.HTML"));
  std::string expected;
  for (std::size_t k = 0; testing_support::readFile("D.HTML").empty(); ++k) {
    const std::string piece(k % 97 + 1, static_cast<char>('a' + k % 26));
    out.put(piece);
    out.mayFlush();
    expected += piece;
  }
  std::string written = testing_support::readFile("D.HTML");
  EXPECT_EQ(written.size(), BlockFile::BlockSize);  // the full block, less than 97 bytes kept
  EXPECT_EQ(written, expected.substr(0, written.size()));
  // 200,000 bytes more, then a piece larger than the room left: three whole units go out first.
  out.put(std::string(200000, 'y'));
  expected += std::string(200000, 'y');
  const std::size_t large = BlockFile::BlockSize;
  char* at = out.room(large);
  std::memset(at, 'z', large);
  out.advance(at + large);
  expected += std::string(large, 'z');
  written = testing_support::readFile("D.HTML");
  EXPECT_EQ(written.size(), BlockFile::BlockSize + 3 * BlockFile::WriteUnit);
  EXPECT_EQ(written, expected.substr(0, written.size()));
  EXPECT_EQ(out.finish(), 0);
  EXPECT_EQ(testing_support::readFile("D.HTML"), expected);
}

}  // namespace
}  // namespace writers
