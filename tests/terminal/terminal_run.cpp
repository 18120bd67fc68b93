/*
 * Starts a shell in tmux, has it run a generated script that launches the program, and reads the
 * results back from the pane and from files. The script leaves the terminal modes, process id and
 * exit status in files beside the working directory, and the pane's raw output is recorded there
 * too. A test launches first, then polls the screen and sends keys, then waits for the end; the
 * restoration check comes last because it needs the modes that the script saves after the program
 * exits. The free functions check listings as lists of CR LF lines.
 */
#include "tests/terminal/terminal_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gtest/gtest.h"

namespace testing_support {

namespace {

constexpr const char* Prompt = "qsh> ";

// Quotes a text for the shell.
std::string quote(const std::string& text) {
  std::string out = "'";
  // A single quote can't be escaped inside single quotes, so each one closes the quoting, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Runs a shell command and returns what it printed.
std::string commandOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// A file that can't be examined counts as size 0, so polling can begin before it exists.
std::size_t sizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

}  // namespace

bool startsWithStamp(std::string_view text) {
  // A 0 in the shape accepts any digit and other characters must match exactly, so 99-99-9999 @
  // 99:99 passes too: the form is checked, not the date.
  constexpr std::string_view Shape = "00-00-0000 @ 00:00";
  if (text.size() < Shape.size()) return false;
  for (std::size_t i = 0; i < Shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (Shape[i] == '0' ? !digit : text[i] != Shape[i]) return false;
  }
  return true;
}

// Empty lines are kept and a bare LF stays inside its line: "a", CR LF, CR LF, "b" gives "a", ""
// and "b".
std::vector<std::string> crlfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

std::string lineNumberText(long line, int width) {
  const std::string digits = std::to_string(line);
  const std::size_t room = static_cast<std::size_t>(width);
  return digits.size() >= room ? digits : std::string(room - digits.size(), ' ') + digits;
}

long checkListingPrefix(const std::string& bytes, const std::string& fileName,
                        const std::function<std::string(long)>& sourceLine, int numberWidth) {
  const std::vector<std::string> lines = crlfLines(bytes);
  auto blanks = [](std::size_t n) { return std::string(n, ' '); };
  std::size_t i = 0;
  long line = 0;
  int page = 0;
  // Expects i on an existing line and moves it past the header. False means the listing ended
  // within or right after the header, so the caller must not read lines[i]. Pages after the first
  // begin with a form-feed line.
  auto expectHeader = [&] {
    ++page;
    if (page > 1) {
      EXPECT_EQ(lines[i], "\f") << "line " << i;
      if (++i >= lines.size()) return false;
    }
    // The stamp is tested first because substr(18) would throw on a line shorter than the 18
    // characters of a stamp.
    EXPECT_TRUE(startsWithStamp(lines[i]) &&
                lines[i].substr(18) == blanks(16) + fileName + "  [ QUERNAX ]")
        << lines[i];
    if (++i >= lines.size()) return false;
    EXPECT_EQ(lines[i], blanks(62) + "Page  " + std::to_string(page));
    return ++i < lines.size();
  };
  if (lines.empty()) return 0;
  EXPECT_EQ(lines[0], "");
  i = 1;
  if (i >= lines.size() || !expectHeader()) return 0;
  while (i < lines.size()) {
    ++line;
    const std::string wanted = lineNumberText(line, numberWidth) + "  " + sourceLine(line);
    if (lines[i] != wanted) {
      ADD_FAILURE() << "listing line " << i << " is '" << lines[i] << "', wanted '" << wanted
                    << "'";
      // The differing line isn't counted, so the result is the number of lines that matched before
      // it.
      return line - 1;
    }
    ++i;
    if (line % 56 == 0 && i < lines.size() && !expectHeader()) break;
  }
  return line;
}

TerminalRun::TerminalRun() {
  // The directory must exist before the shell is started in it. Without tmux, session_ stays null
  // and ready_ false, so tests must check before using the session.
  workDir_ = temp_.path() + "/work";
  std::filesystem::create_directory(workDir_);
  if (!TmuxSession::available()) return;
  // dash with job control, no start-up file, a prompt of its own.
  session_ =
      std::make_unique<TmuxSession>("exec env -u ENV PS1=" + quote(Prompt) + " sh -i", workDir_);
  ready_ = session_->started() && session_->waitFor("qsh>");  // the capture drops trailing blanks
  // Recording starts once the prompt is up, so the shell's own start-up output isn't waited on or
  // counted as the program's.
  if (ready_) recordOutput();
}

void TerminalRun::writeProgramFile(const std::string& name, std::string_view bytes) {
  writeFile(programPath(name), bytes);
}

std::string TerminalRun::programFile(const std::string& name) const {
  return readFile(programPath(name));
}

bool TerminalRun::fileThere(const std::string& name) const {
  return fileExists(programPath(name));
}

std::string TerminalRun::programPath(const std::string& name) const {
  return workDir_ + "/" + name;
}

void TerminalRun::recordOutput() {
  writeFile(control("output.bytes"), "");
  session_->pipeOutputTo(control("output.bytes"));
}

std::string TerminalRun::outputBytes() const {
  return readFile(control("output.bytes"));
}

std::size_t TerminalRun::waitForQuietOutput(std::size_t knownSize) {
  using namespace std::chrono;
  const auto giveUp = steady_clock::now() + seconds(10);
  std::size_t size = sizeOf(control("output.bytes"));
  auto lastChange = steady_clock::now();
  // Output already beyond knownSize counts as growth, but the 250 ms of quiet are still measured
  // from this call. After 10 seconds the current size is returned even if output never settled.
  bool grown = size > knownSize;
  while (steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(milliseconds(10));
    const std::size_t now = sizeOf(control("output.bytes"));
    if (now != size) {
      size = now;
      lastChange = steady_clock::now();
      grown = grown || size > knownSize;
    } else if (grown && steady_clock::now() - lastChange >= milliseconds(250)) {
      break;
    }
  }
  return size;
}

// The inner sh writes its own process id to the file passed as $0, then exec replaces it with the
// program, which keeps that id. The arguments are left unquoted so the shell splits them into
// words. The status must be saved directly after the program, before another command overwrites
// $?. SHELL-DONE comes last, so seeing it means the status and modes files are written.
bool TerminalRun::launch(const std::string& arguments, const std::string& environment) {
  // A script of its own runs the program, so that the interactive shell sees only the script
  // end: an interactive shell that sees its job die of SIGINT would skip the rest of the line.
  // The program is started through sh -c so that its process id is known.
  const std::string script =
      "stty -g > " + quote(control("before.stty")) + "\n" + "echo SHELL-MARK\n" + environment +
      (environment.empty() ? "" : " ") + "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " +
      quote(control("quernax.pid")) + " " + quote(QUERNAX_BINARY) +
      (arguments.empty() ? "" : " " + arguments) + "\n" + "echo $? > " + quote(control("status")) +
      "\n" + "stty -g > " + quote(control("after.stty")) + "\n" + "echo SHELL-DONE\n";
  writeFile(control("run.sh"), script);
  session_->sendText("sh " + quote(control("run.sh")));
  session_->sendKeys("Enter");
  return waitUntil([&](const std::string&) { return session_->query("#{alternate_on}") == "1"; });
}

pid_t TerminalRun::pid() {
  if (pid_ != 0) return pid_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    const std::string text = trimmed(readFile(control("quernax.pid")));
    // The shell creates the file before echo fills it, so an empty text means try again. A found
    // id is cached for later calls.
    if (!text.empty()) return pid_ = static_cast<pid_t>(std::atol(text.c_str()));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

std::vector<std::string> TerminalRun::rows() {
  std::vector<std::string> result;
  const std::string text = screen();
  std::size_t start = 0;
  // Using <= keeps the empty row after a final newline; an empty screen gives one empty row.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

std::vector<std::vector<TerminalRun::CellColour>> TerminalRun::colours() {
  // tmux writes an SGR where the colours change; the state runs on across rows.
  const std::string text = session_->capture(true);
  std::vector<std::vector<CellColour>> rows(1);
  CellColour now;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      rows.emplace_back();
    } else if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      const std::size_t end = text.find('m', i);
      if (end == std::string::npos) break;
      std::vector<int> codes;
      std::size_t at = i + 2;
      while (at <= end) {
        // The search is capped at the closing m so a later semicolon isn't taken. An empty
        // parameter counts as 0, so ESC [ m resets the colours.
        const std::size_t stop = std::min(text.find(';', at), end);
        codes.push_back(stop > at ? std::atoi(text.substr(at, stop - at).c_str()) : 0);
        at = stop + 1;
      }
      for (std::size_t k = 0; k < codes.size(); ++k) {
        const int code = codes[k];
        if (code == 0) now = CellColour{};
        if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) now.foreground = code;
        if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) now.background = code;
        if (code == 39) now.foreground = -1;
        if (code == 49) now.background = -1;
        // Extended colours carry operands that must not be read as codes: in 38;5;31 the 31 is a
        // palette index, not red. Form 5 skips two numbers, the RGB form four.
        if (code == 38 || code == 48) k += k + 1 < codes.size() && codes[k + 1] == 5 ? 2 : 4;
      }
      // Resumes after the m, so the sequence adds no cells.
      i = end;
    } else if ((c & 0xC0) != 0x80) {  // the first byte of a character
      rows.back().push_back(now);
    }
  }
  return rows;
}

std::string TerminalRun::screen() {
  return session_->capture();
}

bool TerminalRun::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
  return session_->waitFor(text, timeout);
}

int TerminalRun::waitForEnd(std::chrono::milliseconds timeout) {
  // The typed command names just the script's path, so its echo on the screen can't be mistaken
  // for this marker.
  if (!session_->waitFor("SHELL-DONE", timeout)) return -1;
  const std::string status = trimmed(readFile(control("status")));
  return status.empty() ? -1 : std::atoi(status.c_str());
}

std::string TerminalRun::modesNow() {
  return commandOutput("stty -a -F " + quote(session_->query("#{pane_tty}")));
}

void TerminalRun::expectTerminalRestored() {
  const std::string before = trimmed(readFile(control("before.stty")));
  const std::string after = trimmed(readFile(control("after.stty")));
  // Two empty texts would compare equal, so the first reading must be shown to exist.
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(before, after) << "stty -g before and after the program differ";
  // tmux brings back the cursor of the main screen by itself, so the bytes tell whether the
  // program showed it: the last cursor switch it sent shows the cursor.
  const std::string bytes = outputBytes();
  const std::size_t hidden = bytes.rfind("\x1b[?25l");
  const std::size_t shown = bytes.rfind("\x1b[?25h");
  EXPECT_TRUE(shown != std::string::npos && (hidden == std::string::npos || shown > hidden))
      << "the program left the cursor hidden";
  EXPECT_EQ(session_->query("#{cursor_flag}"), "1") << "the cursor is still hidden";
  EXPECT_EQ(session_->query("#{alternate_on}"), "0") << "the alternate screen is still on";
  // The marker was printed before the program started, so finding it shows that the main screen's
  // old text is back.
  EXPECT_NE(screen().find("SHELL-MARK"), std::string::npos)
      << "the shell's screen did not come back:\n"
      << screen();
}

}  // namespace testing_support
