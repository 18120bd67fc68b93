// The built program in a real terminal, started where it finds nothing to do: the frame, the
// notice on row 25 with its beeps, and the terminal given back after the key.
#include <algorithm>
#include <string>

#include "gtest/gtest.h"
#include "tests/terminal/terminal_run.h"

namespace {

using testing_support::TerminalRun;

// The colour roles of one scheme as PC attribute bytes, and what selects it.
struct Scheme {
  const char* name;
  const char* arguments;
  const char* environment;
  int normal, reverse, alert, highlight;
};

const Scheme Schemes[] = {
    {"Colour", "", "", 0x13, 0x30, 0x40, 0x1B},
    {"Monochrome", "/M", "", 0x07, 0x70, 0x0F, 0x0F},
    // NO_COLOR set to any text selects the monochrome scheme, as /M does; set empty it does not.
    {"NoColor", "", "NO_COLOR=1", 0x07, 0x70, 0x0F, 0x0F},
    {"NoColorEmpty", "", "NO_COLOR=", 0x13, 0x30, 0x40, 0x1B},
};

// A PC attribute as the SGR numbers of the terminal: the PC counts blue, green, red as bits 0,
// 1, 2 and ANSI red, green, blue; colours 8 to 15 are the bright ones (90..97, 100..107).
TerminalRun::CellColour ansi(int attribute) {
  static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int fg = attribute & 0x0F, bg = attribute >> 4;
  return {(fg < 8 ? 30 : 90) + order[fg & 7], (bg < 8 ? 40 : 100) + order[bg & 7]};
}

class TerminalStartUp : public testing::TestWithParam<Scheme> {};

TEST_P(TerminalStartUp, NoProgramsShowsTheNoticeAndGivesTheTerminalBack) {
  const Scheme& scheme = GetParam();
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  ASSERT_TRUE(
      run.launch(scheme.arguments, std::string("QUERNAX_MEMORY=64K ") + scheme.environment));
  ASSERT_TRUE(run.waitFor("No *.BAS files")) << run.screen();

  const std::vector<std::string> rows = run.rows();
  ASSERT_GE(rows.size(), 25u);
  // Title " QUERNAX [v2.0] " from column (80 - 16) \ 2 = 32; its text from column 33.
  EXPECT_EQ(rows[0].find("QUERNAX [v2.0]"), 32u) << rows[0];
  EXPECT_NE(rows[1].find("L I S T   &   C R O S S - R E F   B A S I C   P R O G R A M S"),
            std::string::npos);
  // Row 25: the message from column 1, " [ENTER] " from column 55, " to Continue ..." from 64.
  EXPECT_EQ(rows[24].rfind("No *.BAS files ... ", 0), 0u) << rows[24];
  EXPECT_EQ(rows[24].find("[ENTER]"), 55u) << rows[24];
  EXPECT_EQ(rows[24].find("to Continue ..."), 64u) << rows[24];

  // Title (columns 32 to 47) in ReverseColour on the frame's NormalColour; on row 25 the
  // message (columns 1 to 52) in AlertColour, " [ENTER] " (55 to 63) in ReverseColour,
  // " to Continue ..." (64 to 79) in HighlightColour.
  const auto colours = run.colours();
  ASSERT_GE(colours.size(), 25u);
  ASSERT_GE(colours[0].size(), 80u);
  ASSERT_GE(colours[24].size(), 79u);
  auto expectRun = [&](int row, int from, int to, int attribute) {
    for (int column = from; column <= to; ++column)
      EXPECT_EQ(colours[row - 1][column - 1], ansi(attribute))
          << "row " << row << ", column " << column;
  };
  expectRun(1, 1, 31, scheme.normal);
  expectRun(1, 32, 47, scheme.reverse);
  expectRun(1, 48, 80, scheme.normal);
  expectRun(25, 1, 52, scheme.alert);
  expectRun(25, 55, 63, scheme.reverse);
  expectRun(25, 64, 79, scheme.highlight);

  // showMessage beeps three times; the bells have gone out before the key wait.
  const std::size_t size = run.waitForQuietOutput(0);
  const std::string bytes = run.outputBytes().substr(0, size);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\a'), 3) << "bells sent";

  run.type("x");
  EXPECT_EQ(run.waitForEnd(), 0);
  run.expectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, TerminalStartUp, testing::ValuesIn(Schemes),
                         [](const testing::TestParamInfo<Scheme>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
