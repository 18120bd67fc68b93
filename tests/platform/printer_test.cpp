#include "platform/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace platform {
namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Points QUERNAX_PRINTER at the given setting for one test, in a fresh current directory.
class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("QUERNAX_PRINTER")) saved_ = old;
  }
  void TearDown() override {
    printerClose();
    if (saved_) {
      setenv("QUERNAX_PRINTER", saved_->c_str(), 1);
    } else {
      unsetenv("QUERNAX_PRINTER");
    }
  }
  void usePrinter(const std::string& setting) { setenv("QUERNAX_PRINTER", setting.c_str(), 1); }

  TempDir dir_;
  std::optional<std::string> saved_;
};

// Control bytes of a printer mode, a NUL and a byte above 127: all must arrive untouched.
const std::string DocumentBytes =
    std::string("\x1b(s0p16.67H\r\n", 13) + "line one\r\n" + std::string("\0\xff", 2) + "\f\r\n";

TEST_F(PrinterTest, APathReceivesExactlyTheBytesAfterWhatItHeld) {
  writeFile("PRN.TXT", "earlier\r\n");
  usePrinter(dir_.path() + "/PRN.TXT");
  ASSERT_TRUE(printerOpen());
  EXPECT_TRUE(printerIsOpen());
  printerWrite(DocumentBytes.substr(0, 5));
  printerWrite(DocumentBytes.substr(5));
  printerClose();
  EXPECT_FALSE(printerIsOpen());
  EXPECT_EQ(readFile("PRN.TXT"), "earlier\r\n" + DocumentBytes);
}

TEST_F(PrinterTest, APathThatDoesNotExistYetIsCreated) {
  usePrinter("NEW.PRN");
  ASSERT_TRUE(printerOpen());
  printerWrite("x");
  printerClose();
  EXPECT_EQ(readFile("NEW.PRN"), "x");
}

TEST_F(PrinterTest, APathThatCannotBeOpenedIsReported) {
  usePrinter("NODIR/PRN.TXT");
  EXPECT_FALSE(printerOpen());
  EXPECT_FALSE(printerIsOpen());
  printerWrite("ignored");  // harmless while closed
  printerClose();
}

TEST_F(PrinterTest, ACommandReceivesTheBytesOnItsInputAndIsWaitedFor) {
  // More than a pipe holds, so the writes have to wait for the command to read.
  std::string bytes;
  while (bytes.size() < 300000) bytes += DocumentBytes;
  usePrinter("|cat > OUT.PRN");
  ASSERT_TRUE(printerOpen());
  printerWrite(bytes);
  printerClose();
  EXPECT_EQ(readFile("OUT.PRN"), bytes);
}

TEST_F(PrinterTest, ACommandsOutputAndErrorsStayOffTheScreen) {
  // Stand a file in for the screen while the command runs.
  int screen = dup(STDOUT_FILENO);
  int errors = dup(STDERR_FILENO);
  int capture = open("SCREEN.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(capture, 0);
  dup2(capture, STDOUT_FILENO);
  dup2(capture, STDERR_FILENO);
  close(capture);

  usePrinter("|cat; echo to-output; echo to-errors >&2; no-such-command-here");
  bool opened = printerOpen();
  printerWrite("printed text\r\n");
  printerClose();

  dup2(screen, STDOUT_FILENO);
  dup2(errors, STDERR_FILENO);
  close(screen);
  close(errors);
  EXPECT_TRUE(opened);
  EXPECT_EQ(readFile("SCREEN.TXT"), "");
}

TEST_F(PrinterTest, ACommandThatEndsWithoutReadingDoesNotEndTheProgram) {
  usePrinter("|exit 0");
  ASSERT_TRUE(printerOpen());
  // Far more than the pipe holds: the writes meet a pipe without a reader.
  printerWrite(std::string(1 << 20, 'x'));
  printerWrite("more");
  printerClose();
  EXPECT_FALSE(printerIsOpen());
  // Still alive, and the printer can be used again.
  usePrinter("AFTER.PRN");
  ASSERT_TRUE(printerOpen());
  printerWrite("ok");
  printerClose();
  EXPECT_EQ(readFile("AFTER.PRN"), "ok");
}

// How a job went, as printerClose tells it: a job whose bytes reached the printer has not
// failed; a printer that cannot be opened, a command that exits with a status other than 0 or
// is killed has, with the command's first line of standard error, or else what went wrong.
TEST_F(PrinterTest, AJobThatDidNotReachThePrinterHasFailed) {
  struct Case {
    const char* name;
    std::string setting;
    bool failed;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"a command that reads it all", "|cat > OUT.PRN", false, ""},
      {"a path", "OUT.PRN", false, ""},
      {"a command that exits with 1", "|cat >/dev/null; false", true,
       "the printer command exited with status 1"},
      {"a command that says why", "|cat >/dev/null; echo 'no paper' >&2; echo more >&2; exit 3",
       true, "no paper"},
      {"control characters in what it says", "|cat >/dev/null; printf 'a\\033[2Jb\\n' >&2; exit 1",
       true, "a?[2Jb"},
      {"a command that is killed", "|cat >/dev/null; kill -9 $$", true,
       "the printer command was killed (Killed)"},
      {"a path in a directory that does not exist", "NODIR/PRN.TXT", true,
       "NODIR/PRN.TXT: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    usePrinter(c.setting);
    EXPECT_EQ(printerOpen(), c.setting != "NODIR/PRN.TXT");
    printerWrite("text\r\n");
    const PrinterOutcome outcome = printerClose();
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_EQ(outcome.detail, c.detail);
  }
  // A command that is not there: the shell's own line says so.
  usePrinter("|no-such-printer-command-here");
  printerOpen();
  printerWrite("text\r\n");
  const PrinterOutcome missing = printerClose();
  EXPECT_TRUE(missing.failed);
  EXPECT_NE(missing.detail.find("no-such-printer-command-here"), std::string::npos)
      << missing.detail;
  EXPECT_NE(missing.detail.find("not found"), std::string::npos) << missing.detail;
  // After a failed job the next one starts afresh.
  usePrinter("AFTER.PRN");
  ASSERT_TRUE(printerOpen());
  printerWrite("ok");
  EXPECT_FALSE(printerClose().failed);
  EXPECT_EQ(readFile("AFTER.PRN"), "ok");
}

}  // namespace
}  // namespace platform
