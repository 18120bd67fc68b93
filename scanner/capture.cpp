#include "scanner/capture.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "console/screen.h"
#include "output/channel.h"

namespace scanner {

void captureReference(std::string_view token, bool isDefinition) {
  char padded[NameWidth + NameTable::Slack] = {};
  const std::size_t length = std::min(token.size(), NameWidth);
  std::memcpy(padded, token.data(), length);
  storeReference(refs.names.intern(std::string_view(padded, length)), isDefinition);
  if (!refs.ScanAborted) showRefCounter();
}

void formatLongNumberInto(char* field, int width, std::uint64_t v) {
  int at = width;
  // Two digits at a time, then the last one.
  for (; v >= 10 && at >= 2; v /= 100) {
    at -= 2;
    std::memcpy(field + at, &DigitPairs[2 * (v % 100)], 2);
  }
  if (at > 0 && (v != 0 || at == width)) field[--at] = static_cast<char>('0' + v % 10);
  while (at > 0) field[--at] = ' ';
}

void setWideRefNumberText(std::int64_t n) {
  const int width = n <= 99999     ? 5
                    : n <= 999999  ? 6
                    : n <= 9999999 ? 7
                                   : state::digitCount(static_cast<std::uint64_t>(n));
  formatNumberInto(refs.RefNumberText, width, n);
  refs.RefNumberLength = static_cast<std::uint8_t>(width);
}

void showRefCounter() {
  setRefNumberText(refs.NextRefIndex - 1);
  const std::string_view text = refs.refNumberText();
  console::holdAt(1, text, 20,
                  counterColumn(state::program.PassIndex, static_cast<int>(text.size())),
                  state::settings.NormalColour);
}

namespace {

// Row 21 of the overflow notice with its three numbers. Each number stands at its column of
// the row's text (27, 43 and 69) in a field of four, five and five places or as many as its
// digits take; a number that would come closer than one blank to the words after it moves
// those words, and everything after them, to the right by as much.
void paintOverflowRow(std::string_view line, std::string_view ref, std::string_view most) {
  const state::Settings& s = state::settings;
  const int lineAt = 27;
  const int refWordsAt = std::max(37, lineAt + static_cast<int>(line.size()) + 1);
  const int refAt = refWordsAt + 6;
  const int mostWordsAt = std::max(52, refAt + static_cast<int>(ref.size()) + 1);
  const int mostAt = mostWordsAt + 17;
  if (refWordsAt == 37 && mostWordsAt == 52) {
    console::writeAt(s.ScreenLines[21], 21, 1, s.NormalColour);
  } else {
    const std::string& text = s.ScreenLines[21];
    std::string row = text.substr(0, 26);
    row.resize(static_cast<std::size_t>(refWordsAt - 1), ' ');
    row += text.substr(36, 6);  // "Ref # "
    row.resize(static_cast<std::size_t>(mostWordsAt - 1), ' ');
    row += text.substr(51, 17);  // ":Maximum Refs is "
    row.resize(80, ' ');
    console::writeAt(std::string_view(row).substr(0, 80), 21, 1, s.NormalColour);
  }
  console::writeAt(line, 21, lineAt, s.HighlightColour);
  console::writeAt(ref, 21, refAt, s.HighlightColour);
  // Cut at the edge of the row rather than run on into the next one.
  console::writeAt(most.substr(0, static_cast<std::size_t>(std::max(0, 81 - mostAt))), 21, mostAt,
                   s.HighlightColour);
}

}  // namespace

void showRefOverflow() {
  const state::Settings& s = state::settings;
  ReferenceStore& r = refs;
  r.ScanAborted = true;
  // The counter shows the slot before, as it stood after the capture before this one.
  setRefNumberText(r.NextRefIndex - 2);
  console::holdAt(1, r.refNumberText(), 20,
                  counterColumn(state::program.PassIndex, r.RefNumberLength), s.NormalColour);
  setRefNumberText(r.NextRefIndex - 1);
  state::program.FaultLine = state::program.LineCounter;
  if (state::program.ListingActive) {
    output::channel.OutputLine = s.OverflowMarkerLine;
    output::emitLine();
    // A marker that fills the page starts a report page, whose column heading is as wide as
    // the longest name stored so far in this pass.
    output::channel.ReportNameWidth = r.LongestNameLength;
    output::countReportLine();
  }
  const std::string refNumber(r.refNumberText());
  // The line in four places or all its digits, whatever width the listing gives it.
  const std::string line = state::numberField(state::program.LineCounter, 4);
  output::settleOutput();  // what was written so far is in its files while the notice is shown
  if (console::console.messageSink) {
    // Without a screen the notice is one message, answered as if by a key other than Esc.
    console::console.messageSink("REF OVERFLOW at Line # " + line + "  Ref # " + refNumber +
                                 "  :Maximum Refs is " + s.MaxRefsText);
    console::console.LastKey = platform::Key::Enter;
  } else {
    for (int row = 22; row <= 24; ++row)
      console::writeAt(s.ScreenLines[row], row, 1, s.NormalColour);
    paintOverflowRow(line, refNumber, s.MaxRefsText);
    console::writeAt(s.ScreenLines[25], 25, 1, s.HighlightColour);
    console::writeAt(" [ESC] ", 25, 7, s.ReverseColour);
    console::writeAt(" [ENTER] ", 25, 36, s.ReverseColour);
    console::console.LastKey = console::waitKey();
    console::clearBlock(21, 1, 25, 80, s.NormalColour);
  }
  state::program.FaultLine = 0;
  if (console::console.LastKey == state::Settings::EscKey) {
    if (state::program.ListingActive) {
      output::channel.OutputLine = s.DocumentEndString;
      output::emitLine();
    }
    if (output::channel.OutputToFile) output::closeOutput();
  }
}

}  // namespace scanner
