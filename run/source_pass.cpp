#include "run/source_pass.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/screen.h"
#include "output/channel.h"
#include "output/text_file.h"
#include "platform/dos_files.h"
#include "scanner/capture.h"
#include "scanner/references.h"
#include "scanner/tokenizer.h"
#include "state/end_run.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/reserved_words.h"

namespace run {

using state::endRun;
using state::numberText;
using state::program;
using state::Settings;
using state::settings;

namespace {

// Room the pass works in, kept from one pass to the next.
struct PassRoom {
  output::LineSource source;          // the program being read
  std::vector<std::string_view> raw;  // the lines of the block read
  std::string copy;                   // the listing copy of a line with leading TABs
  std::string code;                   // a code line with its literals removed, and room after it
};

PassRoom room;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// REM note, or REM alone.
bool isRemComment(std::string_view line) {
  using scanner::detail::startsWithNoCase;
  if (line.size() >= 4) return startsWithNoCase(line.data(), line.size(), "REM ");
  return line.size() == 3 && startsWithNoCase(line.data(), line.size(), "REM");
}

// LineNumberText: the line number right-aligned in four places, from 10000 on its last four
// digits.
void setLineNumberText(std::int32_t number) {
  char field[5];
  scanner::formatNumberInto(field, number);
  std::string& text = program.LineNumberText;
  if (text.size() != 4) text.assign(4, ' ');
  std::memcpy(text.data(), field + 1, 4);
}

// The counters of the code line `number`.
void showLineProgress(std::int32_t number) {
  const Settings& s = settings;
  setLineNumberText(number);
  console::holdAt(0, program.LineNumberText, 19, 31 + 15 * program.PassIndex, s.NormalColour);
  // The triangle stays from one code line to the next: it is written when it is not there (no
  // held text covers its cell).
  const int column = 36 + 15 * program.PassIndex;
  const platform::Cell& cell = console::console.screen.cells[19 - 1][column - 1];
  if (cell.ch != 0x11 || cell.attr != s.NormalColour)
    console::writeAt(std::string_view("\x11", 1), 19, column, s.NormalColour);
}

void emitListingLine(std::string_view head, std::string_view body) {
  output::emitListingLine(head, body);
  output::channel.LineOnPage += 1;
  if (output::channel.LineOnPage > Settings::LinesPerPage) output::startPage();
}

// The listing steps for the line whose listing copy is `copy`.
void listLine(std::string_view copy) {
  if (program.SelectiveMode) {
    if (program.ListingActive && startsWith(copy, "'<")) {
      program.ListingActive = false;
    } else if (!program.ListingActive) {
      if (!startsWith(copy, "'>")) return;
      output::startPage();
      program.ListingActive = true;
    }
  }
  if (program.ListingActive && startsWith(copy, "''")) output::startPage();
  if (!program.ListingActive) return;

  // Margin, line number, two blanks and up to ListWidth characters; the rest of a longer line
  // under it, after LeftMargin + 4 blanks and the two blanks.
  const Settings& s = settings;
  const std::size_t width = static_cast<std::size_t>(s.ListWidth);
  const std::size_t margin = s.MarginText.size();
  char head[32];
  std::memcpy(head, s.MarginText.data(), margin);
  scanner::formatLineNumberInto(head + margin, program.LineCounter);
  std::memcpy(head + margin + 4, "  ", 2);
  const std::string_view headText(head, margin + 6);
  while (copy.size() > width) {
    emitListingLine(headText, copy.substr(0, width));
    std::memset(head + margin, ' ', 4);
    copy.remove_prefix(width);
  }
  emitListingLine(headText, copy);
}

void closeReader() {
  room.source.close();
  bool atEnd = false;
  output::readTextLine("", atEnd);
}

PassOutcome cancelPass() {
  closeReader();
  if (program.ListingActive) {
    output::channel.OutputLine = settings.MarginText +
                                 "..............Aborted by User.............." +
                                 settings.DocumentEndString;
    output::emitLine();
  }
  if (output::channel.OutputToFile) output::closeOutput();
  return PassOutcome::Cancelled;
}

PassOutcome rejectPass(const std::string& message, std::int32_t line) {
  program.FaultLine = line;
  console::setMessageLine(message);
  console::showMessage();
  program.FaultLine = 0;
  if (program.ListingActive) {
    output::channel.OutputLine = settings.DocumentEndString;
    output::emitLine();
  }
  closeReader();
  if (output::channel.OutputToFile) output::closeOutput();
  return PassOutcome::Rejected;
}

PassOutcome rejectNotAscii(std::int32_t line) {
  return rejectPass("This is not an ASCII file. CH=" + numberText(program.BadCharCode), line);
}

PassOutcome finishPass() {
  const Settings& s = settings;
  console::clearBlock(22, 1, 22, 80, s.NormalColour);
  console::writeAt(" ", 19, 36, s.NormalColour);
  console::writeAt(" ", 19, 51, s.NormalColour);
  closeReader();
  if (program.ListingActive || program.SelectiveWanted) {
    output::channel.OutputLine = s.DocumentEndString;
    output::emitLine();
    if (output::channel.OutputToFile) output::closeOutput();
  }
  program.ListingActive = false;
  program.SelectiveWanted = false;
  program.SelectiveMode = false;
  return PassOutcome::Completed;
}

void markCodeLine(std::int32_t line) {
  std::vector<std::uint64_t>& bits = scanner::refs.codeLines;
  const auto index = static_cast<std::size_t>(line - 1);
  if (bits.size() <= index / 64) bits.resize(index / 64 + 1, 0);
  bits[index / 64] |= std::uint64_t{1} << (index % 64);
}

bool isCodeLine(std::int32_t line) {
  const std::vector<std::uint64_t>& bits = scanner::refs.codeLines;
  const auto index = static_cast<std::size_t>(line - 1);
  return index / 64 < bits.size() && (bits[index / 64] >> (index % 64) & 1) != 0;
}

// The captures of a code line (its literals removed), as the scan of the pass makes them; a
// user-label pass that keeps them for the reserved-word pass after it keeps the reserved words
// too.
void scanCodeLine(char* code, std::size_t length, bool isDataLine, bool quiet) {
  scanner::ReferenceStore& r = scanner::refs;
  const bool reservedPass = r.ReservedWordPass;
  const bool keep = r.keepReserved;
  const std::size_t mostKept = static_cast<std::size_t>(std::max(settings.MaxRefs, 0));
  const std::int32_t before = r.NextRefIndex;
  scanner::forEachToken(code, length, isDataLine, [&](std::string_view token, bool definition) {
    const std::uint32_t spelling = r.names.intern(token);
    const bool reserved = r.names.isReserved(spelling);
    if (reserved == reservedPass) {
      scanner::storeReference(spelling, definition);
      return r.ScanAborted;
    }
    if (keep && reserved && r.keptReserved.size() < mostKept)
      r.keptReserved.push_back(scanner::Reference{
          spelling, static_cast<std::uint32_t>(program.LineCounter) |
                        (definition ? scanner::Reference::DefinitionBit : 0)});
    return false;
  });
  if (r.NextRefIndex != before && !r.ScanAborted && !quiet) scanner::showRefCounter();
}

// The reserved-word pass from what the user-label pass before it kept, when the program is
// still the one it read: the same steps line by line as reading it again would take.
bool keptWordsStandFor() {
  const scanner::ReferenceStore& r = scanner::refs;
  return r.kept && !r.ScanAborted && r.ReservedWordPass && !program.ListingActive &&
         !program.SelectiveMode && r.keptSource.known &&
         platform::identityOf(program.SourceFileName) == r.keptSource;
}

PassOutcome replayKeptWords(bool quiet) {
  scanner::ReferenceStore& r = scanner::refs;
  std::int32_t lastCodeLine = 0;
  const std::vector<scanner::Reference>& kept = r.keptReserved;
  std::size_t k = 0;
  for (std::int32_t line = 1; line <= r.keptLines; ++line) {
    console::console.LastKey = console::pollKey();
    if (console::console.LastKey == Settings::EscKey) return cancelPass();
    program.LineCounter = line;
    if (!isCodeLine(line)) continue;
    lastCodeLine = line;
    if (!quiet) showLineProgress(line);
    const std::int32_t before = r.NextRefIndex;
    for (; k < kept.size() && kept[k].line() == static_cast<std::uint32_t>(line); ++k) {
      scanner::storeReference(kept[k].spelling, kept[k].isDefinition());
      if (r.ScanAborted) endRun();  // nothing is listed in this pass
    }
    if (r.NextRefIndex != before && !quiet) scanner::showRefCounter();
  }
  if (quiet && lastCodeLine > 0) showLineProgress(lastCodeLine);
  if (quiet && r.NextRefIndex > 1) scanner::showRefCounter();
  setLineNumberText(program.LineCounter);
  return finishPass();
}

// On every way out of a pass: a pass that kept the reserved words for the next one stops
// keeping; any other pass lets go of what the pass before it kept.
struct KeptWordsDone {
  bool keeping;
  ~KeptWordsDone() {
    scanner::ReferenceStore& r = scanner::refs;
    r.keepReserved = false;
    if (keeping) return;
    r.kept = false;
    r.keptReserved.clear();
    r.codeLines.clear();
    r.keptLines = 0;
  }
};

}  // namespace

void expandTabs(std::string& line) {
  std::size_t tabs = 0;
  while (tabs < line.size() && line[tabs] == '\t') ++tabs;
  if (tabs == 0) return;
  line.replace(0, tabs, tabs * 3, ' ');
}

PassOutcome sourcePass() {
  const Settings& s = settings;
  scanner::ReferenceStore& r = scanner::refs;
  scanner::startPassReferences();
  // A pass that captures reserved words is one from its start, scanned lines or not.
  if (!program.UserXrefWanted && program.ReservedXrefWanted) r.ReservedWordPass = true;
  program.LineCounter = 0;
  if (program.ListingActive) output::startPage();
  console::writeAt("[ ESC ] to cancel process on current program", 22, 18, s.HighlightColour);
  // The source is closed however the pass ends, the run included.
  struct SourceClosed {
    ~SourceClosed() { room.source.close(); }
  } sourceClosed;

  const bool scan = program.UserXrefWanted || program.ReservedXrefWanted;
  // With quiet polls nothing sees the screen during the pass (no key, no frame): the counters
  // are shown once, at its end, as the last code line left them.
  const bool quiet = console::console.terminal != nullptr && console::console.terminal->quietPolls;
  std::int32_t lastCodeLine = 0;
  const bool replay = keptWordsStandFor();
  r.keepReserved = scan && !r.ReservedWordPass && program.ReservedXrefWanted;
  const KeptWordsDone keptWordsDone{r.keepReserved};
  if (replay) return replayKeptWords(quiet);
  r.kept = false;
  r.keptReserved.clear();
  r.codeLines.clear();

  if (room.source.open(program.SourceFileName)) {
    if (r.keepReserved) r.keptSource = platform::identityOf(room.source.handle());
    // Room for the references and spellings a program of this size may well hold, taken at
    // once: growing into it would copy the tables and take fresh pages each time.
    const std::size_t bytes = static_cast<std::size_t>(room.source.size());
    const std::size_t references =
        std::min<std::size_t>(bytes / 4 + 256, static_cast<std::size_t>(std::max(s.MaxRefs, 0)));
    r.ReferenceTable.reserve(references);
    if (r.keepReserved) r.keptReserved.reserve(references);
    r.names.reserve(bytes / 32 + 256);
  }
  while (room.source.nextLines(room.raw)) {
    for (const std::string_view raw : room.raw) {
      if (raw.size() > LongestSourceLine) {
        program.BadCharCode = 255;
        return rejectNotAscii(program.LineCounter + 1);
      }
      console::console.LastKey = console::pollKey();
      if (console::console.LastKey == Settings::EscKey) return cancelPass();
      const std::int32_t number = ++program.LineCounter;

      // The listing copy: leading TABs expanded, an empty line a single blank. The line the
      // scanner takes: that copy without blanks and NULs at either end.
      std::string_view copy = raw;
      if (!raw.empty() && raw[0] == '\t') {
        room.copy.assign(raw);
        expandTabs(room.copy);
        copy = room.copy;
      }
      if (copy.empty()) copy = " ";
      std::size_t begin = 0, end = copy.size();
      // Indentation eight blanks at a time, then one at a time.
      for (std::uint64_t word; begin + 8 <= end; begin += 8) {
        std::memcpy(&word, copy.data() + begin, 8);
        if (word != 0x2020202020202020ull) break;
      }
      while (begin < end && (copy[begin] == ' ' || copy[begin] == '\0')) ++begin;
      while (end > begin && (copy[end - 1] == ' ' || copy[end - 1] == '\0')) --end;
      const std::string_view source = copy.substr(begin, end - begin);

      // A comment line ('note) is neither checked nor scanned; REM note is not scanned.
      if (source.empty() || source[0] != '\'') {
        if (source.size() > 1 && source[0] >= '0' && source[0] <= '9') {
          program.HasLineNumbers = true;
          return rejectPass("This program contains line numbers- not accepted.", number);
        }
        if (!isRemComment(source)) {
          // Room after the line for a DATA statement's keyword and for the lookups, which
          // read eight bytes at a time.
          const std::size_t needed = source.size() + scanner::NameTable::Slack;
          if (room.code.size() < needed) room.code.resize(needed);
          bool isDataLine = false;
          const std::size_t length =
              scanner::removeStringLiterals(source, room.code.data(), isDataLine);
          const scanner::AsciiCheck check =
              scanner::checkPlainAscii(std::string_view(room.code.data(), length));
          if (check.codeSeen >= 0) program.BadCharCode = check.codeSeen;
          if (check.notAscii) {
            program.NotAscii = true;
            return rejectNotAscii(number);
          }
          lastCodeLine = number;
          if (!quiet) showLineProgress(number);
          if (r.keepReserved) markCodeLine(number);
          if (scan && !r.ScanAborted) scanCodeLine(room.code.data(), length, isDataLine, quiet);
          if (r.ScanAborted &&
              (!program.ListingActive || console::console.LastKey == Settings::EscKey))
            endRun();
        }
      }
      listLine(copy);
    }
  }
  if (r.keepReserved && !r.ScanAborted) {
    r.kept = true;
    r.keptLines = program.LineCounter;
  }
  if (quiet && lastCodeLine > 0) showLineProgress(lastCodeLine);
  if (quiet && r.NextRefIndex > 1) scanner::showRefCounter();
  setLineNumberText(program.LineCounter);
  return finishPass();
}

}  // namespace run
