// Bad input and faults: programs the cross-referencer cannot take (empty, binary, NUL bytes, no
// line end at all, a million lines), programs that go away before they are read, settings that
// are no sizes, and output files that cannot be written. Each must give its message and leave
// every other file as it was; nothing may crash. Batch mode and the interactive program run in
// the test process; the start-up checks run the built program on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "console/screen.h"
#include "output/text_file.h"
#include "platform/clock.h"
#include "platform/scripted_terminal.h"
#include "run/batch.h"
#include "run/startup.h"
#include "scanner/references.h"
#include "state/settings.h"
#include "tests/support/test_support.h"

namespace run {

using state::applyMemoryRule;
using state::Settings;
namespace {

namespace Key = platform::Key;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::runningAsRoot;
using testing_support::TempDir;
using testing_support::writeFile;

const platform::LocalTime FixedTime{2025, 11, 7, 16, 42};
const std::string Stamp = "11-07-2025 @ 16:42";

std::string crlf(const std::string& text) {
  return text + "\r\n";
}

// A page header of NAME in standard print, no margin: a form-feed line unless it is the first
// page, the stamp with 16 blanks, the name and the tag, then 62 blanks, "Page" and the number.
std::string header(const std::string& name, int page) {
  return (page == 1 ? "" : crlf("\f")) +
         crlf(Stamp + std::string(16, ' ') + name + "  [ QUERNAX ]") +
         crlf(std::string(62, ' ') + "Page  " + std::to_string(page));
}

// A listing line: the line number as the listing's number column holds it, two blanks, the
// text.
std::string listed(const std::string& number, const std::string& text) {
  return crlf(number + "  " + text);
}

// The listing of a program whose first page holds the given lines: the empty set-up line, the
// header, the lines, the end line (a form feed).
std::string listingOf(const std::string& name, const std::string& lines) {
  return crlf("") + header(name, 1) + lines + crlf("\f");
}

// Fixed clock, no memory setting, a fresh current directory.
class BadInputTest : public ::testing::Test {
 public:
  BadInputTest() {
    if (const char* old = std::getenv("QUERNAX_MEMORY")) savedBudget_ = old;
    hadBudget_ = std::getenv("QUERNAX_MEMORY") != nullptr;
    unsetenv("QUERNAX_MEMORY");
    platform::setFixedLocalTime(&FixedTime);
  }
  ~BadInputTest() override {
    platform::setFixedLocalTime(nullptr);
    if (hadBudget_)
      setenv("QUERNAX_MEMORY", savedBudget_.c_str(), 1);
    else
      unsetenv("QUERNAX_MEMORY");
  }

  // Batch mode in this process; what it wrote on standard error goes to `messages`. The
  // documents of a program that fails are kept (--keep-partial), to be compared.
  static int batch(const std::vector<std::string>& args, std::string& messages) {
    ::testing::internal::CaptureStderr();
    BatchOptions keep;
    keep.keepPartial = true;
    const int status = runBatch(args, keep);
    messages = messageLines(::testing::internal::GetCapturedStderr());
    return status;
  }

  // Batch mode's messages, each line "quernax: NAME: text", with the text's leading blanks (as
  // on the message line) taken off.
  static std::string messageLines(const std::string& written) {
    std::string messages;
    std::size_t start = 0;
    while (start < written.size()) {
      std::size_t end = written.find('\n', start);
      end = end == std::string::npos ? written.size() : end + 1;
      std::string line = written.substr(start, end - start);
      const std::size_t name = line.find(": ");
      const std::size_t text = name == std::string::npos ? name : line.find(": ", name + 2);
      if (text != std::string::npos) {
        const std::size_t first = line.find_first_not_of(' ', text + 2);
        if (first != std::string::npos) line.erase(text + 2, first - (text + 2));
      }
      messages += line;
      start = end;
    }
    return messages;
  }

  TempDir dir_;

 private:
  bool hadBudget_ = false;
  std::string savedBudget_;
};

struct FileState {
  std::string bytes;
  struct timespec modified {};
};

// The whole file in one read (the programs here go up to 10 MB).
std::string wholeFile(const std::string& name) {
  std::string bytes;
  struct stat st {};
  const int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  if (fstat(fd, &st) == 0) bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (ssize_t n; got < bytes.size() && (n = read(fd, bytes.data() + got, bytes.size() - got)) > 0;)
    got += static_cast<std::size_t>(n);
  bytes.resize(got);
  close(fd);
  return bytes;
}

FileState stateOf(const std::string& name) {
  FileState state{wholeFile(name), {}};
  struct stat st {};
  if (stat(name.c_str(), &st) == 0) state.modified = st.st_mtim;
  return state;
}

// Removes the name when it goes out of scope: a symbolic link to /dev/full must not outlive its
// test, or the clean-up of the directory would change the device's permissions through it.
struct RemoveAtEnd {
  std::string name;
  ~RemoveAtEnd() { unlink(name.c_str()); }
};

void expectUnchanged(const std::string& name, const FileState& before) {
  const FileState after = stateOf(name);
  EXPECT_EQ(after.bytes, before.bytes) << name << " was changed";
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << name << " was written to";
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << name << " was written to";
}

// ---- Bad programs ----

struct BadProgramCase {
  const char* title;
  std::string bytes;     // X.BAS
  int status;            // of batch mode with a full listing
  std::string messages;  // standard error
  std::string listing;   // X.LST
};

// What batch mode adds after the refusal of a line longer than 248 characters.
const std::string LongLineNote =
    "quernax: X.BAS: the line is longer than 248 characters: --extended reads lines of any "
    "length\n";

TEST_F(BadInputTest, BadProgramsAreListedOrRejectedWithTheirCharacterCode) {
  const std::string rejected = listingOf("X.BAS", "");
  const std::string nul(1, '\0');
  const BadProgramCase cases[] = {
      // No line at all: the pass completes at once; the listing is a header and the end line.
      {"an empty file", "", 0, "", listingOf("X.BAS", "")},
      // The 0x7F of an executable's magic is plain ASCII; the 2 after ELF is the first control
      // character of the code line.
      {"a binary file",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0\x10\x10@\0\n",
                   29) +
           std::string("\xff\xfe\x00\x12\r\n", 6),
       1, "quernax: X.BAS:1: This is not an ASCII file. CH= 2\n", rejected},
      // NULs at either end of a line are trimmed off for the scanner (the listing keeps them);
      // a NUL inside the code is a control character.
      {"NUL bytes around and inside lines",
       nul + nul + "A = 1" + nul + nul + "\r\n" + nul + nul + nul + "\r\nB" + nul + "C = 2\r\n", 1,
       "quernax: X.BAS:3: This is not an ASCII file. CH= 0\n",
       listingOf("X.BAS", listed("   1", nul + nul + "A = 1" + nul + nul) +
                              listed("   2", nul + nul + nul))},
      // A line of only NULs is an empty code line, listed as it is.
      {"a line of NUL bytes only", nul + nul + "\r\nPRINT 1\r\n", 0, "",
       listingOf("X.BAS", listed("   1", nul + nul) + listed("   2", "PRINT 1"))},
      // 10 MB with no line end: the first line handed out is longer than 248 characters.
      {"10 MB without a line end", std::string(10 * 1024 * 1024, 'A'), 1,
       "quernax: X.BAS:1: This is not an ASCII file. CH= 255\n" + LongLineNote, rejected},
      // The same after good lines: the lines before it are listed, then the end line.
      {"a good line, then 10 MB without a line end",
       "X = 1\r\n" + std::string(10 * 1024 * 1024, 'B'), 1,
       "quernax: X.BAS:2: This is not an ASCII file. CH= 255\n" + LongLineNote,
       listingOf("X.BAS", listed("   1", "X = 1"))},
  };
  for (const BadProgramCase& c : cases) {
    SCOPED_TRACE(c.title);
    writeFile("X.BAS", c.bytes);
    std::remove("X.LST");
    const FileState source = stateOf("X.BAS");
    std::string messages;
    EXPECT_EQ(batch({"O=YNNNF", "X.BAS"}, messages), c.status);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(readFile("X.LST"), c.listing);
    EXPECT_FALSE(fileExists("X.XRF"));
    expectUnchanged("X.BAS", source);
  }
}

// Blanks and NULs around a line's code, from none to 19 before it and up to 8 after it (past
// the eight bytes taken at once): all are trimmed off, every name is found, an indented ' note
// stays a comment and a NUL inside the code, after a long indentation, is refused.
TEST_F(BadInputTest, BlanksAndNulsAroundCodeOfAnyLengthAreTrimmed) {
  const auto pad = [](int n, int shift) {
    std::string text;
    for (int k = 0; k < n; ++k) text += (k + shift) % 3 == 0 ? '\0' : ' ';
    return text;
  };
  std::string program;
  for (int n = 0; n < 20; ++n) {
    program += pad(n, 0) + "A" + std::to_string(n) + " =" + std::string(n % 8, ' ') + "C" +
               std::to_string(n) + pad(n % 9, 1) + "\r\n";
    program += pad(n, 2) + "' B" + std::to_string(n) + "\r\n";
  }
  writeFile("X.BAS", program);
  std::string messages;
  ASSERT_EQ(batch({"O=NNYNF", "X.BAS"}, messages), 0) << messages;
  EXPECT_EQ(messages, "");
  const std::string xref = readFile("X.XRF");
  for (int n = 0; n < 20; ++n) {
    for (const char* letter : {"A", "C"}) {
      const std::string name = letter + std::to_string(n);
      EXPECT_NE(xref.find("\r\n" + name + std::string(8 - name.size(), ' ')), std::string::npos)
          << name;
    }
    EXPECT_EQ(xref.find("B" + std::to_string(n) + " "), std::string::npos)
        << "the name of a comment was taken";
  }

  writeFile("X.BAS", std::string(12, ' ') + "A = 1" + std::string(1, '\0') + "B\r\n");
  EXPECT_EQ(batch({"O=NNYNF", "X.BAS"}, messages), 1);
  EXPECT_EQ(messages, "quernax: X.BAS:1: This is not an ASCII file. CH= 0\n");
}

TEST_F(BadInputTest, ALineWithoutEndIsRejectedAfterOneBlockOfTheFile) {
  // The reader holds one 4096-byte block: the first line of a 10 MB file without a line end is
  // that block, and nothing past it has been read.
  writeFile("X.BAS", std::string(10 * 1024 * 1024, 'A'));
  bool atEnd = true;
  const std::string line = output::readTextLine("X.BAS", atEnd);
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(line, std::string(output::ReadBufferSize, 'A'));
  ASSERT_TRUE(output::reader.open);
  EXPECT_EQ(output::reader.buffer.size(), output::ReadBufferSize);
  EXPECT_EQ(lseek(output::reader.handle, 0, SEEK_CUR), static_cast<off_t>(output::ReadBufferSize));
  // The source is opened for reading only.
  EXPECT_EQ(fcntl(output::reader.handle, F_GETFL) & O_ACCMODE, O_RDONLY);
  output::readTextLine("", atEnd);
  EXPECT_TRUE(atEnd);
  EXPECT_FALSE(output::reader.open);
  EXPECT_TRUE(output::reader.buffer.empty());
}

// A million lines "A = B": two references a line. The default budget of 64M gives
// MaxRefs = (67108864 - 6000) \ 64 = 1048482; that slot is filled by the B of line 524241.
// Every number is printed whole; the listing's number column has the seven places of
// 1000000.
constexpr int MillionLines = 1000000;
const std::string OverflowMessage =
    "quernax: X.BAS:524241: REF OVERFLOW at Line # 524241  Ref # 1048482  :Maximum Refs is "
    "1048482\n"
    "quernax: X.BAS: the reference table holds 1048482 references: set QUERNAX_MEMORY higher "
    "(64 bytes a reference)\n";
const std::string OverflowMarker =
    std::string(20, '=') + " Start of Ref Limit Overflow " + std::string(20, '=');

std::string millionLineProgram() {
  std::string text;
  text.reserve(MillionLines * 7u);
  for (int i = 0; i < MillionLines; ++i) text += "A = B\r\n";
  return text;
}

TEST_F(BadInputTest, MillionLinesOverflowTheDefaultTableAndTheListingRunsOn) {
  writeFile("X.BAS", millionLineProgram());
  std::string messages;
  EXPECT_EQ(batch({"O=YNYNF", "X.BAS"}, messages), 1);
  EXPECT_EQ(messages, OverflowMessage);
  EXPECT_FALSE(fileExists("X.XRF"));  // no report after an overflow

  const std::string lst = readFile("X.LST");
  const std::size_t marker = lst.find(OverflowMarker);
  ASSERT_NE(marker, std::string::npos);
  EXPECT_EQ(lst.find(OverflowMarker, marker + 1), std::string::npos);
  // The marker stands between lines 524240 and 524241 (the 24th and 25th of page 9362).
  const std::string before = listed(" 524240", "A = B");
  ASSERT_GE(marker, before.size());
  EXPECT_EQ(lst.substr(marker - before.size(), before.size()), before);
  EXPECT_EQ(lst.substr(marker, OverflowMarker.size() + 2 + 16),
            crlf(OverflowMarker) + listed(" 524241", "A = B"));

  // The marker takes one place on its page, so that page carries lines 524217..524271; the
  // 475729 lines after it fill 8495 pages and 9 lines of page 17858, the last one.
  std::string tail = header("X.BAS", 17858);
  for (int n = 999992; n <= 999999; ++n) tail += listed(" " + std::to_string(n), "A = B");
  tail += listed("1000000", "A = B") + crlf("\f");
  ASSERT_GE(lst.size(), tail.size());
  EXPECT_EQ(lst.substr(lst.size() - tail.size()), tail);
}

TEST_F(BadInputTest, MillionLinesOverflowTheDefaultTableAndEndTheRunWithoutAListing) {
  writeFile("X.BAS", millionLineProgram());
  std::string messages;
  EXPECT_EQ(batch({"O=NNYYF", "X.BAS"}, messages), 1);
  EXPECT_EQ(messages, OverflowMessage);  // once: no second pass follows
  EXPECT_FALSE(fileExists("X.LST"));
  EXPECT_FALSE(fileExists("X.XRF"));
  EXPECT_FALSE(fileExists("X.RWD"));
}

// The interactive program on the programs of the directory with preset answers; the texts of
// row 25 at every key read.
struct InteractiveRun {
  std::vector<std::string> rows25;
  int readsPastScript = 0;
};

std::string rowText(const platform::Screen& screen, int row) {
  std::string text;
  for (const platform::Cell& cell : screen.cells[row - 1]) text += static_cast<char>(cell.ch);
  return text;
}

InteractiveRun runInteractive(const std::string& tail, std::deque<platform::KeyCode> keys,
                              std::function<void(int)> atRead = nullptr) {
  platform::ScriptedTerminal terminal(std::move(keys));
  InteractiveRun result;
  terminal.onRead = [&](const platform::Screen& screen) {
    if (atRead) atRead(static_cast<int>(result.rows25.size()));
    result.rows25.push_back(rowText(screen, 25));
  };
  runQuernax(tail, terminal);
  result.readsPastScript = terminal.readsPastScript;
  resetAllState();
  return result;
}

bool anyRowHolds(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// Picks X.BAS after `between` has run while the program list is on the screen; the source
// cannot be read then, which must be its DOS error (and no documents), not an empty program.
void pickUnreadableProgram(const std::function<void()>& between, const std::string& message) {
  writeFile("X.BAS", "X = 1\r\n");
  // Down and Enter pick X.BAS; Enter answers the message; Esc at the pick ends the run.
  const InteractiveRun run =
      runInteractive("O=YNYNF", {Key::Down, Key::Enter, Key::Enter, Key::Esc}, [&](int read) {
        if (read == 0) between();
      });
  EXPECT_TRUE(anyRowHolds(run.rows25, message));
  EXPECT_EQ(run.readsPastScript, 0);
  EXPECT_FALSE(fileExists("X.LST"));
  EXPECT_FALSE(fileExists("X.XRF"));
}

TEST_F(BadInputTest, AProgramRemovedBeforeThePickIsFileNotFound) {
  pickUnreadableProgram([] { unlink("X.BAS"); }, "    DOS Error #  53  File not found");
}

TEST_F(BadInputTest, AProgramReplacedByAFifoBeforeThePickDoesNotWaitForAWriter) {
  writeFile("X.BAS", "X = 1\r\n");
  // Down and Enter pick X.BAS, which is a FIFO by then; Enter at the end of the program, Esc
  // at the pick. A pipe has no length: it reads as an empty program.
  const InteractiveRun run =
      runInteractive("O=YNNNF", {Key::Down, Key::Enter, Key::Enter, Key::Esc}, [](int read) {
        if (read == 0) {
          unlink("X.BAS");
          mkfifo("X.BAS", 0644);
        }
      });
  EXPECT_EQ(run.readsPastScript, 0);
  EXPECT_EQ(readFile("X.LST"), listingOf("X.BAS", ""));
}

// The interactive program writes no document over a program of its list: A.LST linked to
// B.BAS is refused when A.BAS is made, and B.BAS is left as it was.
TEST_F(BadInputTest, TheInteractiveProgramWritesNoDocumentOverAProgramOfItsList) {
  writeFile("A.BAS", "X = 1\r\n");
  writeFile("B.BAS", "Y = 2\r\n");
  const FileState other = stateOf("B.BAS");
  const RemoveAtEnd document{"A.LST"};
  ASSERT_EQ(link("B.BAS", "A.LST"), 0);
  // Down and Enter pick A.BAS; Enter answers the message; Esc at the pick ends the run.
  const InteractiveRun run =
      runInteractive("O=YNNNF", {Key::Down, Key::Enter, Key::Enter, Key::Esc}, nullptr);
  EXPECT_TRUE(anyRowHolds(run.rows25, "    DOS Error #  86  Sharing conflict"));
  EXPECT_EQ(run.readsPastScript, 0);
  expectUnchanged("B.BAS", other);
  EXPECT_EQ(readFile("B.BAS"), "Y = 2\r\n");
  EXPECT_EQ(readFile("A.LST"), "Y = 2\r\n");
}

TEST_F(BadInputTest, AProgramMadeUnreadableBeforeThePickIsAccessDenied) {
  if (runningAsRoot()) GTEST_SKIP() << "running as root: permission bits are not enforced";
  pickUnreadableProgram([] { chmod("X.BAS", 0); }, "    DOS Error #  75  Access denied");
  chmod("X.BAS", 0644);
}

// ---- Bad settings ----

struct ChildRun {
  int status = -1;
  std::string terminal;  // what the program wrote to its terminal
  std::string errors;    // its standard error
};

// Runs the built program with its standard input and output on a new 80 x 25 pseudo-terminal
// and standard error on a pipe; `memory` is QUERNAX_MEMORY (nullptr: unset). `answer` is typed
// once the program has written to the terminal. A program still running after 20 seconds is
// killed (it waits for keys that never come).
ChildRun runOnTerminal(const std::vector<std::string>& args, const char* memory,
                       const std::string& answer = "") {
  ChildRun result;
  int errors[2];
  if (pipe(errors) != 0) return result;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    dup2(errors[1], 2);
    close(errors[0]);
    close(errors[1]);
    if (memory)
      setenv("QUERNAX_MEMORY", memory, 1);
    else
      unsetenv("QUERNAX_MEMORY");
    std::vector<char*> argv;
    std::string binary = QUERNAX_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(errors[1]);
  if (pid < 0) {
    close(errors[0]);
    return result;
  }
  bool answered = answer.empty();
  bool masterOpen = true, errorsOpen = true;
  int idleRounds = 0;
  while ((masterOpen || errorsOpen) && idleRounds < 200) {
    struct pollfd fds[2] = {{masterOpen ? master : -1, POLLIN, 0},
                            {errorsOpen ? errors[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, 100) == 0) {
      ++idleRounds;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {  // ended; the pty may stay open a while
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      continue;
    }
    char buffer[4096];
    if (masterOpen && fds[0].revents) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) {
        masterOpen = false;
      } else {
        result.terminal.append(buffer, static_cast<std::size_t>(n));
        if (!answered) {
          answered = true;
          (void)!write(master, answer.data(), answer.size());
        }
      }
    }
    if (errorsOpen && fds[1].revents) {
      const ssize_t n = read(errors[0], buffer, sizeof buffer);
      if (n <= 0)
        errorsOpen = false;
      else
        result.errors.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (result.status < 0) {
    // Its terminal and pipe are closed; the process itself may take a moment to end.
    int status = 0;
    pid_t ended = 0;
    for (int round = 0; round < 1000 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++round)
      usleep(10000);
    if (ended != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.status = -2;  // had to be killed
    } else {
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  // Whatever is still in the pipe.
  char buffer[4096];
  fcntl(errors[0], F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
    result.errors.append(buffer, static_cast<std::size_t>(n));
  close(errors[0]);
  close(master);
  return result;
}

TEST_F(BadInputTest, AMemorySettingThatIsNoSizeStopsTheStartBeforeTheTerminalIsTouched) {
  writeFile("X.BAS", "X = 1\r\n");
  const std::vector<std::vector<std::string>> modes = {{}, {"--batch", "O=YNNNF", "X.BAS"}};
  for (const char* value : {"", "abc", "-5", "12Q"}) {
    for (const std::vector<std::string>& args : modes) {
      SCOPED_TRACE(std::string("QUERNAX_MEMORY='") + value + "'" + (args.empty() ? "" : " batch"));
      const ChildRun run = runOnTerminal(args, value);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.terminal, "");  // not even the screen set-up was sent
      // One line that names the setting with its value and gives an example of a size.
      ASSERT_FALSE(run.errors.empty());
      EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
      EXPECT_NE(run.errors.find(std::string("QUERNAX_MEMORY='") + value + "'"), std::string::npos)
          << run.errors;
      EXPECT_NE(run.errors.find("for example QUERNAX_MEMORY="), std::string::npos) << run.errors;
      EXPECT_FALSE(fileExists("X.LST"));
    }
  }
  // The same start with a size does take the terminal (it is ended with Esc at the pick).
  const ChildRun good = runOnTerminal({}, "64M", "\x1b");
  EXPECT_EQ(good.status, 0);
  EXPECT_NE(good.terminal, "");
  EXPECT_EQ(good.errors, "");
}

TEST_F(BadInputTest, AHugeMemorySettingGivesTheTableThatCanBeHad) {
  setenv("QUERNAX_MEMORY", "1000G", 1);
  writeFile("X.BAS", "Start: X = 1\r\nGOTO Start\r\n");
  std::string messages;
  const int status = batch({"O=YNYNF", "X.BAS"}, messages);
  if (status == 1) {
    EXPECT_EQ(messages, "quernax: Sorry, Not Enough Memory !\n");
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(readFile("X.LST"),
              listingOf("X.BAS", listed("   1", "Start: X = 1") + listed("   2", "GOTO Start")));
    EXPECT_TRUE(fileExists("X.XRF"));
  }

  // Interactively: the table is capped at the largest 32-bit index, or halved until it can be
  // had; the notice only when not even 300 references fit.
  std::remove("X.LST");
  const InteractiveRun run = runInteractive("O=YNNNF", {Key::Down, Key::Enter, Key::Enter});
  if (anyRowHolds(run.rows25, "Sorry, Not Enough Memory !")) {
    EXPECT_FALSE(fileExists("X.LST"));
  } else {
    EXPECT_EQ(readFile("X.LST"),
              listingOf("X.BAS", listed("   1", "Start: X = 1") + listed("   2", "GOTO Start")));
  }
  Settings s;
  ASSERT_TRUE(applyMemoryRule(s, 1000LL * 1024 * 1024 * 1024));
  EXPECT_EQ(s.MaxRefs, std::numeric_limits<std::int32_t>::max() - 1);
}

// ---- Faults while writing ----

struct WriteFaultCase {
  const char* title;
  std::function<void()> prepare;  // after A.BAS and X.BAS are written
  const char* answers;
  std::string message;   // for X.BAS, on standard error
  bool listingComplete;  // X.LST holds the whole listing (the report failed)
};

const std::string ProgramA = "X = 1\r\n";
const std::string ProgramX = "Start: Y = 2\r\nGOTO Start\r\n";

// Batch mode on A.BAS, then X.BAS, whose documents meet the fault: the message names the DOS
// error; A's documents are those of a run without the fault; neither source changes.
void checkWriteFault(const WriteFaultCase& c) {
  SCOPED_TRACE(c.title);
  const std::string listingA = listingOf("A.BAS", listed("   1", "X = 1"));
  std::string cleanReportA;
  {
    TempDir clean;
    writeFile("A.BAS", ProgramA);
    std::string messages;
    EXPECT_EQ(BadInputTest::batch({c.answers, "A.BAS"}, messages), 0);
    EXPECT_EQ(readFile("A.LST"), listingA);
    cleanReportA = readFile("A.XRF");
  }

  TempDir dir;
  const RemoveAtEnd listingLink{"X.LST"}, reportLink{"X.XRF"};
  writeFile("A.BAS", ProgramA);
  writeFile("X.BAS", ProgramX);
  c.prepare();
  const FileState sourceA = stateOf("A.BAS"), sourceX = stateOf("X.BAS");
  std::string messages;
  EXPECT_EQ(BadInputTest::batch({c.answers, "A.BAS", "X.BAS"}, messages), 1);
  EXPECT_EQ(messages, c.message);
  EXPECT_EQ(readFile("A.LST"), listingA);
  EXPECT_EQ(readFile("A.XRF"), cleanReportA);
  if (c.listingComplete) {
    EXPECT_EQ(readFile("X.LST"),
              listingOf("X.BAS", listed("   1", "Start: Y = 2") + listed("   2", "GOTO Start")));
  }
  expectUnchanged("A.BAS", sourceA);
  expectUnchanged("X.BAS", sourceX);
  chmod(".", 0755);
}

TEST_F(BadInputTest, WriteFaultsAreDosErrorsAndEarlierDocumentsStayIntact) {
  const WriteFaultCase cases[] = {
      {"a full disk", [] { ASSERT_EQ(symlink("/dev/full", "X.LST"), 0); }, "O=YNNNF",
       "quernax: X.BAS: DOS Error #  61  Disk is full\n", false},
      // The report collects its text in a buffer; the failure shows when the buffer is written.
      {"a full disk under the report", [] { ASSERT_EQ(symlink("/dev/full", "X.XRF"), 0); },
       "O=YNYNF", "quernax: X.BAS: DOS Error #  61  Disk is full\n", true},
      // A read-only file is refused by its attribute, as DOS does, so this holds for root too.
      {"a read-only listing file",
       [] {
         writeFile("X.LST", "old listing");
         ASSERT_EQ(chmod("X.LST", 0444), 0);
       },
       "O=YNNNF", "quernax: X.BAS: DOS Error #  87  Read-only conflict\n", false},
      {"a report file that cannot be created", [] { ASSERT_EQ(mkdir("X.XRF", 0755), 0); },
       "O=YNYNF", "quernax: X.BAS: DOS Error #  75  Access denied\n", true},
      // A FIFO without a reader is a device that is not ready; the open must not wait for one.
      {"a FIFO named like the listing", [] { ASSERT_EQ(mkfifo("X.LST", 0644), 0); }, "O=YNNNF",
       "quernax: X.BAS: DOS Error #  71  Drive not ready\n", false},
      {"a FIFO named like the report", [] { ASSERT_EQ(mkfifo("X.XRF", 0644), 0); }, "O=YNYNF",
       "quernax: X.BAS: DOS Error #  71  Drive not ready\n", true},
  };
  for (const WriteFaultCase& c : cases) checkWriteFault(c);

  // The read-only file kept its old contents.
  writeFile("X.BAS", ProgramX);
  writeFile("X.LST", "old listing");
  ASSERT_EQ(chmod("X.LST", 0444), 0);
  std::string messages;
  EXPECT_EQ(batch({"O=YNNNF", "X.BAS"}, messages), 1);
  EXPECT_EQ(readFile("X.LST"), "old listing");
}

TEST_F(BadInputTest, AReadOnlyDirectoryIsAccessDeniedAndEarlierDocumentsStayIntact) {
  if (runningAsRoot()) GTEST_SKIP() << "running as root: permission bits are not enforced";
  checkWriteFault({"a read-only directory",
                   [] {
                     writeFile("A.LST", "");  // A's listing exists already and can be rewritten
                     ASSERT_EQ(chmod(".", 0555), 0);
                   },
                   "O=YNNNF", "quernax: X.BAS: DOS Error #  75  Access denied\n", false});
}

// The built program in batch mode under a resource limit (RLIMIT_FSIZE: the size of the files
// it writes, as a full disk would set one; RLIMIT_NOFILE: its open files); its status and
// standard error.
ChildRun runWithLimit(const std::vector<std::string>& args, int resource, rlim_t limit) {
  ChildRun result;
  int errors[2];
  if (pipe(errors) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errors[1], 2);
    // Nothing inherited above the standard handles: the limit on open files then means the
    // same whatever the test runner left open (the sanitizers' runtime needs a free pair).
    close_range(3, ~0U, 0);
    const struct rlimit size = {limit, limit};
    setrlimit(resource, &size);
    std::vector<std::string> copies = {QUERNAX_BINARY, "--batch"};
    // Under valgrind the limit on open files set here is only valgrind's own; prlimit sets it
    // for the program itself.
    const char* prlimit = "/usr/bin/prlimit";
    if (resource == RLIMIT_NOFILE && access(prlimit, X_OK) == 0)
      copies.insert(copies.begin(), {prlimit, "--nofile=" + std::to_string(limit), "--"});
    if (resource == RLIMIT_AS && access(prlimit, X_OK) == 0)
      copies.insert(copies.begin(), {prlimit, "--as=" + std::to_string(limit), "--"});
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(errors[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
    result.errors.append(buffer, static_cast<std::size_t>(n));
  close(errors[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The text with every date and time stamp of a page header (mm-dd-yyyy @ hh:mm) replaced by
// the fixed clock's: the built program runs with the real clock.
std::string withFixedStamps(std::string text) {
  const std::string shape = "00-00-0000 @ 00:00";
  for (std::size_t at = 0; at + shape.size() <= text.size(); ++at) {
    bool match = true;
    for (std::size_t i = 0; i < shape.size() && match; ++i) {
      const char c = text[at + i];
      match = shape[i] == '0' ? (c >= '0' && c <= '9') : c == shape[i];
    }
    if (match) text.replace(at, shape.size(), Stamp);
  }
  return text;
}

TEST_F(BadInputTest, AFileSizeLimitIsAFullDiskAndKeepsWhatWasWritten) {
  // X's listing (300 lines) is far over the limit of 4096 bytes; A's is well under it.
  std::string programX;
  for (int n = 1; n <= 300; ++n) programX += "Y = " + std::to_string(n) + "\r\n";
  writeFile("X.BAS", programX);
  std::string messages;
  ASSERT_EQ(batch({"O=YNNNF", "X.BAS"}, messages), 0);  // without the limit
  const std::string fullListingX = readFile("X.LST");
  ASSERT_GT(fullListingX.size(), 4096u);
  std::remove("X.LST");

  writeFile("A.BAS", "X = 1\r\n");
  // What X.BAS wrote before the failure is kept with --keep-partial (removed without it).
  const ChildRun run =
      runWithLimit({"--keep-partial", "O=YNNNF", "A.BAS", "X.BAS"}, RLIMIT_FSIZE, 4096);
  EXPECT_EQ(run.status, 1);  // not ended by the limit's signal
  EXPECT_EQ(messageLines(run.errors), "quernax: X.BAS: DOS Error #  61  Disk is full\n");
  EXPECT_EQ(withFixedStamps(readFile("A.LST")), listingOf("A.BAS", listed("   1", "X = 1")));
  const std::string partial = withFixedStamps(readFile("X.LST"));
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LE(partial.size(), 4096u);
  EXPECT_EQ(fullListingX.substr(0, partial.size()), partial);
}

TEST_F(BadInputTest, NoFreeFileHandleIsTooManyHandles) {
  // Handles below 5 are the standard ones; with at most 5 open files none is left for a file.
  writeFile("X.BAS", "X = 1\r\n");
  const ChildRun run = runWithLimit({"O=YNYNF", "X.BAS"}, RLIMIT_NOFILE, 5);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(messageLines(run.errors), "quernax: X.BAS: DOS Error #  78  Too many handles\n");
  EXPECT_FALSE(fileExists("X.LST"));
  EXPECT_FALSE(fileExists("X.XRF"));
}

// Memory that runs out while a large program is processed ends the run with the memory message
// and status 1, never with an abort; the program's documents go as any failed program's do
// (the listing written so far is kept with --keep-partial), and no later program is made.
TEST_F(BadInputTest, MemoryThatRunsOutEndsTheRunWithAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime cannot start within the limit";
#endif
  // 200,000 names of 22 characters, each once: their table alone is past the limit.
  std::string program;
  for (int n = 0; n < 200000; ++n) {
    char line[40];
    std::snprintf(line, sizeof line, "LongVariableName%06d%% = 1\r\n", n);
    program += line;
  }
  writeFile("BIG.BAS", program);
  writeFile("SMALL.BAS", "X = 1\r\n");
  // One after another the run ends with BIG.BAS. With two makers SMALL.BAS is claimed by the
  // other one as it starts, and then finished; it could be left alone only if that one had not
  // started yet when BIG.BAS ran out.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    std::remove("SMALL.LST");
    ChildRun run =
        runWithLimit({"--jobs", jobs, "O=YNYNF", "BIG.BAS", "SMALL.BAS"}, RLIMIT_AS, 24u << 20);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(messageLines(run.errors), "quernax: BIG.BAS: Sorry, Not Enough Memory !\n");
    EXPECT_FALSE(fileExists("BIG.LST"));
    if (std::string(jobs) == "1") {
      EXPECT_FALSE(fileExists("SMALL.LST"));
    }
  }
  ChildRun run = runWithLimit({"--keep-partial", "O=YNYNF", "BIG.BAS"}, RLIMIT_AS, 24u << 20);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(readFile("BIG.LST").starts_with("\r\n"));
}

TEST_F(BadInputTest, AFullDiskIsShownOnTheMessageLineAndEndsTheRun) {
  writeFile("X.BAS", "X = 1\r\n");
  writeFile("Y.BAS", "Y = 1\r\n");
  const RemoveAtEnd link{"X.LST"};
  ASSERT_EQ(symlink("/dev/full", "X.LST"), 0);
  // Down and Enter pick X.BAS; Enter answers the message, after which the run is over.
  const InteractiveRun run = runInteractive("O=YNNNF", {Key::Down, Key::Enter, Key::Enter});
  ASSERT_EQ(run.rows25.size(), 3u);
  EXPECT_NE(run.rows25[2].find("    DOS Error #  61  Disk is full"), std::string::npos)
      << run.rows25[2];
  EXPECT_EQ(run.readsPastScript, 0);
  EXPECT_FALSE(fileExists("Y.LST"));  // programs not yet processed are not processed
}

TEST_F(BadInputTest, ADocumentNameLinkedToTheSourceIsRefusedAndTheSourceKept) {
  struct Case {
    const char* what;
    const char* answers;
    bool hardLink;
    const char* document;
  };
  const Case cases[] = {
      {"listing as a symbolic link", "O=YNNNF", false, "X.LST"},
      {"listing as a hard link", "O=YNNNF", true, "X.LST"},
      {"report as a symbolic link", "O=NNYNF", false, "X.XRF"},
      {"reserved-word report as a symbolic link", "O=NNNYF", false, "X.RWD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("X.BAS", "X = 1\r\n");
    const FileState source = stateOf("X.BAS");
    const RemoveAtEnd document{c.document};
    ASSERT_EQ(c.hardLink ? link("X.BAS", c.document) : symlink("X.BAS", c.document), 0);
    std::string messages;
    EXPECT_EQ(batch({c.answers, "X.BAS"}, messages), 1);
    EXPECT_EQ(messages, "quernax: X.BAS: DOS Error #  86  Sharing conflict\n");
    expectUnchanged("X.BAS", source);
    EXPECT_EQ(readFile("X.BAS"), "X = 1\r\n");
  }
  // A link under a document that is not wanted is left alone and the run goes on.
  const RemoveAtEnd unwanted{"X.RWD"};
  ASSERT_EQ(symlink("X.BAS", "X.RWD"), 0);
  std::string messages;
  EXPECT_EQ(batch({"O=YNYNF", "X.BAS"}, messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(readFile("X.BAS"), "X = 1\r\n");
}

// No document of the run is written over a program of the run: the page or the JSON document
// linked to its own program, or a document of one program linked to another that the run makes
// (one after another or at once). The document is refused with the sharing conflict, the
// program it names is left as it was, and the linked name stays when the failed program's other
// documents are removed.
TEST_F(BadInputTest, NoDocumentIsWrittenOverAProgramOfTheRun) {
  struct Case {
    const char* what;
    bool html, json, hardLink;
    const char* document;
    const char* program;  // the one it is linked to
    int jobs;
    const char* messages;
  };
  const Case cases[] = {
      {"the page as a hard link", true, false, true, "X.HTML", "X.BAS", 1,
       "quernax: X.BAS: DOS Error #  86  Sharing conflict: X.HTML\n"},
      {"the JSON document as a symbolic link", false, true, false, "X.JSON", "X.BAS", 1,
       "quernax: X.BAS: DOS Error #  86  Sharing conflict: X.JSON\n"},
      {"a listing linked to the next program", false, false, true, "X.LST", "Y.BAS", 1,
       "quernax: X.BAS: DOS Error #  86  Sharing conflict\n"},
      {"the same, the programs made at once", false, false, true, "X.LST", "Y.BAS", 2,
       "quernax: X.BAS: DOS Error #  86  Sharing conflict\n"},
      {"a report linked to the program before", false, false, false, "Y.XRF", "X.BAS", 1,
       "quernax: Y.BAS: DOS Error #  86  Sharing conflict\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"X.LST", "X.XRF", "X.HTML", "X.JSON", "Y.LST", "Y.XRF"}) unlink(name);
    writeFile("X.BAS", "X = 1\r\n");
    writeFile("Y.BAS", "Y = 2\r\n");
    const std::string kept = readFile(c.program);
    const FileState program = stateOf(c.program);
    const RemoveAtEnd document{c.document};
    ASSERT_EQ(c.hardLink ? link(c.program, c.document) : symlink(c.program, c.document), 0);
    BatchOptions options;
    options.jobs = c.jobs;
    options.program.html = c.html;
    options.program.json = c.json;
    ::testing::internal::CaptureStderr();
    const int status = runBatch({"O=YNYNF", "X.BAS", "Y.BAS"}, options);
    EXPECT_EQ(messageLines(::testing::internal::GetCapturedStderr()), c.messages);
    EXPECT_EQ(status, 1);
    expectUnchanged(c.program, program);
    EXPECT_EQ(readFile(c.program), kept);
    EXPECT_EQ(readFile(c.document), kept);  // the linked name is still there
    // The other program got its documents.
    const bool xFailed = std::string_view(c.messages).find("X.BAS") != std::string_view::npos;
    EXPECT_EQ(access(xFailed ? "Y.LST" : "X.LST", F_OK), 0);
  }
  for (const char* name : {"X.LST", "X.XRF", "X.HTML", "X.JSON", "Y.LST", "Y.XRF"}) unlink(name);
}

TEST_F(BadInputTest, AReadOnlySourceIsReadAndLeftAsItWas) {
  writeFile("X.BAS", "X = 1\r\n");
  ASSERT_EQ(chmod("X.BAS", 0444), 0);
  const FileState source = stateOf("X.BAS");
  std::string messages;
  EXPECT_EQ(batch({"O=YNYNF", "X.BAS"}, messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(readFile("X.LST"), listingOf("X.BAS", listed("   1", "X = 1")));
  expectUnchanged("X.BAS", source);
}

}  // namespace
}  // namespace run
