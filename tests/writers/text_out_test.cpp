// Program text as HTML: the escapes, whatever the length of the piece and the bytes after it.
#include "writers/text_out.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace writers
