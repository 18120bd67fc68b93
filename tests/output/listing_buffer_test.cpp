// The listing file is written in blocks: whatever was emitted is in the file whenever the user
// is asked anything (a key wait, a message, the overflow notice), when the listing is closed
// and when the run ends; a listing larger than one block arrives whole and in order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/screen.h"
#include "output/channel.h"
#include "output/file_ops.h"
#include "platform/scripted_terminal.h"
#include "run/startup.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "tests/support/test_support.h"

namespace output {
namespace {

using testing_support::readFile;
using testing_support::TempDir;

class ListingBufferTest : public ::testing::Test {
 protected:
  ListingBufferTest() {
    run::resetAllState();
    console::console.terminal = &terminal_;
    // What the file holds at each key read.
    terminal_.onRead = [this](const platform::Screen&) { seen_.push_back(readFile("NAME.LST")); };
    state::program.SourceFileName = "NAME.BAS";
    state::program.HeaderName = "NAME.BAS";
    channel.ReportFileMode = false;
    channel.OutputToFile = true;
    createFile("NAME.LST");
    openFile("NAME.LST", channel.ListingFile);
  }
  ~ListingBufferTest() override {
    run::resetAllState();
    console::console = console::ConsoleState{};
  }

  void emit(const std::string& text) {
    channel.OutputLine = text;
    emitLine();
  }

  TempDir dir_;
  platform::ScriptedTerminal terminal_{{platform::Key::Enter, platform::Key::Enter}};
  std::vector<std::string> seen_;
};

TEST_F(ListingBufferTest, LinesAreInTheFileAtAKeyWait) {
  ASSERT_GE(channel.ListingFile, 0);
  emit("one");
  emit("two");
  console::waitKey();
  emit("three");
  console::readKey();
  EXPECT_EQ(seen_, (std::vector<std::string>{"one\r\ntwo\r\n", "one\r\ntwo\r\nthree\r\n"}));
}

TEST_F(ListingBufferTest, LinesAreInTheFileWhenAMessageIsShown) {
  emit("before the message");
  console::setMessageLine("This program contains line numbers- not accepted.");
  console::showMessage();
  EXPECT_EQ(seen_, std::vector<std::string>{"before the message\r\n"});
}

TEST_F(ListingBufferTest, LinesAreInTheFileWhenABatchMessageIsPrinted) {
  std::vector<std::string> atMessage;
  console::console.messageSink = [&](const std::string&) {
    atMessage.push_back(readFile("NAME.LST"));
  };
  emit("listed");
  console::setMessageLine("This is not an ASCII file. CH= 9");
  console::showMessage();
  EXPECT_EQ(atMessage, std::vector<std::string>{"listed\r\n"});
}

TEST_F(ListingBufferTest, ClosingAndEndingTheRunWriteEverything) {
  emit("closed");
  closeOutput();
  EXPECT_EQ(readFile("NAME.LST"), "closed\r\n");
  EXPECT_EQ(channel.ListingFile, -1);

  openFile("NAME.LST", channel.ListingFile);
  ASSERT_GE(channel.ListingFile, 0);
  emit("ended");  // seven bytes written over the eight of "closed" CR LF
  closeFilesForExit();
  EXPECT_EQ(readFile("NAME.LST"), "ended\r\n\n");
}

TEST_F(ListingBufferTest, AListingOfManyBlocksArrivesWholeAndInOrder) {
  std::string expected;
  for (int k = 0; k < 20000; ++k) {
    const std::string line = "line " + std::to_string(k) + std::string(k % 90, '.');
    emit(line);
    expected += line + "\r\n";
  }
  ASSERT_GT(expected.size(), 4 * ListingBuffer::Capacity);
  closeOutput();
  EXPECT_EQ(readFile("NAME.LST"), expected);
  EXPECT_FALSE(lastFileOpFailed());
}

// Every write but the last is a whole block, also around a line longer than a block: an old
// listing that is written over is never left with a partly written page.
TEST_F(ListingBufferTest, BlocksAreWrittenWhole) {
  const std::size_t block = ListingBuffer::Capacity;
  std::string expected;
  for (std::size_t k = 0; readFile("NAME.LST").empty(); ++k) {
    const std::string line = "line " + std::to_string(k) + std::string(k % 90, '.');
    emit(line);
    expected += line + "\r\n";
  }
  EXPECT_EQ(readFile("NAME.LST"), expected.substr(0, block));
  const std::string longLine(2 * block + 123, 'x');
  emit(longLine);
  expected += longLine + "\r\n";
  const std::string written = readFile("NAME.LST");
  EXPECT_EQ(written.size(), 3 * block);
  EXPECT_EQ(written, expected.substr(0, 3 * block));
  closeOutput();
  EXPECT_EQ(readFile("NAME.LST"), expected);
  EXPECT_FALSE(lastFileOpFailed());
}

}  // namespace
}  // namespace output
