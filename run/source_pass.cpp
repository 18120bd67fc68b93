#include "run/source_pass.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/screen.h"
#include "output/channel.h"
#include "output/text_file.h"
#include "platform/dos_files.h"
#include "run/browsable_documents.h"
#include "scanner/capture.h"
#include "scanner/references.h"
#include "scanner/tokenizer.h"
#include "state/end_run.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/reserved_words.h"
#include "writers/name_index.h"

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
  // For the names kept for the documents: where the code line's first byte stands in its
  // listing copy, and, when the line holds a literal, where each byte of `code` stood there.
  std::size_t codeAt = 0;
  bool codeMoved = false;
  std::vector<std::size_t> codePlace;
  int triangleColumn = 36;  // where the pass's progress triangle stands
  int counterWidth = 0;     // the line counter's width when it was placed, 0 not yet
  int counterColumn = 31;   // and its column
};

PassRoom room;

// 9,999 lines of 248 characters and their line ends.
constexpr std::size_t WholeReadBytes = 9999 * 250;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// REM note, or REM alone.
inline bool isRemComment(std::string_view line) {
  using scanner::detail::startsWithNoCase;
  if (line.size() >= 4) return startsWithNoCase(line.data(), line.size(), "REM ");
  return line.size() == 3 && startsWithNoCase(line.data(), line.size(), "REM");
}

// The places of line number `number`: LineNumberWidth, widened for good when it needs more.
int lineNumberPlaces(std::int32_t number) {
  state::ProgramState& p = program;
  p.LineNumberWidth = std::max(p.LineNumberWidth,
                               state::digitCount(static_cast<std::uint32_t>(std::max(number, 0))));
  return p.LineNumberWidth;
}

// LineNumberText past four places.
void setWideLineNumberText(std::int32_t number) {
  const int places = lineNumberPlaces(number);
  program.LineNumberText.resize(static_cast<std::size_t>(places));
  scanner::formatNumberInto(program.LineNumberText.data(), places, number);
}

// LineNumberText: the line number right-aligned in LineNumberWidth places (four for a program
// within 9,999 lines); a number with more digits widens the field from then on.
inline void setLineNumberText(std::int32_t number) {
  std::string& text = program.LineNumberText;
  if (number <= 9999 && program.LineNumberWidth == 4) {
    if (text.size() != 4) text.assign(4, ' ');
    scanner::formatFourInto(text.data(), static_cast<std::uint32_t>(std::max(number, 0)));
    return;
  }
  setWideLineNumberText(number);
}

constexpr char Triangle = 0x11;

// Blanks the progress triangle at a column of row 19, if it stands there.
void eraseTriangle(int column) {
  const platform::Cell& cell = console::console.screen.cells[19 - 1][column - 1];
  if (cell.ch == Triangle) console::writeAt(" ", 19, column, settings.NormalColour);
}

// Where the line counter of `width` characters stands. The triangle stands one blank after
// it; it moves only when a first-pass counter of more than seven digits runs on to the right.
void placeLineCounter(int width) {
  room.counterWidth = width;
  room.counterColumn = scanner::counterColumn(program.PassIndex, width);
  const int triangle = room.counterColumn + width + 1;
  if (triangle != room.triangleColumn) {
    eraseTriangle(room.triangleColumn);
    room.triangleColumn = triangle;
  }
}

// The counters of the code line `number`.
void showLineProgress(std::int32_t number) {
  const Settings& s = settings;
  setLineNumberText(number);
  const int width = static_cast<int>(program.LineNumberText.size());
  if (width != room.counterWidth) placeLineCounter(width);
  const int triangle = room.triangleColumn;
  console::holdAt(0, program.LineNumberText, 19, room.counterColumn, s.NormalColour);
  // The triangle stays from one code line to the next: it is written when it is not there (no
  // held text covers its cell).
  const platform::Cell& cell = console::console.screen.cells[19 - 1][triangle - 1];
  if (cell.ch != Triangle || cell.attr != s.NormalColour)
    console::writeAt(std::string_view(&Triangle, 1), 19, triangle, s.NormalColour);
}

void emitListingLine(std::string_view head, std::string_view body) {
  output::emitListingLine(head, body);
  output::channel.LineOnPage += 1;
  if (output::channel.LineOnPage > Settings::LinesPerPage) output::startPage();
}

// The listing steps for the line whose listing copy is `copy`: the page it was printed on, 0
// when it was not listed.
std::uint32_t listLine(std::string_view copy) {
  if (program.SelectiveMode) {
    if (program.ListingActive && startsWith(copy, "'<")) {
      program.ListingActive = false;
    } else if (!program.ListingActive) {
      if (!startsWith(copy, "'>")) return 0;
      output::startPage();
      program.ListingActive = true;
    }
  }
  if (program.ListingActive && startsWith(copy, "''")) output::startPage();
  if (!program.ListingActive) return 0;

  // Margin, line number, two blanks and the text; the rest of a longer line under it, after
  // LeftMargin blanks, as many blanks as the number takes and the two blanks. A number wider
  // than four places takes its extra places from the text, so no line grows wider.
  const Settings& s = settings;
  const std::size_t margin = s.MarginText.size();
  char head[32];
  std::memcpy(head, s.MarginText.data(), margin);
  std::size_t numberWidth = 4;
  if (program.LineNumberWidth == 4 && program.LineCounter <= 9999) {
    scanner::formatFourInto(head + margin, static_cast<std::uint32_t>(program.LineCounter));
  } else {
    const int places = lineNumberPlaces(program.LineCounter);
    scanner::formatNumberInto(head + margin, places, program.LineCounter);
    numberWidth = static_cast<std::size_t>(places);
  }
  const std::size_t width = static_cast<std::size_t>(s.ListWidth) - (numberWidth - 4);
  std::memcpy(head + margin + numberWidth, "  ", 2);
  const std::string_view headText(head, margin + numberWidth + 2);
  while (copy.size() > width) {
    emitListingLine(headText, copy.substr(0, width));
    std::memset(head + margin, ' ', numberWidth);
    copy.remove_prefix(width);
  }
  const auto page = static_cast<std::uint32_t>(output::channel.PageNumber);
  emitListingLine(headText, copy);
  return page;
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
  // The progress triangles of both passes go.
  for (const int column : {36, 51, room.triangleColumn}) eraseTriangle(column);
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

// ---- The extended reading ----

// A tokenized or binary program, told by its first line: the message that refuses it, or
// nullptr for a text file.
const char* notTextMessage(std::string_view first) {
  if (first.empty()) return nullptr;
  const auto byte = [&first](std::size_t i) {
    return i < first.size() ? static_cast<unsigned char>(first[i]) : 0;
  };
  // FF FE and FE FF begin text in UTF-16, whose every other byte is a NUL.
  const bool wideText =
      (byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF);
  if (!wideText && (byte(0) == 0xFF || byte(0) == 0xFE))  // saved tokenized, or protected
    return "Tokenized, not a text file: SAVE \"NAME\",A saves text";
  if (byte(0) == 0xFC)  // saved in the fast-load form
    return "QB binary, not a text file: Save As, Text format";
  const std::size_t nul = first.find('\0');
  if (wideText || (nul != std::string_view::npos &&
                   first.find_first_not_of('\0', nul) != std::string_view::npos))
    return "Not a text file (NUL bytes): save it as plain text";
  return nullptr;
}

// Every TAB of the line becomes the blanks up to the next multiple of eight columns.
void expandEveryTab(std::string_view line, std::string& out) {
  out.clear();
  std::size_t column = 0;
  while (!line.empty()) {
    const std::size_t tab = line.find('\t');
    const std::string_view piece = line.substr(0, tab);
    out.append(piece);
    column += piece.size();
    if (tab == std::string_view::npos) break;
    const std::size_t blanks = 8 - column % 8;
    out.append(blanks, ' ');
    column += blanks;
    line.remove_prefix(tab + 1);
  }
}

// 100 PRINT X: the digits that begin the line, as the label's name, and the rest of the line
// after them and the blanks and NULs that follow.
void splitNumericLabel(std::string_view source, std::string_view& label, std::string_view& rest) {
  std::size_t digits = 0;
  while (digits < source.size() && scanner::detail::isDigit(source[digits])) ++digits;
  label = scanner::detail::numericLabel(source.substr(0, digits));
  std::size_t begin = digits;
  while (begin < source.size() && (source[begin] == ' ' || source[begin] == '\0')) ++begin;
  rest = source.substr(begin);
}

// The places in the listing copy of the bytes a code line keeps once its literals are removed
// (codeAt: the code's first byte there), worked out only for a line that holds a literal.
void placeCodeBytes(std::string_view code) {
  room.codeMoved = std::memchr(code.data(), '"', code.size()) != nullptr;
  if (room.codeMoved) scanner::keptBytePlaces(code, room.codeAt, room.codePlace);
}

// A numeric label is taken without its leading zeros, which are part of it as written: the
// place [at, at + length) of text grown over the zeros before it.
void widenOverLeadingZeros(const char* text, std::size_t& at, std::size_t& length) {
  for (; at > 0 && text[at - 1] == '0'; --at) ++length;
}

// Keeps the name at code[j, j + size) for the documents, at its place in the listing copy; a
// name that runs across a removed literal has no single place there and is left out.
void keepNameAt(const char* code, std::size_t j, std::size_t size, std::size_t codeLength,
                std::uint32_t spelling, bool definition) {
  if (scanner::detail::isDigit(code[j])) widenOverLeadingZeros(code, j, size);
  std::size_t at = room.codeAt + j;
  if (room.codeMoved) {
    if (j + size > codeLength || j + size > room.codePlace.size()) return;
    at = room.codePlace[j];
    if (room.codePlace[j + size - 1] != at + size - 1) return;
  }
  keepLineName(spelling, at, size, definition);
}

// The captures of a code line (its literals removed), as the scan of the pass makes them; a
// user-label pass that keeps them for the reserved-word pass after it keeps the reserved words
// too.
// In the extended reading a line's numeric label (`label`, its digits) is taken first, as a
// definition, and the numbers after jump words as uses. With quiet polls the reference counter
// is left for the end of the pass.
[[gnu::always_inline]] inline void scanCodeLine(char* code, std::size_t length, bool isDataLine,
                                                std::string_view label, std::size_t labelAt,
                                                std::size_t labelLength, bool quiet,
                                                bool keepNames) {
  scanner::ReferenceStore& r = scanner::refs;
  const bool reservedPass = r.ReservedWordPass;
  const bool keep = r.keepReserved;
  const std::size_t mostKept = static_cast<std::size_t>(std::max(settings.MaxRefs, 0));
  const std::int32_t before = r.NextRefIndex;
  bool takingLabel = false;
  const auto take = [&](std::string_view token, bool definition) __attribute__((always_inline)) {
    bool reserved;
    const std::uint32_t spelling = r.names.internToken(token, reserved);
    if (keepNames) {
      if (takingLabel) {
        keepLineName(spelling, labelAt, labelLength, definition);
      } else {
        keepNameAt(code, static_cast<std::size_t>(token.data() - code), token.size(), length,
                   spelling, definition);
      }
    }
    const std::size_t stored = std::min(token.size(), scanner::NameWidth);  // its length kept
    if (reserved == reservedPass) {
      scanner::storeReference(spelling, definition, stored);
      return r.ScanAborted;
    }
    if (keep && reserved && r.keptReserved.size() < mostKept) {
      r.keptReserved.push_back(
          scanner::Reference{spelling, static_cast<std::uint32_t>(program.LineCounter) |
                                           (definition ? scanner::Reference::DefinitionBit : 0)});
      r.keptLongestName = std::max(r.keptLongestName, static_cast<int>(stored));
    }
    return false;
  };
  if (!settings.Extended) {
    scanner::forEachToken(code, length, isDataLine, take);
  } else {
    bool stop = false;
    if (!label.empty()) {
      // The label's digits with the room after them that the lookup reads.
      char labelText[scanner::NameWidth + scanner::NameTable::Slack] = {};
      const std::size_t labelLength = std::min(label.size(), scanner::NameWidth);
      std::memcpy(labelText, label.data(), labelLength);
      takingLabel = true;
      stop = take(std::string_view(labelText, labelLength), true);
      takingLabel = false;
    }
    if (!stop) scanner::forEachToken<true>(code, length, isDataLine, take, !label.empty());
  }
  if (r.NextRefIndex != before && !r.ScanAborted && !quiet) scanner::showRefCounter();
}

// Of a code line (its literals removed) that the DOS rules refuse for the character BadCharCode:
// what the extended reading does instead, when it takes that character (a TAB past the
// indentation, a UTF-8 byte-order mark at the start of the file, a code from 128 up in a DATA
// line or after a REM in any letter case).
[[gnu::noinline]] void noteExtendedReading(std::string_view text, bool isDataLine,
                                           std::int32_t number) {
  if (program.BadCharCode == '\t')
    program.ExtendedReadingNote = "--extended reads TABs anywhere in a line";
  else if (number == 1 && text.starts_with("\xEF\xBB\xBF"))
    program.ExtendedReadingNote =
        "the file begins with a UTF-8 byte-order mark, which --extended skips";
  else if (program.BadCharCode >= 128 && !scanner::checkExtendedText(text, isDataLine).notAscii)
    program.ExtendedReadingNote =
        "--extended reads codes from 128 up in DATA lines and after a REM in any letter case";
}

// The steps of a code line (or, in the extended reading, of a line's numeric label and the
// code after it, if any): literals removed and the characters checked into the scratch line,
// the counters, the captures. False when the line holds a character the program refuses.
[[gnu::always_inline]] inline bool readCodeLine(std::string_view code, std::string_view label,
                                                std::int32_t number, bool scan, bool quiet,
                                                const char* copy, bool keepNames) {
  scanner::ReferenceStore& r = scanner::refs;
  // Room after the line for a DATA statement's keyword and for the lookups, which read eight
  // bytes at a time.
  const std::size_t needed = code.size() + scanner::NameTable::Slack;
  if (room.code.size() < needed) room.code.resize(needed);
  bool isDataLine = false;
  const std::size_t length = scanner::removeStringLiterals(code, room.code.data(), isDataLine);
  const std::string_view text(room.code.data(), length);
  // BadCharCode is read only when a line is refused, so a line of printable bytes alone,
  // which no reading refuses, leaves it as it is.
  const scanner::AsciiCheck check = scanner::onlyPrintableBytes(text) ? scanner::AsciiCheck{}
                                    : settings.Extended
                                        ? scanner::checkExtendedText(text, isDataLine)
                                        : scanner::checkPlainAscii(text);
  if (check.codeSeen >= 0) program.BadCharCode = check.codeSeen;
  if (check.notAscii) {
    program.NotAscii = true;
    if (!settings.Extended) noteExtendedReading(text, isDataLine, number);
    return false;
  }
  if (!quiet) showLineProgress(number);
  if (r.keepReserved) markCodeLine(number);
  if (scan && !r.ScanAborted) {
    if (keepNames) {
      room.codeAt = static_cast<std::size_t>(code.data() - copy);
      placeCodeBytes(code);
    }
    // The label as written, with its leading zeros.
    std::size_t labelAt = 0, labelLength = label.size();
    if (keepNames && !label.empty()) {
      labelAt = static_cast<std::size_t>(label.data() - copy);
      widenOverLeadingZeros(copy, labelAt, labelLength);
    }
    scanCodeLine(room.code.data(), length, isDataLine, label, labelAt, labelLength, quiet,
                 keepNames);
  }
  if (r.ScanAborted && (!program.ListingActive || console::console.LastKey == Settings::EscKey))
    endRun();
  return true;
}

// The reserved-word pass from what the user-label pass before it kept, when the program is
// still the one it read: the same steps line by line as reading it again would take.
bool keptWordsStandFor() {
  const scanner::ReferenceStore& r = scanner::refs;
  return r.kept && !r.ScanAborted && r.ReservedWordPass && !program.ListingActive &&
         !program.SelectiveMode && r.keptSource.known &&
         platform::identityOf(program.SourceFileName) == r.keptSource;
}

// The last code line the kept words' pass marked, 0 for none.
std::int32_t lastMarkedCodeLine() {
  const std::vector<std::uint64_t>& bits = scanner::refs.codeLines;
  for (std::size_t w = bits.size(); w-- > 0;)
    if (bits[w] != 0) return static_cast<std::int32_t>(64 * w + 64 - std::countl_zero(bits[w]));
  return 0;
}

PassOutcome replayKeptWords(bool quiet) {
  scanner::ReferenceStore& r = scanner::refs;
  std::int32_t lastCodeLine = 0;
  const std::vector<scanner::Reference>& kept = r.keptReserved;
  // With quiet polls nothing shows the lines go by: when the table holds every kept reference
  // (no overflow), they are taken whole, with the counters as the last line leaves them.
  if (quiet && kept.size() < static_cast<std::size_t>(std::max(settings.MaxRefs, 0))) {
    console::console.LastKey = console::pollKey();
    r.ReferenceTable.swap(r.keptReserved);
    r.NextRefIndex += static_cast<std::int32_t>(r.ReferenceTable.size());
    r.LongestNameLength = std::max(r.LongestNameLength, r.keptLongestName);
    program.LineCounter = r.keptLines;  // the loop below then has no line left
    lastCodeLine = lastMarkedCodeLine();
  }
  std::size_t k = 0;
  for (std::int32_t line = program.LineCounter + 1; line <= r.keptLines; ++line) {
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
    scanner::forgetKeptWords();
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
  program.LineNumberWidth = 4;
  room.triangleColumn = 36 + 15 * program.PassIndex;
  room.counterWidth = 0;
  if (program.ListingActive) output::startPage();
  console::writeAt("[ ESC ] to cancel process on current program", 22, 18, s.HighlightColour);
  // The source is closed however the pass ends, the run included.
  struct SourceClosed {
    ~SourceClosed() { room.source.close(); }
  } sourceClosed;

  const bool scan = program.UserXrefWanted || program.ReservedXrefWanted;
  // The first pass hands each line to the documents of --html, --json and --tags, with the
  // names of each line for the page; without the page only those of a line that may declare
  // DIM SHARED or CONST names, which the JSON document and the tags read.
  const bool keepLines = program.PassIndex == 0 && s.writesBrowsableDocuments();
  const bool keepEveryName = keepLines && s.WriteHtml;
  if (keepLines) startProgramLines();
  // With quiet polls nothing sees the screen during the pass (no key, no frame): the counters
  // are shown once, at its end, as the last code line left them.
  const bool quiet = console::console.terminal != nullptr && console::console.terminal->quietPolls;
  std::int32_t lastCodeLine = 0;
  bool linesInFirstBlock = false;  // the first block read holds every line of the program
  const bool extended = s.Extended;
  room.source.setWholeLines(extended);
  const bool replay = keptWordsStandFor();
  r.keepReserved = scan && !r.ReservedWordPass && program.ReservedXrefWanted;
  const KeptWordsDone keptWordsDone{r.keepReserved};
  if (replay) return replayKeptWords(quiet);
  scanner::forgetKeptWords();

  if (room.source.open(program.SourceFileName)) {
    if (r.keepReserved) r.keptSource = room.source.identity();
    // Room for the references and spellings a program of this size may well hold, taken at
    // once: growing into it would copy the tables and take fresh pages each time.
    const std::size_t bytes = static_cast<std::size_t>(room.source.size());
    const std::size_t references =
        std::min<std::size_t>(bytes / 4 + 256, static_cast<std::size_t>(std::max(s.MaxRefs, 0)));
    r.ReferenceTable.reserve(references);
    if (r.keepReserved) r.keptReserved.reserve(references);
    r.names.reserve(bytes / 32 + 256);
    if (keepLines) reserveProgramLines(bytes);
    // The listing's number column is as wide as the program's last line number needs, for
    // the whole document. A file that can hold 10,000 lines (one of 10,000 bytes or more) is
    // read whole at once when it is no larger than a program of 9,999 longest lines could be,
    // and its lines counted then; a larger one is counted first.
    if ((program.ListingActive || program.SelectiveMode) && room.source.size() >= 10000) {
      if (room.source.size() <= WholeReadBytes) {
        room.source.readWholeUpTo(WholeReadBytes);
        linesInFirstBlock = true;
      } else {
        program.LineNumberWidth = room.source.countLineDigits(4);
      }
    }
  }
  setLineNumberText(0);
  while (room.source.nextLines(room.raw)) {
    if (linesInFirstBlock) {
      linesInFirstBlock = false;
      program.LineNumberWidth = std::max(4, state::digitCount(room.raw.size()));
    }
    for (const std::string_view raw : room.raw) {
      if (!extended && raw.size() > LongestSourceLine) {
        program.BadCharCode = 255;
        program.ExtendedReadingNote =
            "the line is longer than 248 characters: --extended reads lines of any length";
        return rejectNotAscii(program.LineCounter + 1);
      }
      console::console.LastKey = console::pollKey();
      if (console::console.LastKey == Settings::EscKey) return cancelPass();
      const std::int32_t number = ++program.LineCounter;

      // The listing copy: leading TABs expanded, an empty line a single blank. The line the
      // scanner takes: that copy without blanks and NULs at either end.
      std::string_view copy = raw;
      if (extended) {
        // The extended reading: a tokenized program refused, a byte-order mark skipped,
        // every TAB expanded.
        if (number == 1) {
          if (const char* message = notTextMessage(raw)) return rejectPass(message, 1);
          if (copy.starts_with("\xEF\xBB\xBF")) copy.remove_prefix(3);
        }
        if (copy.find('\t') != std::string_view::npos) {
          expandEveryTab(copy, room.copy);
          copy = room.copy;
        }
      } else if (!raw.empty() && raw[0] == '\t') {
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
      writers::LineKind kind = writers::LineKind::Comment;
      if (source.empty() || source[0] != '\'') {
        kind = writers::LineKind::Rem;
        std::string_view code = source, label;
        if (!source.empty() && source[0] >= '0' && source[0] <= '9') {
          if (extended) {
            // 100 PRINT X: a numeric label, then the rest of the line, which may be a comment.
            splitNumericLabel(source, label, code);
            if (!code.empty() && (code[0] == '\'' || isRemComment(code))) code = {};
          } else if (source.size() > 1) {
            program.HasLineNumbers = true;
            program.ExtendedReadingNote = "--extended reads line numbers, as numeric labels";
            return rejectPass("This program contains line numbers- not accepted.", number);
          }
        }
        if (!label.empty() || !isRemComment(code)) {
          const bool keepNames = keepEveryName || (keepLines && writers::mayDeclare(copy));
          if (!readCodeLine(code, label, number, scan, quiet, copy.data(), keepNames))
            return rejectNotAscii(number);
          lastCodeLine = number;
          kind = writers::LineKind::Code;
        }
      }
      const std::uint32_t page = listLine(copy);
      if (keepLines) keepProgramLine(copy, kind, page, program.SelectiveMode && page != 0);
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
