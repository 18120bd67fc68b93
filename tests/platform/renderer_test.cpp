// The bytes the renderer sends for a frame, and the code page 437 glyphs it sends them with.
#include "platform/renderer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace platform {
namespace {

// A blank screen in light grey on black with the cursor hidden, and the view of a terminal
// that shows it (after the first frame the cursor waits to wrap after row 25, column 80).
Screen blankScreen() {
  Screen s;
  s.cursorVisible = false;
  return s;
}

TerminalView viewShowing(const Screen& screen) {
  TerminalView view;
  renderFrame(view, screen);
  return view;
}

void put(Screen& s, int row, int column, std::uint8_t ch, std::uint8_t attr = 7) {
  s.cells[row - 1][column - 1] = {ch, attr};
}

TEST(RenderFrame, FirstFrameClearsAndPaintsEveryCell) {
  TerminalView view;
  std::string want = "\x1b[0m\x1b[H\x1b[2J\x1b[37;40m" + std::string(80, ' ');
  for (int row = 2; row <= 25; ++row) want += "\r\n" + std::string(80, ' ');
  want += "\x1b[?25l";
  EXPECT_EQ(renderFrame(view, blankScreen()), want);
  EXPECT_EQ(renderFrame(view, blankScreen()), "");  // nothing changed

  forgetView(view);  // the terminal was drawn on by someone else: paint it all again
  EXPECT_EQ(renderFrame(view, blankScreen()), want);
}

struct ChangeCase {
  const char* name;
  void (*change)(Screen&);
  std::string bytes;
};

const ChangeCase ChangeCases[] = {
    {"OneCellTopLeft", [](Screen& s) { put(s, 1, 1, 'A'); }, "\x1b[HA"},
    // The blank between the two cells is written again: cheaper than a cursor move.
    {"TwoCellsOneApart",
     [](Screen& s) {
       put(s, 5, 1, 'a');
       put(s, 5, 3, 'b');
     },
     "\x1b[5Ha b"},
    // Yellow on blue: PC yellow (14) is bright ANSI yellow (93), PC blue (1) ANSI blue (44).
    // The cell between has other colours, so the cursor moves over it.
    {"NewColoursThenAMoveOverOneCell",
     [](Screen& s) {
       put(s, 3, 10, 'X', 0x1E);
       put(s, 3, 12, 'Y', 0x1E);
     },
     "\x1b[3;10H\x1b[93;44mX\x1b[CY"},
    {"OnlyTheBackgroundChanges", [](Screen& s) { put(s, 2, 1, ' ', 0x17); }, "\x1b[2H\x1b[44m "},
    // ESC, 1, 0, 127 and 255 in cells: glyphs, never control codes.
    {"ControlCodesShowAsGlyphs",
     [](Screen& s) {
       put(s, 1, 1, 0x1B);
       put(s, 1, 2, 0x01);
       put(s, 1, 3, 0x00);
       put(s, 1, 4, 0x7F);
       put(s, 1, 5, 0xFF);
     },
     "\x1b[H\xe2\x86\x90\xe2\x98\xba \xe2\x8c\x82\xc2\xa0"},
    {"CursorShown",
     [](Screen& s) {
       s.cursorVisible = true;
       s.cursorRow = 10;
       s.cursorColumn = 5;
     },
     "\x1b[10;5H\x1b[?25h"},
    // After column 80 the wrap is pending: the cursor goes back by CR, not by a relative move.
    {"CursorAfterTheLastColumn",
     [](Screen& s) {
       put(s, 2, 80, 'Z');
       s.cursorVisible = true;
       s.cursorRow = 2;
       s.cursorColumn = 79;
     },
     "\x1b[2;80HZ\r\x1b[78C\x1b[?25h"},
};

TEST(RenderFrame, SendsOnlyTheChangedCells) {
  const Screen base = blankScreen();
  const TerminalView shown = viewShowing(base);
  for (const ChangeCase& c : ChangeCases) {
    TerminalView view = shown;
    Screen wanted = base;
    c.change(wanted);
    EXPECT_EQ(renderFrame(view, wanted), c.bytes) << c.name;
    EXPECT_EQ(renderFrame(view, wanted), "") << c.name << ": the view keeps what was sent";
  }
}

TEST(RenderFrame, PcColoursInAnsiOrderWithBrightBackground) {
  const struct {
    std::uint8_t attr;
    const char* sgr;  // from light grey on black, only the half that changes
  } cases[] = {
      {0x01, "\x1b[34m"},     {0x02, "\x1b[32m"},    {0x03, "\x1b[36m"},  {0x04, "\x1b[31m"},
      {0x05, "\x1b[35m"},     {0x06, "\x1b[33m"},    {0x08, "\x1b[90m"},  {0x09, "\x1b[94m"},
      {0x0C, "\x1b[91m"},     {0x0E, "\x1b[93m"},    {0x0F, "\x1b[97m"},  {0x47, "\x1b[41m"},
      {0x37, "\x1b[46m"},     {0x97, "\x1b[104m"},   {0xC7, "\x1b[101m"}, {0x70, "\x1b[30;47m"},
      {0xF0, "\x1b[30;107m"}, {0x40, "\x1b[30;41m"},
  };
  const Screen base = blankScreen();
  const TerminalView shown = viewShowing(base);
  for (const auto& c : cases) {
    TerminalView view = shown;
    Screen wanted = base;
    put(wanted, 1, 1, ' ', c.attr);
    EXPECT_EQ(renderFrame(view, wanted), std::string("\x1b[H") + c.sgr + " ")
        << "attribute " << int(c.attr);
  }
}

// On a terminal of 24 rows the screen's row 24, which no screen writes, is left out and row 25
// is shown on the terminal's last row; on 25 rows every row is where it is.
TEST(RenderFrame, TwentyFourRowsLeaveOutRowTwentyFour) {
  struct Case {
    const char* name;
    int leftOutRow;
    void (*change)(Screen&);
    std::string bytes;
  };
  const Case cases[] = {
      {"row 25 at the bottom of 25", 0,
       [](Screen& s) {
         put(s, 1, 1, 'A');
         put(s, 25, 1, 'B');
       },
       "\x1b[HA\x1b[25HB"},
      {"row 25 at the bottom of 24", LeftOutRow,
       [](Screen& s) {
         put(s, 1, 1, 'A');
         put(s, 25, 1, 'B');
       },
       "\x1b[HA\x1b[24HB"},
      {"row 23 stays where it is", LeftOutRow, [](Screen& s) { put(s, 23, 2, 'C'); },
       "\x1b[23;2HC"},
      {"row 24 is not shown", LeftOutRow, [](Screen& s) { put(s, 24, 1, 'D'); }, ""},
      {"row 24 is shown on 25 rows", 0, [](Screen& s) { put(s, 24, 1, 'D'); }, "\x1b[24HD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalView view;
    view.leftOutRow = c.leftOutRow;
    renderFrame(view, blankScreen());
    Screen wanted = blankScreen();
    c.change(wanted);
    EXPECT_EQ(renderFrame(view, wanted), c.bytes);
  }
  // The first frame on 24 rows paints 24 rows of 80 blanks.
  TerminalView view;
  view.leftOutRow = LeftOutRow;
  std::string want = "\x1b[0m\x1b[H\x1b[2J\x1b[37;40m" + std::string(80, ' ');
  for (int row = 2; row <= 24; ++row) want += "\r\n" + std::string(80, ' ');
  EXPECT_EQ(renderFrame(view, blankScreen()), want + "\x1b[?25l");
}

// A cell with a character of its own (a letter of a file name in a UTF-8 locale) sends that
// character in UTF-8 instead of the glyph of its code.
TEST(RenderFrame, ACellsOwnCharacterIsSentInUtf8) {
  const struct {
    char32_t glyph;
    const char* utf8;
  } cases[] = {{U'\u00e9', "\xc3\xa9"},
               {U'\u0141', "\xc5\x81"},
               {U'\u0416', "\xd0\x96"},
               {U'\u20ac', "\xe2\x82\xac"},
               {U'\U0001d400', "\xf0\x9d\x90\x80"}};
  for (const auto& c : cases) {
    TerminalView view = viewShowing(blankScreen());
    Screen wanted = blankScreen();
    wanted.cells[0][0].glyph = c.glyph;
    EXPECT_EQ(renderFrame(view, wanted), std::string("\x1b[H") + c.utf8) << int(c.glyph);
  }
}

// A terminal of 40 x 10: the note broken at blanks into lines of at most 40, centred.
TEST(RenderSizeNote, SaysWhatSizeIsNeededCentred) {
  EXPECT_EQ(renderSizeNote(10, 40),
            "\x1b[0m\x1b[?25l\x1b[H\x1b[2J"
            "\x1b[5;1HQUERNAX needs a terminal of at least 80"
            "\x1b[6;8Hx 24. This one is 40 x 10.");
  // One cell: the first character is all that fits.
  EXPECT_EQ(renderSizeNote(1, 1), "\x1b[0m\x1b[?25l\x1b[H\x1b[2J\x1b[1;1HQ");
}

TEST(Cp437, GlyphSpotChecks) {
  const struct {
    std::uint8_t code;
    const char* utf8;
  } cases[] = {
      {0x00, " "},
      {0x0D, "\xe2\x99\xaa"},
      {0x1A, "\xe2\x86\x92"},
      {0x41, "A"},
      {0x7E, "~"},
      {0x80, "\xc3\x87"},
      {0x9B, "\xc2\xa2"},
      {0xB3, "\xe2\x94\x82"},
      {0xC4, "\xe2\x94\x80"},
      {0xDB, "\xe2\x96\x88"},
      {0xDF, "\xe2\x96\x80"},
      {0xE1, "\xc3\x9f"},
      {0xFB, "\xe2\x88\x9a"},
      {0xFE, "\xe2\x96\xa0"},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437Glyph(c.code), c.utf8) << int(c.code);

  EXPECT_EQ(cp437FromUnicode(U'A'), 'A');
  EXPECT_EQ(cp437FromUnicode(U'\u00c7'), 0x80);
  EXPECT_EQ(cp437FromUnicode(U'\u2592'), 0xB1);
  EXPECT_EQ(cp437FromUnicode(U'\u00a0'), 0xFF);
  EXPECT_EQ(cp437FromUnicode(U'\u263a'), -1);  // the glyph of code 1 does not type Ctrl-A
  EXPECT_EQ(cp437FromUnicode(U'\u20ac'), -1);
  EXPECT_EQ(cp437FromUnicode(7), -1);
}

// Typing the glyph of a code gives the code back for the printable half, nothing for the
// control codes (their glyphs would otherwise type control keys).
TEST(Cp437, GlyphsTypeTheirCodesBack) {
  for (int code = 1; code < 256; ++code) {
    KeyDecoder decoder;
    for (unsigned char b : cp437Glyph(static_cast<std::uint8_t>(code))) decoder.feed(b);
    decoder.timeout();
    std::vector<KeyCode> keys;
    for (KeyCode key; decoder.next(key);) keys.push_back(key);
    if (code < 32 || code == 127) {
      EXPECT_TRUE(keys.empty()) << code;
    } else {
      EXPECT_EQ(keys, std::vector<KeyCode>{code}) << code;
    }
  }
}

}  // namespace
}  // namespace platform
