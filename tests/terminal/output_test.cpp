// How much the built program writes to a real terminal: a key in the program list sends only
// the cells that changed, and a long pass redraws at intervals, not once per line.
#include "gtest/gtest.h"
#include "tests/terminal/terminal_run.h"

namespace {

using testing_support::TerminalRun;

// Each step moves the bar by one entry or one column: two 14-cell entries change colour.
TEST(TerminalOutput, AnArrowKeyInTheProgramListSendsAtMost100Bytes) {
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  for (const char* name : {"ALPHA.BAS", "BETA.BAS", "GAMMA.BAS", "DELTA.BAS"})
    run.writeProgramFile(name, "X = 1\r\n");
  ASSERT_TRUE(run.launch("", "QUERNAX_MEMORY=64K"));
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  std::size_t size = run.waitForQuietOutput(0);
  const std::string before = run.screen();
  for (const char* key : {"Down", "Down", "Up", "Right", "Left"}) {
    run.keys(key);
    const std::size_t after = run.waitForQuietOutput(size);
    EXPECT_GT(after, size) << key << " changed nothing";
    EXPECT_LE(after - size, 100u) << key;
    size = after;
  }
  // The texts stayed where they were; only colours changed.
  EXPECT_EQ(run.screen(), before);
  run.keys("Escape");
  EXPECT_EQ(run.waitForEnd(), 0);
  run.expectTerminalRestored();
}

// A pass over 50,000 code lines changes the line counter 50,000 times; drawn at most every
// 30 ms it costs a few frames, drawn per line it would cost several bytes per line.
TEST(TerminalOutput, APassRedrawsAtIntervalsNotPerLine) {
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  constexpr long Lines = 50000;
  std::string text;
  for (long n = 1; n <= Lines; ++n) text += "PRINT COS(" + std::to_string(n) + ")\r\n";
  run.writeProgramFile("LONG.BAS", text);
  ASSERT_TRUE(run.launch("", "QUERNAX_MEMORY=64K"));
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  run.keys("Down Enter");
  ASSERT_TRUE(run.waitFor("[ OPTIONS ]")) << run.screen();
  // Listing and user labels into files; the last Enter starts the pass.
  run.keys("Enter Enter Enter");
  const std::size_t size = run.waitForQuietOutput(0);
  run.keys("Enter");
  ASSERT_TRUE(run.waitFor(" End of current program X-Ref")) << run.screen();
  const std::size_t after = run.waitForQuietOutput(size);
  EXPECT_LT(after - size, static_cast<std::size_t>(Lines))
      << "bytes written to the terminal during the pass";
  // The last frame shows the last line's number whole, ending under "Pass 1" at column 34.
  EXPECT_NE(run.screen().find("Examining Line # :   50000"), std::string::npos) << run.screen();
  run.type("x");
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  run.keys("Escape");
  EXPECT_EQ(run.waitForEnd(), 0);
  run.expectTerminalRestored();
}

}  // namespace
