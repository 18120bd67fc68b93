#include "run/source_pass.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "console/screen.h"
#include "output/channel.h"
#include "output/dos_errors.h"
#include "output/text_file.h"
#include "run/line_pipeline.h"
#include "scanner/capture.h"
#include "scanner/reference_table.h"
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

PassState pass;

namespace {

void emitListingLine() {
  output::channel.LineOnPage += 1;
  output::emitLine();
  if (output::channel.LineOnPage > Settings::LinesPerPage) output::startPage();
}

// The listing steps for the line, whose listing lines were made ahead; its marks tell how its
// listing copy begins. Lines that fit on the page join the listing file as they are; otherwise
// (a page ends among them, or the listing goes to the printer) they are emitted one by one.
void listLine(const PreparedChunk& chunk, const PreparedLine& line) {
  if (program.SelectiveMode) {
    if (program.ListingActive && (line.marks & StopsListing)) {
      program.ListingActive = false;
    } else if (!program.ListingActive) {
      if (!(line.marks & StartsListing)) return;
      output::startPage();
      program.ListingActive = true;
    }
  }
  if (program.ListingActive && (line.marks & NewPageMark)) output::startPage();
  if (!program.ListingActive) return;

  output::OutputChannel& channel = output::channel;
  std::string_view lines =
      std::string_view(chunk.listing).substr(line.listingOffset, line.listingLength);
  if (channel.OutputToFile && !channel.ReportFileMode &&
      channel.LineOnPage + line.listingLines <= Settings::LinesPerPage) {
    channel.LineOnPage += line.listingLines;
    output::emitListingLines(lines);
    return;
  }
  // Each listing line ends with CR LF, and a source line holds no CR.
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    channel.OutputLine.assign(lines.substr(0, end));
    emitListingLine();
    lines.remove_prefix(end + 2);
  }
}

void closeReader() {
  bool atEnd = false;
  output::readTextLine("", atEnd);
}

PassOutcome cancelPass() {
  console::settleScreen();
  output::awaitReportBehind();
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

PassOutcome rejectPass(const std::string& message) {
  console::settleScreen();
  output::awaitReportBehind();
  console::setMessageLine(message);
  console::showMessage();
  if (program.ListingActive) {
    output::channel.OutputLine = settings.DocumentEndString;
    output::emitLine();
  }
  closeReader();
  if (output::channel.OutputToFile) output::closeOutput();
  return PassOutcome::Rejected;
}

PassOutcome rejectNotAscii() {
  return rejectPass("This is not an ASCII file. CH=" + numberText(program.BadCharCode));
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

void showLineProgress() {
  const Settings& s = settings;
  console::holdAt(0, program.LineNumberText, 19, 31 + 15 * program.PassIndex, s.NormalColour);
  // The triangle stays from one code line to the next: it is written when it is not there (no
  // held text covers its cell).
  const int column = 36 + 15 * program.PassIndex;
  const platform::Cell& cell = console::console.screen.cells[19 - 1][column - 1];
  if (cell.ch != 0x11 || cell.attr != s.NormalColour)
    console::writeAt(std::string_view("\x11", 1), 19, column, s.NormalColour);
}

// LineNumberText: the line number right-aligned in four places, from 10000 on its last four
// digits.
void setLineNumberText(const PreparedLine& line) {
  if (program.LineNumberText.size() == 4)
    std::memcpy(program.LineNumberText.data(), line.lineNumberText, 4);
  else
    program.LineNumberText.assign(line.lineNumberText, 4);
}

// The captures of one scanned line, as scanLine or scanLineForReservedWords makes them.
void captureLine(const PreparedChunk& chunk, const PreparedLine& line) {
  scanner::ReferenceStore& r = scanner::refs;
  if (r.ScanAborted) return;
  if (line.tokenCount == 0) return;
  // When none of the line's captures fills the table, its records go into the table at once,
  // as storeReference makes them, and the counter shows the last. The workers have put them
  // there already when they are in the slots the workers counted on.
  const std::int64_t last = static_cast<std::int64_t>(r.NextRefIndex) + line.tokenCount - 1;
  if (last < settings.MaxRefs) {
    if (!chunk.recordsInTable || chunk.firstSlot + line.firstToken != r.NextRefIndex)
      makeRecords(chunk, line, &r.ReferenceTable[r.NextRefIndex]);
    r.LongestNameLength = std::max<int>(r.LongestNameLength, line.longestName);
    r.NextRefIndex = static_cast<std::int32_t>(last + 1);
    scanner::formatNumberInto(r.RefNumberText, last);
    scanner::showRefCounter();
    return;
  }
  program.FaultLine = pass.LineCounter;  // a capture of this line fills the table: the notice
  const scanner::ScannedToken* token = chunk.tokens.data() + line.firstToken;
  // The slot counter is shown once for the line, after its last capture: nothing shows the
  // screen in between, except the overflow notice, before which it shows the slot before.
  bool counterShown = true;
  for (std::uint32_t k = 0; k < line.tokenCount; ++k, ++token) {
    if (!counterShown && r.NextRefIndex >= settings.MaxRefs) {  // this capture fills the table
      scanner::showRefCounter();
      counterShown = true;
    }
    scanner::storeReference(chunk.tokenOf(*token), token->isDefinition);
    counterShown = false;
    if (r.ScanAborted) return;
  }
  if (!counterShown) scanner::showRefCounter();
}

// In a pass whose key polls are quiet (no key ever comes and no frame is shown, see
// platform::Terminal), nothing sees the counters, the held texts or the listing block between
// one line and the next. There the lines from `from` on that need none of the pass's own steps
// (no rejection, no overflow, no page break, no write of the listing block, nothing of the
// selective listing) are taken as one stretch: each line's records and listing lines go where
// the steps line by line put them, and the state the last line leaves (counters, held texts,
// BadCharCode, LastKey) is set once. Returns the end of the stretch: `from` itself when the line
// there needs the steps line by line.
std::size_t takeQuietStretch(const PreparedChunk& chunk, std::size_t from, bool scan) {
  scanner::ReferenceStore& r = scanner::refs;
  output::OutputChannel& channel = output::channel;
  if (program.SelectiveMode || program.NotAscii || r.ScanAborted) return from;
  const bool listing = program.ListingActive;
  if (listing && (!channel.OutputToFile || channel.ReportFileMode)) return from;
  const std::size_t room = listing ? output::listingRoom() : 0;
  const std::size_t listingBegin = from < chunk.lines.size() ? chunk.lines[from].listingOffset : 0;
  std::size_t listed = 0;  // listing bytes of the stretch, from listingBegin on
  int lineOnPage = channel.LineOnPage;
  std::int64_t next = r.NextRefIndex;
  int longest = r.LongestNameLength;
  int badCharCode = -1;
  const PreparedLine* lastChecked = nullptr;  // the last line whose progress is shown
  bool captured = false;
  std::size_t end = from;
  for (; end < chunk.lines.size(); ++end) {
    const PreparedLine& line = chunk.lines[end];
    const std::uint8_t flags = line.flags;
    if (flags & PreparedLine::TooLong) break;
    const bool checked = !(flags & (PreparedLine::Apostrophe | PreparedLine::RemComment));
    if (!(flags & PreparedLine::Apostrophe) && (flags & PreparedLine::LongerThanOne) &&
        ((flags & PreparedLine::DigitFirst) || program.HasLineNumbers))
      break;
    if (checked && (flags & PreparedLine::NotAscii)) break;
    const bool captures = checked && scan && line.tokenCount > 0;
    if (captures && next + line.tokenCount - 1 >= settings.MaxRefs) break;
    if (listing) {
      if ((line.marks & NewPageMark) || lineOnPage + line.listingLines > Settings::LinesPerPage ||
          line.listingOffset != listingBegin + listed || listed + line.listingLength >= room)
        break;
      lineOnPage += line.listingLines;
      listed += line.listingLength;
    }
    if (checked) {
      lastChecked = &line;
      if (line.codeSeen >= 0) badCharCode = line.codeSeen;
    }
    if (captures) {
      if (!chunk.recordsInTable || chunk.firstSlot + line.firstToken != next)
        makeRecords(chunk, line, &r.ReferenceTable[next]);
      longest = std::max<int>(longest, line.longestName);
      next += line.tokenCount;
      captured = true;
    }
  }
  if (end == from) return from;

  console::console.LastKey = console::pollKey();
  pass.LineCounter += static_cast<std::int32_t>(end - from);
  if (badCharCode >= 0) program.BadCharCode = badCharCode;
  if (lastChecked != nullptr) {
    setLineNumberText(*lastChecked);
    showLineProgress();
  }
  if (captured) {
    r.LongestNameLength = longest;
    r.NextRefIndex = static_cast<std::int32_t>(next);
    scanner::formatNumberInto(r.RefNumberText, next - 1);
    scanner::showRefCounter();
  }
  setLineNumberText(chunk.lines[end - 1]);
  if (listing) {
    channel.LineOnPage = lineOnPage;
    output::emitListingLines(std::string_view(chunk.listing).substr(listingBegin, listed));
  }
  return end;
}

// TRUE when the words kept by the user-label pass over this program stand for it as it is now.
bool keptWordsStandFor() {
  const KeptWordStore& kept = keptWords;
  if (!program.WordsKept || !kept.complete || !kept.source.known || kept.chunks.empty())
    return false;
  for (const KeptChunk& chunk : kept.chunks)
    if (chunk.failed) return false;
  return platform::identityOf(program.SourceFileName) == kept.source;
}

}  // namespace

void expandTabs(std::string& line) {
  std::size_t tabs = 0;
  while (tabs < line.size() && line[tabs] == '\t') ++tabs;
  if (tabs == 0) return;
  line.replace(0, tabs, tabs * 3, ' ');
}

PassOutcome sourcePass() {
  const Settings& s = settings;
  scanner::refs.LongestNameLength = 8;
  scanner::refs.NextRefIndex = 1;
  // A pass that captures reserved words is one from its start, scanned lines or not.
  if (!program.UserXrefWanted && program.ReservedXrefWanted) scanner::refs.ReservedWordPass = true;
  pass.LineCounter = 0;
  pass.EndOfFile = false;
  if (program.ListingActive) output::startPage();
  console::writeAt("[ ESC ] to cancel process on current program", 22, 18, s.HighlightColour);

  // The lines are read and prepared ahead, each as the scanner would take it in this pass,
  // with its listing lines when the pass may list.
  PreparationRule rule;
  rule.scan = program.UserXrefWanted || program.ReservedXrefWanted;
  rule.reservedPass = !program.UserXrefWanted || scanner::refs.ReservedWordPass;
  rule.listing = program.ListingActive || program.SelectiveMode;
  rule.marginText = s.MarginText;
  rule.leftMargin = s.LeftMargin;
  rule.listWidth = static_cast<std::size_t>(s.ListWidth);
  if (rule.scan && !scanner::refs.ScanAborted) {
    rule.table = scanner::refs.ReferenceTable;
    rule.maxRefs = s.MaxRefs;
  }
  // The user-label pass keeps the reserved words of its lines for the reserved-word pass after
  // it, which then replays them instead of reading and scanning the file again, as long as the
  // first pass kept every line and the file is still the one it read. What is kept goes once the
  // replay is over, or when a pass that keeps stops before the end of the file.
  rule.keepWords = rule.scan && !rule.reservedPass && program.ReservedXrefWanted;
  rule.replay = rule.scan && rule.reservedPass && !rule.listing && keptWordsStandFor();
  if (!rule.replay) {
    keptWords = KeptWordStore{};
    program.WordsKept = false;
  }
  struct KeptWordsDone {
    const PreparationRule& rule;
    ~KeptWordsDone() {
      if (rule.replay || (rule.keepWords && !keptWords.complete)) {
        keptWords = KeptWordStore{};
        program.WordsKept = false;
      }
    }
  } keptWordsDone{rule};
  // The lookup index is brought up to date here, so that the workers only read it.
  wordlists::isReservedWord(std::string_view("                ", 16));
  LinePipeline lines(program.SourceFileName, rule);

  const bool quiet = console::console.terminal != nullptr && console::console.terminal->quietPolls;
  while (true) {
    const PreparedChunk& chunk = lines.next();
    for (std::size_t at = 0; at < chunk.lines.size();) {
      if (quiet) {
        const std::size_t end = takeQuietStretch(chunk, at, rule.scan);
        if (end != at) {
          at = end;
          continue;
        }
      }
      const PreparedLine& line = chunk.lines[at++];
      if (line.flags & PreparedLine::TooLong) {
        program.BadCharCode = 255;
        program.FaultLine = pass.LineCounter + 1;  // the line being read, not counted yet
        return rejectNotAscii();
      }
      console::console.LastKey = console::pollKey();
      if (console::console.LastKey == Settings::EscKey) return cancelPass();

      pass.LineCounter += 1;
      setLineNumberText(line);

      if (!(line.flags &
            PreparedLine::Apostrophe)) {  // a comment line is neither checked nor scanned
        if (line.flags & PreparedLine::LongerThanOne) {
          if (line.flags & PreparedLine::DigitFirst) program.HasLineNumbers = true;
          if (program.HasLineNumbers) {
            program.FaultLine = pass.LineCounter;
            return rejectPass("This program contains line numbers- not accepted.");
          }
        }
        if (!(line.flags & PreparedLine::RemComment)) {
          if (line.codeSeen >= 0) program.BadCharCode = line.codeSeen;
          if (line.flags & PreparedLine::NotAscii) program.NotAscii = true;
          if (program.NotAscii) {
            program.FaultLine = pass.LineCounter;
            return rejectNotAscii();
          }
          showLineProgress();
          if (rule.scan) captureLine(chunk, line);
          if (scanner::refs.ScanAborted &&
              (!program.ListingActive || console::console.LastKey == Settings::EscKey))
            endRun();
        }
      }
      listLine(chunk, line);
    }
    if (chunk.endOfFile) {
      pass.EndOfFile = true;
      if (rule.keepWords) keptWords.complete = program.WordsKept = true;
      return finishPass();
    }
  }
}

}  // namespace run
