// Program text as HTML: the escapes, whatever the length of the piece and the bytes after it;
// decimal numbers.
#include "writers/text_out.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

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

// Every count of digits, the edges of each two-digit step, and the largest number.
TEST(DecimalText, AllDigitsOfEveryNumber) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {99, "99"},
      {100, "100"},
      {909, "909"},
      {1000, "1000"},
      {12345, "12345"},
      {100000, "100000"},
      {99999999, "99999999"},
      {100000000, "100000000"},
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

}  // namespace
}  // namespace writers
