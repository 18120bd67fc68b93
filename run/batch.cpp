#include "run/batch.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "console/screen.h"
#include "output/channel.h"
#include "output/file_ops.h"
#include "output/text_file.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "run/program_loop.h"
#include "run/source_pass.h"
#include "run/startup.h"
#include "scanner/references.h"
#include "state/end_run.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/reserved_words.h"

namespace run {

using state::applyMemoryRule;
using state::CommandLineResult;
using state::derivePrintSettings;
using state::makeDateTimeStamp;
using state::makeMarginTexts;
using state::makeScreenLines;
using state::parseCommandLine;
using state::printModeFrom;
using state::program;
using state::RunEnded;
using state::Settings;
using state::settings;
using state::upperCased;
using state::useColourScheme;

namespace {

// Stands in for the screen in batch mode: keys are answered at once (any key other than Esc),
// and when standard error is a terminal the counters of the pass (lines examined, references
// stored) are shown on one line there, written over itself at most every 100 ms.
class BatchTerminal : public platform::Terminal {
 public:
  explicit BatchTerminal(bool showProgress) : showProgress_(showProgress) {
    quietPolls = !showProgress;
  }

  void present(const platform::Screen&, bool now) override {
    if (!showProgress_) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - last_ < std::chrono::milliseconds(100)) return;
    last_ = time;
    std::string text = "\rquernax: " + program.SourceFileName + ": pass " +
                       std::to_string(program.PassIndex + 1) + ", line " +
                       std::to_string(program.LineCounter) + ", references " +
                       std::to_string(scanner::refs.NextRefIndex - 1);
    // Kept within one row of the terminal, so that the carriage return goes back over all of it.
    winsize size{};
    if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && text.size() > size.ws_col)
      text.resize(size.ws_col);  // with the carriage return counted, the last column stays free
    text += "\x1b[K";
    (void)!write(2, text.data(), text.size());
    shown_ = true;
  }
  // The progress line comes from the counters themselves, never from the screen.
  bool drawsNow(bool) const override { return false; }
  platform::KeyCode readKey() override { return platform::Key::Enter; }
  platform::KeyCode pollKey() override { return platform::Key::None; }
  void discardTypeAhead() override {}
  void beep() override {}

  // Clears the progress line, if one is shown.
  void clearProgress() {
    if (!shown_) return;
    (void)!write(2, "\r\x1b[K", 4);
    shown_ = false;
  }

 private:
  bool showProgress_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

BatchTerminal* batchTerminal = nullptr;
bool programFailed = false;  // the current program was rejected or lost a document

// The alert that four "N" answers give: the program then completed, with no documents asked for.
constexpr std::string_view NoOptionsMessage = "   No options entered.";

// A text the message line would show: one line on standard error, without its trailing
// blanks. An alert (not the printer reminder) means the program did not get its documents.
void printMessage(const std::string& text) {
  std::string line = text;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (console::console.PanelColour == settings.AlertColour && line != NoOptionsMessage)
    programFailed = true;
  if (batchTerminal) batchTerminal->clearProgress();
  std::fprintf(stderr, "quernax: %s: %s\n", program.SourceFileName.c_str(), line.c_str());
  std::fflush(stderr);
}

// The real name of the *.BAS file matching `name` without regard to letter case, or "".
std::string findProgram(const std::string& name, const std::vector<std::string>& files) {
  for (const std::string& file : files)
    if (upperCased(file) == upperCased(name)) return file;
  return "";
}

bool endsWithBas(const std::string& arg) {
  return arg.size() >= 4 && upperCased(arg.substr(arg.size() - 4)) == ".BAS";
}

// The settings of the start-up sequence without the screen and the file lists.
bool startBatch(const std::string& tail, bool extended) {
  Settings& s = settings;
  s = Settings{};
  s.Extended = extended;
  const platform::LocalTime now = platform::readLocalTime();
  s.DateTimeStamp = makeDateTimeStamp(now.year, now.month, now.day, now.hour, now.minute);
  makeScreenLines(s);
  useColourScheme(s);
  const CommandLineResult parsed = parseCommandLine(tail, s);
  if (!parsed.wordListCandidate.empty()) {
    const std::string real = nameOnDisk(parsed.wordListCandidate);
    if (!real.empty()) {
      s.WordListGiven = true;
      s.WordListName = real;
    }
  }
  if (!s.PresetAnswers) {
    s.PresetAnswers = true;
    s.PresetAnswerText = "YNYNF";  // the options screen's starting answers
  }
  makeMarginTexts(s);
  s.Mode = printModeFrom(parsed);
  derivePrintSettings(s);
  if (!applyMemoryRule(s, platform::readMemoryBudget().bytes)) {
    std::fprintf(stderr, "quernax: Sorry, Not Enough Memory !\n");
    return false;
  }
  if (!s.WordListGiven) {
    s.WordListName = "Default";
    wordlists::reservedWords.ReservedWordCount = wordlists::BuiltInWordCount;
    wordlists::loadBuiltInWordList();
  }
  return true;
}

// One program, as if it had been picked and its questions answered; TRUE when it completed
// with all its documents.
bool processInBatch(const std::string& name) {
  resetProgramState();
  console::clearBlock(6, 1, 25, 80, settings.NormalColour);  // as the program pick leaves it
  loop.ProgramName = name;
  program.SourceFileName = name;
  programFailed = false;
  try {
    if (settings.WordListGiven && !loadNamedWordList())
      programFailed = true;  // the word list was refused: its message has been shown
    else
      processProgram();
  } catch (const RunEnded&) {
    // The interactive program would stop here; batch mode closes what is open and goes on.
    clearScreenForExit();
    bool atEnd = false;
    output::readTextLine("", atEnd);
    output::closeOutputForExit();
    programFailed = true;
  }
  if (batchTerminal) batchTerminal->clearProgress();
  return !programFailed && !scanner::refs.ScanAborted;
}

}  // namespace

bool isBatchProgramArgument(const std::string& arg) {
  if (endsWithBas(arg)) return true;
  const std::string upper = upperCased(arg);
  if (upper.rfind("/", 0) == 0) return false;
  for (std::string_view option : {"O=", "R=", "L="})
    if (upper.rfind(option, 0) == 0) return false;
  return true;
}

BatchArguments separateBatchArguments(const std::vector<std::string>& args) {
  BatchArguments result;
  for (const std::string& arg : args) {
    if (isBatchProgramArgument(arg)) {
      result.programs.push_back(arg);
    } else {
      if (!result.commandTail.empty()) result.commandTail += ' ';
      result.commandTail += arg;
    }
  }
  return result;
}

int runBatch(const std::vector<std::string>& args, bool extended) {
  const BatchArguments arguments = separateBatchArguments(args);
  const std::vector<std::string>& names = arguments.programs;
  const std::string& tail = arguments.commandTail;
  if (names.empty()) {
    std::fprintf(stderr,
                 "quernax: --batch needs the names of the programs to process\n"
                 "Try 'quernax --help' for more information.\n");
    return 2;
  }
  resetAllState();
  const std::vector<std::string> files = filesMatching("*.BAS");
  std::vector<std::string> programs;
  for (const std::string& name : names) {
    std::string real = findProgram(name, files);
    if (real.empty()) {
      std::fprintf(stderr, "quernax: %s: no such *.BAS file in this directory\n", name.c_str());
      return 2;
    }
    programs.push_back(real);
  }

  BatchTerminal terminal(isatty(2) != 0);
  batchTerminal = &terminal;
  console::console.terminal = &terminal;
  console::console.messageSink = printMessage;
  int status = 0;
  if (!startBatch(tail, extended)) {
    status = 1;
  } else {
    for (const std::string& name : programs)
      if (!processInBatch(name)) status = 1;
  }
  terminal.clearProgress();
  resetAllState();
  console::console.terminal = nullptr;
  console::console.messageSink = nullptr;
  batchTerminal = nullptr;
  return status;
}

}  // namespace run
