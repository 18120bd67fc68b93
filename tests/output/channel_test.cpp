// The output channel: page headers byte for byte, page numbers across documents, the report
// column heading, the three targets, and the DOS errors of the listing file and the printer.
#include "output/channel.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/screen.h"
#include "output/file_ops.h"
#include "output/text_file.h"
#include "platform/clock.h"
#include "platform/scripted_terminal.h"
#include "run/program_loop.h"
#include "run/startup.h"
#include "scanner/references.h"
#include "state/end_run.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "tests/support/test_support.h"

namespace output {
namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string Stamp = "12-31-2026 @ 23:59";
const std::string Tag = "  [ QUERNAX ]";

std::string blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// Row 25, columns 1..52 (the message field) of a screen.
std::string messageField(const platform::Screen& screen) {
  std::string row;
  for (int c = 0; c < 52; ++c) row += static_cast<char>(screen.cells[24][c].ch);
  return row;
}

std::string padded52(const std::string& text) {
  return text + blanks(52 - int(text.size()));
}

// Keeps an environment variable for the test and puts it back afterwards.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
  }
  ~SavedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  void set(const std::string& value) { setenv(name_, value.c_str(), 1); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

bool devFullWritable() {
  return access("/dev/full", W_OK) == 0;
}

// The channel on its own: settings from a command tail, a fixed stamp, program NAME.BAS, a
// scripted terminal for the message panels.
class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    run::resetAllState();
    console::console.terminal = &terminal_;
    terminal_.onRead = [this](const platform::Screen& s) { messages_.push_back(messageField(s)); };
    useSettings("");
  }
  ~ChannelTest() override {
    run::resetAllState();
    console::console = console::ConsoleState{};
  }

  void useSettings(const char* tail) {
    state::Settings& s = state::settings;
    s = state::Settings{};
    s.DateTimeStamp = Stamp;
    const state::CommandLineResult parsed = state::parseCommandLine(tail, s);
    s.Mode = state::printModeFrom(parsed);
    state::derivePrintSettings(s);
    state::makeMarginTexts(s);
    state::program.SourceFileName = "NAME.BAS";
    state::program.HeaderName = "NAME.BAS";
    scanner::refs.LongestNameLength = 8;
    channel = OutputChannel{};
  }

  void openListing(const std::string& name) {
    channel.ReportFileMode = false;
    channel.OutputToFile = true;
    createFile(name);
    ASSERT_FALSE(lastFileOpFailed());
    openFile(name, channel.ListingFile);
    ASSERT_GE(channel.ListingFile, 0);
  }

  void emit(const std::string& text) {
    channel.OutputLine = text;
    emitLine();
  }

  TempDir dir_;
  platform::ScriptedTerminal terminal_;
  std::vector<std::string> messages_;  // row 25 at every key read
};

struct HeaderCase {
  const char* tail;
  int margin;      // blanks before the stamp
  int gap;         // blanks between stamp and file name: (W - margin) \ 2 - 18
  int pageBlanks;  // blanks before "Page": margin + ListWidth - 8
};

const HeaderCase HeaderCases[] = {
    {"", 0, 16, 62},           // W 68, ListWidth 70
    {"L=10", 10, 11, 62},      // ListWidth 60: the word Page stays at column 63
    {"/D", 0, 40, 110},        // W 116, ListWidth 118
    {"/D L=10", 10, 35, 110},  // ListWidth 108
};

std::string headerLines(const HeaderCase& c, const std::string& page) {
  return blanks(c.margin) + Stamp + blanks(c.gap) + "NAME.BAS" + Tag + "\r\n" +
         blanks(c.pageBlanks) + "Page " + page + "\r\n";
}

TEST_F(ChannelTest, PageHeadersWithFormFeedsFromTheSecondPageOn) {
  for (const HeaderCase& c : HeaderCases) {
    useSettings(c.tail);
    openListing("NAME.LST");
    startPage();
    EXPECT_EQ(channel.LineOnPage, 3);
    startPage();
    channel.PageNumber = 9;
    startPage();
    channel.PageNumber = 99;
    startPage();
    closeOutput();
    EXPECT_EQ(readFile("NAME.LST"), headerLines(c, " 1") + "\f\r\n" + headerLines(c, " 2") +
                                        "\f\r\n" + headerLines(c, " 10") + "\f\r\n" +
                                        headerLines(c, " 100"))
        << "tail \"" << c.tail << "\"";
  }
}

TEST_F(ChannelTest, EmptyLineIsALineEndAlone) {
  openListing("NAME.LST");
  emit("");
  emit("abc");
  closeOutput();
  EXPECT_EQ(readFile("NAME.LST"), "\r\nabc\r\n");
  EXPECT_EQ(channel.OutputLine, "");
}

TEST_F(ChannelTest, ReportPageHeaderHasTheColumnHeading) {
  const struct {
    const char* tail;
    int margin, gap;
    const char* title;
    int longest;
    std::string heading;  // title, then the report's name width + 4 - title length + 6 blanks
  } cases[] = {
      {"", 0, 16, "Line Labels", 8, "Line Labels" + blanks(7) + "Line # References"},
      {"L=10", 10, 11, "Line Labels", 8,
       blanks(10) + "Line Labels" + blanks(7) + "Line # References"},
      {"", 0, 16, "Variables", 20, "Variables" + blanks(21) + "Line # References"},
  };
  for (const auto& c : cases) {
    useSettings(c.tail);
    channel.ReportNameWidth = c.longest;
    channel.SectionTitle = c.title;
    channel.ReportFileMode = true;
    channel.ReportFileName = "NAME.XRF";
    startReportPage();
    EXPECT_EQ(channel.LineOnPage, 5);
    closeOutput();
    EXPECT_EQ(readFile("NAME.XRF"), blanks(c.margin) + Stamp + blanks(c.gap) + "NAME.BAS" + Tag +
                                        "\r\n" + blanks(62) + "Page  1\r\n" + c.heading +
                                        "\r\n \r\n")
        << c.heading;
  }
}

TEST_F(ChannelTest, CountReportLineStartsAReportPagePastLine58) {
  channel.ReportFileMode = true;
  channel.ReportFileName = "NAME.XRF";
  startReportPage();
  channel.LineOnPage = 57;
  countReportLine();
  EXPECT_EQ(channel.LineOnPage, 58);
  EXPECT_EQ(channel.PageNumber, 1);
  countReportLine();
  EXPECT_EQ(channel.LineOnPage, 5);
  closeOutput();
  const std::string header = Stamp + blanks(16) + "NAME.BAS" + Tag + "\r\n";
  const std::string heading = "Line Labels" + blanks(7) + "Line # References\r\n \r\n";
  EXPECT_EQ(readFile("NAME.XRF"), header + blanks(62) + "Page  1\r\n" + heading + "\f\r\n" +
                                      header + blanks(62) + "Page  2\r\n" + heading);
}

TEST_F(ChannelTest, PageNumbersRunOnAcrossTheDocumentsOfAProgram) {
  const std::string header = Stamp + blanks(16) + "NAME.BAS" + Tag + "\r\n";
  run::resetProgramState();
  openListing("NAME.LST");
  emit(state::settings.PrinterSetupString);
  for (int page = 1; page <= 3; ++page) startPage();
  emit(state::settings.DocumentEndString);
  closeOutput();

  // The report: a document of its own, so no form feed before its first page, numbered on.
  channel.FirstPageOfDocument = true;
  channel.ReportFileMode = true;
  channel.ReportFileName = "NAME.XRF";
  emit(state::settings.PrinterSetupString);
  startReportPage();
  emit(state::settings.DocumentEndString);
  closeOutput();
  channel.ReportFileMode = false;
  EXPECT_EQ(readFile("NAME.XRF"), "\r\n" + header + blanks(62) + "Page  4\r\n" + "Line Labels" +
                                      blanks(7) + "Line # References\r\n \r\n\f\r\n");

  // The next program starts again at page 1.
  run::resetProgramState();
  state::program.SourceFileName = "NEXT.BAS";
  state::program.HeaderName = "NEXT.BAS";
  openListing("NEXT.LST");
  startPage();
  closeOutput();
  EXPECT_EQ(readFile("NEXT.LST"),
            Stamp + blanks(16) + "NEXT.BAS" + Tag + "\r\n" + blanks(62) + "Page  1\r\n");
}

TEST_F(ChannelTest, PrinterGetsReportLinesWhateverReportFileModeSays) {
  SavedEnv printer("QUERNAX_PRINTER");
  printer.set(dir_.path() + "/PRN.OUT");
  run::resetProgramState();
  channel.OutputToFile = false;
  channel.ReportFileMode = true;
  channel.ReportFileName = "NAME.XRF";
  emit("one");
  emit("");
  endPrinterJob();
  EXPECT_EQ(readFile("PRN.OUT"), "one\r\n\r\n");
  EXPECT_FALSE(fileExists("NAME.XRF"));
  EXPECT_TRUE(messages_.empty());
}

// The documents of a program as Parts of the program send them to the printer.
void printDocument(bool report, bool withPage) {
  channel.FirstPageOfDocument = true;
  channel.ReportFileMode = report;
  channel.OutputLine = state::settings.PrinterSetupString;
  emitLine();
  if (withPage) {
    if (report) {
      startReportPage();
    } else {
      startPage();
    }
    channel.OutputLine = "text";
    emitLine();
  }
  channel.OutputLine = state::settings.DocumentEndString;
  emitLine();
  channel.ReportFileMode = false;
}

// A printer that cannot be opened is not reported while the documents go to it, but once, when
// the program's printer job ends after them: the message of DOS error 68, then what went wrong.
TEST_F(ChannelTest, UnopenablePrinterIsReportedOnceAfterTheDocuments) {
  SavedEnv printer("QUERNAX_PRINTER");
  const std::string path = dir_.path() + "/NODIR/PRN";
  printer.set(path);
  const std::vector<std::string> notice = {
      padded52("    DOS Error #  68  Device unavailable"),
      padded52((path + ": No such file or directory").substr(0, 52))};

  run::resetProgramState();
  channel.OutputToFile = false;
  printDocument(false, true);  // listing
  printDocument(true, true);   // .XRF report
  printDocument(true, true);   // .RWD report
  EXPECT_EQ(messages_, std::vector<std::string>{});
  EXPECT_FALSE(finishPrinterJob());
  EXPECT_EQ(messages_, notice);

  // A selective listing that never reached a page, then a report.
  messages_.clear();
  run::resetProgramState();
  channel.OutputToFile = false;
  printDocument(false, false);
  printDocument(true, true);
  EXPECT_FALSE(finishPrinterJob());
  EXPECT_EQ(messages_, notice);

  // A job with nothing printed has not failed.
  messages_.clear();
  EXPECT_TRUE(finishPrinterJob());
  EXPECT_EQ(messages_, std::vector<std::string>{});
}

// A write that fails after some lines: the message, the end of the run, the lines before kept.
TEST_F(ChannelTest, FailedListingWriteEndsTheRunAndKeepsWhatWasWritten) {
  openListing("NAME.LST");
  emit("first line");
  emit("second line");
  const std::string kept = "first line\r\nsecond line\r\n";

  // The file may not grow: the next write fails as on a full disk.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = kept.size();
  setrlimit(RLIMIT_FSIZE, &limit);
  channel.OutputLine = "third line";
  bool ended = false;
  try {
    // The lines are collected in a block; the failure shows when the block is written.
    emitLine();
    flushListing();
  } catch (const state::RunEnded&) {
    ended = true;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_TRUE(ended);
  EXPECT_EQ(messages_, std::vector<std::string>{padded52("    DOS Error #  61  Disk is full")});
  EXPECT_EQ(channel.ListingFile, -1);  // closed
  EXPECT_EQ(readFile("NAME.LST"), kept);
}

// Whole runs on a scripted terminal in a directory with one program, with a fixed clock.
class ChannelRunTest : public ::testing::Test {
 protected:
  ChannelRunTest() : printer_("QUERNAX_PRINTER") {
    static const platform::LocalTime fixed{2026, 12, 31, 23, 59};
    platform::setFixedLocalTime(&fixed);
    writeFile("A.BAS", "CLS\r\nPRINT TOTAL\r\nTOTAL = TOTAL + 1\r\nEND\r\n");
  }
  ~ChannelRunTest() override {
    platform::setFixedLocalTime(nullptr);
    run::resetAllState();
    console::console = console::ConsoleState{};
  }

  // Runs with the command tail: Down and Enter pick A.BAS, every later read is answered with
  // Esc (the end of the script). Returns row 25 at each read.
  std::vector<std::string> run(const std::string& tail) {
    platform::ScriptedTerminal terminal;
    terminal.push(platform::Key::Down);
    terminal.push(platform::Key::Enter);
    std::vector<std::string> rows;
    terminal.onRead = [&](const platform::Screen& s) { rows.push_back(messageField(s)); };
    run::runQuernax(tail, terminal);
    console::console.terminal = nullptr;
    return rows;
  }

  TempDir dir_;
  SavedEnv printer_;
};

TEST_F(ChannelRunTest, FullDiskEndsTheRunWithDiskIsFull) {
  if (!devFullWritable()) GTEST_SKIP() << "/dev/full cannot be written here";
  ASSERT_EQ(symlink("/dev/full", "A.LST"), 0);
  const auto rows = run("O=YNNNF");
  // The pick, then the message; its key ends the run.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], padded52("    DOS Error #  61  Disk is full"));
}

// A failed write of the user-label report is shown on the screen of its printing (the progress
// texts of the sort on rows 22 and 23, no counters of the second pass), and the run ends
// before the reserved-word pass begins.
TEST_F(ChannelRunTest, FailedReportWriteShowsOnItsOwnScreenBeforeTheNextPass) {
  if (!devFullWritable()) GTEST_SKIP() << "/dev/full cannot be written here";
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "Total" + std::to_string(i % 400) + " = Count + 1\r\n";
  writeFile("A.BAS", source);  // a report of more than one block of the writer
  ASSERT_EQ(symlink("/dev/full", "A.XRF"), 0);
  platform::ScriptedTerminal terminal;
  terminal.push(platform::Key::Down);
  terminal.push(platform::Key::Enter);
  std::vector<platform::Screen> screens;
  terminal.onRead = [&](const platform::Screen& s) { screens.push_back(s); };
  run::runQuernax("O=YNYYF", terminal);
  console::console.terminal = nullptr;

  // The pick, then the message; its key ends the run.
  ASSERT_EQ(screens.size(), 3u);
  const platform::Screen& shown = screens[2];
  EXPECT_EQ(messageField(shown), padded52("    DOS Error #  61  Disk is full"));
  auto text = [&shown](int row, int column, std::size_t length) {
    std::string t;
    for (std::size_t k = 0; k < length; ++k)
      t += static_cast<char>(shown.cells[row - 1][column - 1 + k].ch);
    return t;
  };
  EXPECT_EQ(text(22, 10, 33), " Matching and Sorting stuff .... ");
  EXPECT_EQ(text(23, 20, 42), "Sorting...Matching..Sorting... Printing...");
  EXPECT_EQ(text(19, 46, 5), "     ");  // the second pass's line counter: never shown
  EXPECT_EQ(text(20, 45, 5), "     ");  // nor its reference counter
  EXPECT_FALSE(fileExists("A.RWD"));
}

TEST_F(ChannelRunTest, ReadOnlyListingFileIsReadOnlyConflict) {
  writeFile("A.LST", "old listing");
  ASSERT_EQ(chmod("A.LST", 0444), 0);
  const auto rows = run("O=YNNNF");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], padded52("    DOS Error #  87  Read-only conflict"));
  EXPECT_EQ(readFile("A.LST"), "old listing");
}

TEST_F(ChannelRunTest, PrinterReceivesTheBytesOfTheFiles) {
  for (const char* tail : {"O=YNYNF", "/D L=4 O=YNYNF"}) {
    run(tail);
    const std::string files = readFile("A.LST") + readFile("A.XRF");
    ASSERT_NE(readFile("A.LST"), "") << tail;
    ASSERT_NE(readFile("A.XRF"), "") << tail;
    unlink("A.LST");
    unlink("A.XRF");

    printer_.set(dir_.path() + "/PRN.OUT");
    std::string printerTail = tail;
    printerTail.back() = 'P';
    const auto rows = run(printerTail);
    unsetenv("QUERNAX_PRINTER");
    EXPECT_EQ(readFile("PRN.OUT"), files) << tail;
    EXPECT_FALSE(fileExists("A.LST"));
    for (const std::string& row : rows) EXPECT_EQ(row.find("DOS Error"), std::string::npos);
    unlink("PRN.OUT");
  }
}

// A printer job that fails (a command that cannot run or exits badly, a path that cannot be
// written) is reported after the program's documents instead of " End of current program
// X-Ref" and "Output on: PRINTER": the message of DOS error 68, then the command's first line of
// standard error or what went wrong. The pick follows.
TEST_F(ChannelRunTest, FailedPrinterIsReportedAfterTheDocuments) {
  struct Case {
    const char* name;
    std::string setting;
    std::string detail;
  };
  const std::string path = dir_.path() + "/NODIR/PRN";
  const std::vector<Case> cases = {
      {"a command that fails", "|cat >/dev/null; false",
       "the printer command exited with status 1"},
      {"a command that says why",
       "|cat >/dev/null; echo 'lp: Error - no default destination' >&2; exit 1",
       "lp: Error - no default destination"},
      {"a path that cannot be written", path, path + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer_.set(c.setting);
    std::vector<std::string> row22;
    platform::ScriptedTerminal terminal;
    terminal.push(platform::Key::Down);
    terminal.push(platform::Key::Enter);
    std::vector<std::string> rows;
    terminal.onRead = [&](const platform::Screen& s) {
      rows.push_back(messageField(s));
      std::string text;
      for (const platform::Cell& cell : s.cells[21]) text += static_cast<char>(cell.ch);
      row22.push_back(text);
    };
    run::runQuernax("O=YNYNP", terminal);
    console::console.terminal = nullptr;
    const std::string blank(52, ' ');
    // Down and Enter at the pick, the key of the reminder, of each message, Esc at the pick.
    EXPECT_EQ(rows, (std::vector<std::string>{blank, blank,
                                              padded52("Make sure your printer is on and READY"),
                                              padded52("    DOS Error #  68  Device unavailable"),
                                              padded52(c.detail.substr(0, 52)), blank}));
    for (const std::string& text : row22)
      EXPECT_EQ(text.find("Output on: PRINTER"), std::string::npos) << text;
    EXPECT_FALSE(fileExists("A.LST"));
    EXPECT_FALSE(fileExists("A.XRF"));
  }
}

}  // namespace
}  // namespace output
