// The built program in a real terminal, started where it finds nothing to do: the frame, the
// notice on row 25 with its beeps, and the terminal given back after the key.
#include <algorithm>

#include "gtest/gtest.h"
#include "tests/terminal/terminal_run.h"

namespace {

using testing_support::TerminalRun;

TEST(TerminalStartUp, NoProgramsShowsTheNoticeAndGivesTheTerminalBack) {
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  ASSERT_TRUE(run.launch("", "QUERNAX_MEMORY=64K"));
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

  // showMessage beeps three times; the bells have gone out before the key wait.
  const std::size_t size = run.waitForQuietOutput(0);
  const std::string bytes = run.outputBytes().substr(0, size);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\a'), 3) << "bells sent";

  run.type("x");
  EXPECT_EQ(run.waitForEnd(), 0);
  run.expectTerminalRestored();
}

}  // namespace
