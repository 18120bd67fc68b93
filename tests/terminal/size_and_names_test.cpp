// The built program in a real terminal of the default size of most terminal emulators, 80 x 24,
// and with file names in UTF-8 in a UTF-8 locale and in the C locale.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/terminal/terminal_run.h"

namespace {

using testing_support::TerminalRun;

// On 80 x 24 the program runs: row 24 of its screen, which holds no text, is left out and row
// 25 (the message line) is the terminal's last row; rows 1 to 23 are where they always are.
TEST(TerminalOf80By24, RunsWithTheMessageLineOnTheLastRow) {
  TerminalRun run;
  if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
  run.session().resize(80, 24);
  run.writeProgramFile("PROG.BAS", "X = 1\r\n");
  ASSERT_TRUE(run.launch("O=NNNNF", "QUERNAX_MEMORY=64K"));
  ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
  ASSERT_EQ(run.session().query("#{pane_height}"), "24");
  std::vector<std::string> rows = run.rows();
  ASSERT_GE(rows.size(), 24u) << run.screen();
  EXPECT_EQ(rows[0].find("QUERNAX [v2.0]"), 32u) << rows[0];
  EXPECT_EQ(rows[5].find("Select Program to X-Ref/List"), 25u) << rows[5];
  EXPECT_EQ(rows[7].find("...End Pgm...."), 11u) << rows[7];  // row 8, column 12
  EXPECT_EQ(rows[22].find("Use "), 26u) << rows[22];          // row 23, column 27

  // Four N answers: the message on row 25 of the screen, the terminal's row 24.
  run.keys("Down Enter");
  ASSERT_TRUE(run.waitFor("No options entered.")) << run.screen();
  rows = run.rows();
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[23].rfind("   No options entered. ", 0), 0u) << rows[23];
  EXPECT_EQ(rows[23].find("[ENTER]"), 55u) << rows[23];
  EXPECT_EQ(rows[23].find("to Continue ..."), 64u) << rows[23];
  run.type("x");
  ASSERT_TRUE(run.waitUntil([](const std::string& s) {
    return s.find("No options entered.") == std::string::npos &&
           s.find("Select Program to X-Ref/List") != std::string::npos;
  })) << run.screen();
  run.keys("Escape");
  EXPECT_EQ(run.waitForEnd(), 0);
  run.expectTerminalRestored();
}

// A terminal smaller than 80 x 24 shows the note instead of the screen.
TEST(TerminalOf80By24, SmallerTerminalsShowTheNote) {
  struct Size {
    int columns, rows;
  };
  for (const Size size : {Size{80, 23}, Size{79, 24}}) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    TerminalRun run;
    if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
    run.session().resize(size.columns, size.rows);
    run.writeProgramFile("PROG.BAS", "X = 1\r\n");
    ASSERT_TRUE(run.launch("", "QUERNAX_MEMORY=64K"));
    ASSERT_TRUE(run.waitFor("needs a terminal of at least 80 x 24")) << run.screen();
    EXPECT_EQ(run.screen().find("Select Program"), std::string::npos);
    run.keys("Escape");
    EXPECT_EQ(run.waitForEnd(), 0);
    run.expectTerminalRestored();
  }
}

// A program whose name is UTF-8 (ŻÓŁW.BAS) shows as its characters in a UTF-8 locale and as
// the code-page-437 glyphs of its bytes in the C locale; its documents keep the bytes.
TEST(TerminalNames, Utf8NameInAUtf8LocaleAndInTheCLocale) {
  const std::string name = "\xc5\xbb\xc3\x93\xc5\x81W.BAS";
  struct Case {
    const char* locale;
    std::string shown;  // row 9 from column 14, as the terminal shows it (UTF-8)
  };
  const Case cases[] = {
      {"C.UTF-8", "\xc5\xbb\xc3\x93\xc5\x81W.BAS"},  // ŻÓŁW.BAS
      // C5 BB C3 93 C5 81 in code page 437: ┼ ╗ ├ ô ┼ ü
      {"C", "\xe2\x94\xbc\xe2\x95\x97\xe2\x94\x9c\xc3\xb4\xe2\x94\xbc\xc3\xbcW.BAS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    TerminalRun run;
    if (!TerminalRun::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(run.ready()) << "the shell in tmux did not come up";
    run.writeProgramFile(name, "X = 1\r\n");
    ASSERT_TRUE(run.launch("O=YNNNF", std::string("QUERNAX_MEMORY=64K LC_ALL=") + c.locale));
    ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
    const std::vector<std::string> rows = run.rows();
    ASSERT_GE(rows.size(), 9u);
    EXPECT_EQ(rows[8].find(c.shown), 13u) << rows[8];  // after the entry's two blanks
    run.keys("Down Enter");
    ASSERT_TRUE(run.waitFor("End of current program X-Ref")) << run.screen();
    run.type("x");
    ASSERT_TRUE(run.waitFor("Select Program to X-Ref/List")) << run.screen();
    run.keys("Escape");
    EXPECT_EQ(run.waitForEnd(), 0);
    run.expectTerminalRestored();
    const std::string listing = run.programFile("\xc5\xbb\xc3\x93\xc5\x81W.LST");
    EXPECT_NE(listing.find(name + "  [ QUERNAX ]"), std::string::npos) << listing;
  }
}

}  // namespace
