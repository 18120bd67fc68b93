#include "run/batch.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include "console/screen.h"
#include "output/channel.h"
#include "output/file_ops.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/ending_signal.h"
#include "platform/memory.h"
#include "run/batch_program.h"
#include "run/batch_workers.h"
#include "run/browsable_documents.h"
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
    std::string text = "\rquernax: " + printable(program.SourceFileName) + ": pass " +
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

  // A worker process shows no progress: the terminal is its parent's.
  void stopShowingProgress() {
    showProgress_ = false;
    quietPolls = true;
  }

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

// The state of a batch run.
struct BatchRunState {
  BatchTerminal* terminal = nullptr;      // the run's stand-in for the screen
  bool programFailed = false;             // the current program was rejected or lost a document
  bool memoryRanOut = false;              // an allocation failed: the run ends after this program
  std::string* messageCapture = nullptr;  // where messages go instead of standard error
};

BatchRunState batchRun;

// One line of a message, to standard error, or kept for the run's parent to print.
void putMessageLine(const std::string& text) {
  if (batchRun.messageCapture != nullptr) {
    batchRun.messageCapture->append(text).push_back('\n');
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// The alert that four "N" answers give: the program then completed, with no documents asked for.
constexpr std::string_view NoOptionsMessage = "No options entered.";

// A text the message line would show: one line on standard error, "quernax: NAME:LINE: text"
// (":LINE" when the message is about a line), without the text's leading and trailing blanks.
// An alert (not the printer reminder) means the program did not get its documents.
void printMessage(const std::string& text) {
  std::string_view line = text;
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (console::console.PanelColour == settings.AlertColour && line != NoOptionsMessage)
    batchRun.programFailed = true;
  std::string place = printable(program.SourceFileName);
  if (program.FaultLine > 0) place += ":" + std::to_string(program.FaultLine);
  program.FaultLine = 0;
  if (batchRun.terminal) batchRun.terminal->clearProgress();
  // The text may name a file, whose name may hold control characters: shown as "?" too.
  putMessageLine("quernax: " + place + ": " + printable(line));
}

void printUsageError(const std::string& text) {
  std::fprintf(stderr, "quernax: %s\n", text.c_str());
}

bool endsWithBas(const std::string& arg) {
  return arg.size() >= 4 && upperCased(arg.substr(arg.size() - 4)) == ".BAS";
}

// The settings of the start-up sequence without the screen and the file lists; `wordList` is
// the word-list file to load for every program ("" for the built-in list).
bool startBatch(const std::string& tail, const std::string& wordList, const BatchOptions& options) {
  Settings& s = settings;
  s = Settings{};
  state::applyProgramOptions(s, options.program);
  const platform::LocalTime now = platform::readLocalTime();
  s.DateTimeStamp = makeDateTimeStamp(now.year, now.month, now.day, now.hour, now.minute);
  makeScreenLines(s);
  useColourScheme(s);
  const CommandLineResult parsed = parseCommandLine(tail, s);
  if (!wordList.empty()) {
    s.WordListGiven = true;
    s.WordListName = wordList;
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

// The documents the answers ask of the program, when they go to files.
std::vector<std::string> documentsAskedFor(const std::string& path) {
  const std::string& answers = settings.PresetAnswerText;
  std::vector<std::string> names;
  if (answers[4] == 'P') return names;
  if (answers[0] == 'Y' || answers[1] == 'Y') names.push_back(documentName(path, "LST"));
  if (answers[2] == 'Y') names.push_back(documentName(path, "XRF"));
  if (answers[3] == 'Y') names.push_back(documentName(path, "RWD"));
  // NAME.HTML and NAME.JSON come with a cross-reference (the tags file is shared: it stays).
  if (answers[2] == 'Y' || answers[3] == 'Y') {
    if (settings.WriteHtml) names.push_back(documentName(path, "HTML"));
    if (settings.WriteJson) names.push_back(documentName(path, "JSON"));
  }
  return names;
}

// A program that did not get all its documents leaves none: what it wrote is partial, and a
// document of an earlier run would look as if it belonged with the rest. A name that is a
// program of the run (through a link: the program itself or another) is never removed.
void removeDocuments(const std::string& path) {
  for (const std::string& name : documentsAskedFor(path))
    if (!platform::isProtectedFromDocuments(name)) unlink(name.c_str());
}

// One program, as if it had been picked and its questions answered; TRUE when it completed
// with all its documents.
bool processInBatch(const std::string& path) {
  resetProgramState();
  console::clearBlock(6, 1, 25, 80, settings.NormalColour);  // as the program pick leaves it
  loop.ProgramName = path;
  program.SourceFileName = path;
  program.HeaderName = std::string(fileNamePart(path));
  batchRun.programFailed = false;
  try {
    if (settings.WordListGiven && !loadNamedWordList())
      batchRun.programFailed = true;  // the word list was refused: its message has been shown
    else
      processProgram();
  } catch (const RunEnded&) {
    // The interactive program would stop here (or a signal came); batch mode closes what is
    // open and goes on.
    clearScreenForExit();
    output::closeFilesForExit();
    batchRun.programFailed = true;
  } catch (const std::bad_alloc&) {
    // As at the start, and the run ends: what was made of this program is closed (and then
    // removed like any failed program's documents).
    output::closeFilesForExit();
    program.FaultLine = 0;
    console::console.PanelColour = settings.AlertColour;
    printMessage("Sorry, Not Enough Memory !");
    batchRun.programFailed = true;
    batchRun.memoryRanOut = true;
  }
  // The DOS messages name no remedy; a script's user is told the one there is.
  if (program.ExtendedReadingNote != nullptr)
    putMessageLine("quernax: " + printable(path) + ": " + program.ExtendedReadingNote);
  if (scanner::refs.ScanAborted && !batchRun.memoryRanOut)
    putMessageLine("quernax: " + printable(path) + ": the reference table holds " +
                   std::to_string(settings.MaxRefs) +
                   " references: set QUERNAX_MEMORY higher (64 bytes a reference)");
  if (batchRun.terminal) batchRun.terminal->clearProgress();
  return !batchRun.programFailed && !scanner::refs.ScanAborted;
}

// The message of a run stopped by a signal, naming the program being made (if any).
void reportSignal(int signal, const std::string& path, bool keepPartial) {
  std::string text = std::string("ended by ") + platform::signalName(signal);
  if (!path.empty()) {
    const bool documents = !documentsAskedFor(path).empty();
    if (documents)
      text += keepPartial ? "; its documents are kept as far as they were written"
                          : "; its documents are removed";
    text = printable(path) + ": " + text;
  }
  if (batchRun.terminal) batchRun.terminal->clearProgress();
  putMessageLine("quernax: " + text);
}

constexpr std::string_view MarginRule = "the margin is a whole number from 0 to 10";

// One DOS-style option word (not R=): "" when it can be honoured, else why not.
std::string refusalOf(const std::string& word) {
  const std::string upper = upperCased(word);
  if (upper.rfind("/", 0) == 0) {
    for (char letter : upper.substr(1))
      if (std::string_view("MDET").find(letter) == std::string_view::npos)
        return word + ": unknown switch letter " + printable(std::string(1, letter)) +
               " (the switches are /M, /D, /E and /T)";
    return "";
  }
  if (upper.rfind("O=", 0) == 0) return "";
  if (upper.rfind("L=", 0) == 0) {
    const std::string digits = word.substr(2);
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) > 10)
      return printable(word) + ": " + std::string(MarginRule);
    return "";
  }
  return printable(word) + ": not an option (the options are /M, /D, /E, /T, O=, R= and L=)";
}

}  // namespace

ProgramOutcome makeBatchProgram(const std::string& path, bool keepPartial) {
  ProgramOutcome outcome;
  const std::size_t pagesBefore = browsable.index.size();
  const std::size_t tagsBefore = browsable.tags.size();
  outcome.made = processInBatch(path);
  outcome.memoryRanOut = batchRun.memoryRanOut;
  outcome.signal = platform::endingSignal();
  if (outcome.signal != 0) outcome.made = false;
  if (!outcome.made && !keepPartial) {
    // Its documents removed: INDEX.HTML does not link its page, nor do the tags file's lines
    // stand for a program the run did not make.
    removeDocuments(path);
    browsable.index.resize(pagesBefore);
    browsable.tags.resize(tagsBefore);
  }
  if (outcome.signal != 0) reportSignal(outcome.signal, path, keepPartial);
  return outcome;
}

void reportLostProgram(const std::string& path, int signal, bool keepPartial) {
  if (!keepPartial) removeDocuments(path);
  if (signal > 0) {
    reportSignal(signal, path, keepPartial);
  } else if (signal == 0) {
    putMessageLine("quernax: " + printable(path) + ": Sorry, Not Enough Memory !");
  } else {
    putMessageLine("quernax: " + printable(path) +
                   ": the worker process making it ended before it was done");
  }
}

void captureBatchMessages(std::string* into) {
  batchRun.messageCapture = into;
}

void stopBatchProgress() {
  if (batchRun.terminal) batchRun.terminal->stopShowingProgress();
}

void noteMemoryRanOut() {
  batchRun.memoryRanOut = true;
}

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
      result.options.push_back(arg);
      if (!result.commandTail.empty()) result.commandTail += ' ';
      result.commandTail += arg;
    }
  }
  return result;
}

BatchOptionsRead readBatchOptions(const std::vector<std::string>& options) {
  BatchOptionsRead result;
  std::string switches;  // the letters of every switch word, honoured together
  std::string others;
  for (const std::string& arg : options) {
    if (upperCased(arg).rfind("R=", 0) == 0) {
      result.wordList = arg.substr(2);
      if (result.wordList.empty()) {
        result.refusal = "R=: the name of a word-list file is missing";
        return result;
      }
      continue;
    }
    std::string word;
    auto take = [&]() -> bool {
      if (word.empty()) return true;
      result.refusal = refusalOf(word);
      if (!result.refusal.empty()) return false;
      if (word[0] == '/')
        switches += upperCased(word.substr(1));
      else
        others += " " + word;
      word.clear();
      return true;
    };
    for (char c : arg) {
      if (c == ' ' || c == ',' || c == '\t') {
        if (!take()) return result;
      } else {
        word += c;
      }
    }
    if (!take()) return result;
  }
  // The switch word first: no other option's text can then be taken for it.
  result.commandTail = switches.empty() ? others : "/" + switches + others;
  if (!result.commandTail.empty() && result.commandTail[0] == ' ') result.commandTail.erase(0, 1);
  return result;
}

std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return shown;
}

FileChoice chooseFile(const std::string& name) {
  FileChoice choice;
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string where = directory.empty() ? "in this directory" : "in " + directory;
  if (struct stat st; stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    choice.path = name;
    choice.size = static_cast<std::uint64_t>(st.st_size);
    choice.identity = platform::identityOf(st);
    return choice;
  }
  std::vector<std::string> found;
  if (!file.empty()) {
    std::vector<std::string> every;
    platform::findMatchingFiles((directory.empty() ? "./" : directory) + "*", every);
    for (const std::string& candidate : every)
      if (upperCased(candidate) == upperCased(file)) found.push_back(candidate);
  }
  if (found.size() == 1) {
    choice.path = directory + found.front();
    struct stat st;
    if (stat(choice.path.c_str(), &st) == 0) {
      choice.size = static_cast<std::uint64_t>(st.st_size);
      choice.identity = platform::identityOf(st);
    }
  } else if (found.empty()) {
    choice.error = "no such file " + where;
  } else {
    std::sort(found.begin(), found.end());
    choice.error = "no file of that exact name " + where + ", and " + std::to_string(found.size()) +
                   " differ from it only in letter case:";
    for (const std::string& candidate : found) choice.error += " " + printable(candidate);
  }
  return choice;
}

int runBatch(const std::vector<std::string>& args, const BatchOptions& options) {
  const BatchArguments arguments = separateBatchArguments(args);
  const std::vector<std::string>& names = arguments.programs;
  if (names.empty()) {
    std::fprintf(stderr,
                 "quernax: --batch needs the names of the programs to process\n"
                 "Try 'quernax --help' for more information.\n");
    return 2;
  }
  // Everything that can be refused is refused before anything is written.
  const BatchOptionsRead read = readBatchOptions(arguments.options);
  if (!read.refusal.empty()) {
    printUsageError(read.refusal);
    return 2;
  }
  const std::string& directory = options.outputDirectory;
  if (!directory.empty()) {
    struct stat st;
    if (stat(directory.c_str(), &st) != 0) {
      printUsageError("--output-dir " + printable(directory) + ": no such directory");
      return 2;
    }
    if (!S_ISDIR(st.st_mode)) {
      printUsageError("--output-dir " + printable(directory) + ": not a directory");
      return 2;
    }
  }
  std::vector<std::string> programs;
  std::vector<std::uint64_t> sizes;
  std::vector<platform::FileIdentity> identities;
  for (const std::string& name : names) {
    const std::size_t slash = name.rfind('/');
    const std::string where =
        slash == std::string::npos ? "in this directory" : "in " + name.substr(0, slash + 1);
    const FileChoice choice = endsWithBas(name) ? chooseFile(name) : FileChoice{};
    if (!endsWithBas(name) || (choice.path.empty() && choice.error.rfind("no such", 0) == 0)) {
      printUsageError(printable(name) + ": no such *.BAS file " + where);
      return 2;
    }
    if (!choice.error.empty()) {
      printUsageError(printable(name) + ": " + choice.error);
      return 2;
    }
    programs.push_back(choice.path);
    sizes.push_back(choice.size);
    identities.push_back(choice.identity);
  }
  // Two programs whose documents would have the same names: the later would replace the
  // earlier's (programs of one name in two directories, with --output-dir). One file given
  // twice, or by two of its names, makes the same documents again.
  std::map<std::string, std::size_t> listings;
  for (std::size_t k = 0; k < programs.size(); ++k) {
    const std::string listing = documentIn(directory, programs[k], "LST");
    const auto [first, added] = listings.emplace(listing, k);
    const std::size_t j = first->second;
    if (added || platform::sameFile(identities[j], identities[k])) continue;
    printUsageError(printable(names[k]) + ": its documents would replace those of " +
                    printable(names[j]) + " (" + printable(listing) + ")");
    return 2;
  }
  std::string wordList;
  if (!read.wordList.empty()) {
    const FileChoice choice = chooseFile(read.wordList);
    if (!choice.error.empty()) {
      printUsageError(
          "R=" + printable(read.wordList) + ": " +
          (choice.error.rfind("no such", 0) == 0 ? "no such word-list file" : choice.error));
      return 2;
    }
    const int fd = open(choice.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      printUsageError("R=" + printable(read.wordList) + ": the word-list file cannot be read (" +
                      std::strerror(errno) + ")");
      return 2;
    }
    close(fd);
    wordList = choice.path;
  }

  resetAllState();
  // No program of the run is written over by another's documents (a name linked to it).
  platform::protectFromDocuments(identities);
  loop.DocumentDirectory = directory;
  browsable.gatherTags = true;  // each tags file read and written once, at the end
  BatchTerminal terminal(isatty(2) != 0);
  batchRun = BatchRunState{};
  batchRun.terminal = &terminal;
  console::console.terminal = &terminal;
  console::console.messageSink = printMessage;
  console::console.screenless = true;
  platform::catchEndingSignals();
  int status = 0;
  if (!startBatch(read.commandTail, wordList, options)) {
    status = 1;
  } else {
    const int workers = batchWorkerCount(programs, sizes, options);
    if (workers < 2 || !makeInWorkers(programs, options, workers, status)) {
      for (const std::string& path : programs) {
        if (platform::endingSignal() != 0) break;
        const ProgramOutcome outcome = makeBatchProgram(path, options.keepPartial);
        if (outcome.signal != 0) {
          status = 128 + outcome.signal;
          break;
        }
        if (outcome.made) continue;
        status = 1;
        if (outcome.memoryRanOut) break;
      }
    }
  }
  // The tags files, with the lines of the programs made (after a signal too: they are those of
  // programs that were made whole).
  std::string failedTags;
  if (const int error = writeGatheredTags(failedTags)) {
    program.SourceFileName = failedTags;
    reportDocumentFailure(error, "");
    if (status < 128) status = 1;
  }
  if (status < 128 && !batchRun.memoryRanOut) {
    if (const int error = writeIndexOfPages()) {
      program.SourceFileName = "INDEX.HTML";
      reportDocumentFailure(error, "");
      status = 1;
    }
  }
  if (const int signal = platform::endingSignal(); signal != 0 && status < 128) {
    reportSignal(signal, "", options.keepPartial);  // between programs, or at the start
    status = 128 + signal;
  }
  platform::releaseEndingSignals();
  terminal.clearProgress();
  resetAllState();
  console::console.terminal = nullptr;
  console::console.messageSink = nullptr;
  console::console.screenless = false;
  batchRun.terminal = nullptr;
  return status;
}

}  // namespace run
