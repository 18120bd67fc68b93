#include "scanner/capture.h"

#include <algorithm>
#include <cstring>

#include "console/screen.h"
#include "output/channel.h"
#include "run/program_state.h"
#include "run/settings.h"
#include "scanner/reference_table.h"

namespace scanner {

void formatNumberInto(char* field5, std::int64_t n) {
  // The same text as formatNumber5, without making strings on the hot path.
  std::uint64_t v = n < 0 ? 0 : static_cast<std::uint64_t>(n);
  // The five positions take a blank and the digits; more than that shows "%" and four digits.
  if (v > 9999) {
    field5[0] = '%';
    for (int i = 4; i >= 1; --i, v /= 10) field5[i] = static_cast<char>('0' + v % 10);
    return;
  }
  std::memset(field5, ' ', 5);
  int i = 4;
  do {
    field5[i--] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
}

namespace {

// The number RefNumberText was last set to by a capture, with its text, so that the next
// capture can count on from it instead of formatting the number anew.
std::int64_t countedNumber = -1;
char countedText[5];

// field5 shows n - 1 (formatNumberInto's form); it is made to show n.
void countOn(char* field5, std::int64_t n) {
  if (n == 10000) {  // " 9999" becomes "%0000"
    std::memcpy(field5, "%0000", 5);
    return;
  }
  // Past 9999 only the last four digits count; below, a carry into a blank makes a new digit.
  for (int i = 4; i >= 1; --i) {
    char& c = field5[i];
    if (c == ' ') {
      c = '1';
      return;
    }
    if (c != '9') {
      ++c;
      return;
    }
    c = '0';
  }
}

}  // namespace

void captureReference(std::string_view token, bool isDefinition) {
  ReferenceStore& r = refs;
  ReferenceRecord& staging = r.StagingRecord;
  const char mark = isDefinition ? DefinitionMarkChar : UseMarkChar;
  staging.GroupMark = mark;
  staging.DefinitionMark = mark;
  const std::size_t length = std::min(token.size(), NameWidth);
  std::memcpy(staging.Name, token.data(), length);
  std::memset(staging.Name + length, ' ', NameWidth - length);
  const std::string& lineNumber = run::program.LineNumberText;
  const std::size_t lineLength = std::min(lineNumber.size(), LineTextWidth);
  std::memcpy(staging.LineText, lineNumber.data(), lineLength);
  std::memset(staging.LineText + lineLength, ' ', LineTextWidth - lineLength);

  r.ReferenceTable[r.NextRefIndex] = staging;
  // The slots a few captures on are fetched ahead of their first write (a hint only: it never
  // faults, even past the end of the table).
  __builtin_prefetch(r.ReferenceTable + r.NextRefIndex + 8, 1);
  if (static_cast<int>(length) > r.LongestNameLength)
    r.LongestNameLength = static_cast<int>(length);
  if (r.NextRefIndex == countedNumber + 1 && std::memcmp(r.RefNumberText, countedText, 5) == 0)
    countOn(r.RefNumberText, r.NextRefIndex);
  else
    formatNumberInto(r.RefNumberText, r.NextRefIndex);
  countedNumber = r.NextRefIndex;
  std::memcpy(countedText, r.RefNumberText, 5);
  r.NextRefIndex += 1;
  if (r.NextRefIndex > run::settings.MaxRefs) {
    showRefOverflow();
    return;
  }
  console::writeAt(std::string_view(r.RefNumberText, 5), 20, 30 + 15 * run::program.PassIndex,
                   run::settings.NormalColour);
}

void showRefOverflow() {
  const run::Settings& s = run::settings;
  refs.ScanAborted = true;
  if (run::program.ListingActive) {
    output::channel.OutputLine = s.OverflowMarkerLine;
    output::emitLine();
    output::countReportLine();
  }
  const std::string_view refNumber(refs.RefNumberText, 5);
  output::flushListing();  // the listing so far is in its file while the notice is shown
  if (console::console.messageSink) {
    // Without a screen the notice is one message, answered as if by a key other than Esc.
    console::console.messageSink("REF OVERFLOW at Line # " + run::program.LineNumberText +
                                 "  Ref # " + std::string(refNumber) + "  :Maximum Refs is " +
                                 s.MaxRefsText);
    console::console.LastKey = platform::Key::Enter;
  } else {
    for (int row = 21; row <= 24; ++row)
      console::writeAt(s.ScreenLines[row], row, 1, s.NormalColour);
    console::writeAt(s.ScreenLines[25], 25, 1, s.HighlightColour);
    console::writeAt(run::program.LineNumberText, 21, 27, s.HighlightColour);
    console::writeAt(refNumber, 21, 43, s.HighlightColour);
    console::writeAt(s.MaxRefsText, 21, 69, s.HighlightColour);
    console::writeAt(" [ESC] ", 25, 7, s.ReverseColour);
    console::writeAt(" [ENTER] ", 25, 36, s.ReverseColour);
    console::console.LastKey = console::waitKey();
    console::clearBlock(21, 1, 25, 80, s.NormalColour);
  }
  if (console::console.LastKey == run::Settings::EscKey) {
    if (run::program.ListingActive) {
      output::channel.OutputLine = s.DocumentEndString;
      output::emitLine();
    }
    if (output::channel.OutputToFile) output::closeOutput();
  }
}

}  // namespace scanner
