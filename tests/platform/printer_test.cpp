#include "platform/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace platform
