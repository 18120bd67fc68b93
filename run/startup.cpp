/*
 * Carries one interactive run from a clean slate to its exit status. runQuernax resets the shared
 * state objects, attaches the terminal, then lets startUp fill the settings before the program
 * loop uses them. Ending the run is an exception, RunEnded, which can leave from any depth and is
 * caught only in runQuernax, where the screen is restored.
 */
#include "run/startup.h"

#include <cstdlib>

#include "console/screen.h"
#include "output/channel.h"
#include "output/file_ops.h"
#include "output/text_file.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/memory.h"
#include "run/browsable_documents.h"
#include "run/program_loop.h"
#include "run/source_pass.h"
#include "scanner/references.h"
#include "scanner/tokenizer.h"
#include "state/end_run.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/reserved_words.h"
#include "xref/cross_reference.h"

namespace run {

using state::applyMemoryRule;
using state::CommandLineResult;
using state::derivePrintSettings;
using state::endRun;
using state::makeDateTimeStamp;
using state::makeMarginTexts;
using state::makeScreenLines;
using state::parseCommandLine;
using state::printModeFrom;
using state::program;
using state::ProgramState;
using state::RunEnded;
using state::Settings;
using state::settings;
using state::useColourScheme;
using state::useMonochromeScheme;

namespace {

// The memory rule on the budget; the table grows to MaxRefs references as they are stored.
bool sizeReferenceTable() {
  return applyMemoryRule(settings, platform::readMemoryBudget().bytes);
}

}  // namespace

// Only presence counts, not meaning: NO_COLOR=0 still asks for monochrome, while an unset or empty
// variable does not.
bool noColourAsked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

std::string nameOnDisk(std::string_view name) {
  if (!output::fileExists(name)) return "";
  const std::vector<std::string> names = filesMatching(name);
  if (names.empty()) return "";
  // The search gives bare names; a directory given with the name stays in front.
  const std::size_t slash = name.rfind('/');
  // The slash is kept in the prefix: for "docs/a.txt" it is at index 4, so the first 5 characters,
  // "docs/", go before the name found. Without a slash the prefix is empty.
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
  return std::string(directory) + names.front();
}

void paintFrame() {
  const Settings& s = settings;
  console::clearBlock(1, 1, 25, 80, s.NormalColour);
  console::cursorOff();
  const std::string_view title = " QUERNAX [v2.0] ";
  // Centres the title: it is 16 characters long, so it starts at column (80 - 16) / 2 = 32.
  console::writeAt(title, 1, static_cast<int>(80 - title.size()) / 2, s.ReverseColour);
  for (int row = 2; row <= 5; ++row) console::writeAt(s.ScreenLines[row], row, 1, s.NormalColour);
}

void startUp(std::string_view commandTail, const state::ProgramOptions& options) {
  Settings& s = settings;
  // Starts from defaults, so this must come before the program options and the command tail are
  // applied; later it would wipe them.
  s = Settings{};
  state::applyProgramOptions(s, options);
  const platform::LocalTime now = platform::readLocalTime();
  s.DateTimeStamp = makeDateTimeStamp(now.year, now.month, now.day, now.hour, now.minute);
  makeScreenLines(s);
  // Read before paintFrame draws anything, because clearScreenForExit needs the colour the screen
  // had at the start.
  s.SavedColour = console::getScreenColour();
  useColourScheme(s);

  const CommandLineResult parsed = parseCommandLine(commandTail, s);
  // Waits until the command tail is parsed, since that can set Monochrome, and comes before
  // paintFrame, which takes its colours from the chosen scheme.
  if (s.Monochrome || noColourAsked()) useMonochromeScheme(s);
  // A candidate that matches no file is dropped without a message; WordListGiven then keeps its
  // value and the list of word lists can still be built below.
  if (!parsed.wordListCandidate.empty()) {
    const std::string real = nameOnDisk(parsed.wordListCandidate);
    if (!real.empty()) {
      s.WordListGiven = true;
      s.WordListName = real;
    }
  }
  makeMarginTexts(s);
  paintFrame();

  buildProgramList();
  if (!s.WordListGiven) buildWordListList();

  s.Mode = printModeFrom(parsed);
  derivePrintSettings(s);

  if (!sizeReferenceTable()) {
    console::setMessageLine("Sorry, Not Enough Memory !");
    console::showMessage();
    endRun();
  }
  console::cursorOff();
  loop.ProgramListPosition = 1;
}

void clearScreenForExit() {
  console::cursorOn();
  console::setScreenColour(settings.SavedColour);
  console::clearScreen();
  console::refresh();
}

void resetAllState() {
  // Files are closed first, while the channel, reader and writer states that are replaced below
  // still describe them.
  output::closeFilesForExit();
  output::releaseHeldSource();
  // The terminal pointer is carried across the reset, as a fresh ConsoleState would lose it.
  platform::Terminal* terminal = console::console.terminal;
  console::console = console::ConsoleState{};
  console::console.terminal = terminal;
  settings = Settings{};
  program = ProgramState{};
  loop = ProgramLoopState{};
  output::channel = output::OutputChannel{};
  output::writer = output::WriterState{};
  output::reader = output::ReaderState{};
  output::fileOps = output::FileOpsState{};
  wordlists::reservedWords = wordlists::ReservedWordState{};
  scanner::refs = scanner::ReferenceStore{};
  scanner::tokenizer = scanner::TokenizerState{};
  xref::report = xref::ReportState{};
  browsable = BrowsableDocumentsState{};
  platform::protectedFiles = platform::ProtectedFiles{};
}

int runQuernax(std::string_view commandTail, platform::Terminal& terminal,
               const state::ProgramOptions& options) {
  resetAllState();
  console::console.terminal = &terminal;
  // startUp is inside the try as well, so a memory failure there ends the run the same way as a
  // normal exit from the loop.
  try {
    startUp(commandTail, options);
    programLoop();
  } catch (const RunEnded&) {
    clearScreenForExit();
  }
  output::closeFilesForExit();
  return 0;
}

}  // namespace run
