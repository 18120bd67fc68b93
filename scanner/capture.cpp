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

void showRefCounter() {
  formatNumberInto(refs.RefNumberText, refs.NextRefIndex - 1);
  console::holdAt(1, std::string_view(refs.RefNumberText, 5), 20,
                  30 + 15 * state::program.PassIndex, state::settings.NormalColour);
}

void showRefOverflow() {
  const state::Settings& s = state::settings;
  ReferenceStore& r = refs;
  r.ScanAborted = true;
  // The counter shows the slot before, as it stood after the capture before this one.
  formatNumberInto(r.RefNumberText, r.NextRefIndex - 2);
  console::holdAt(1, std::string_view(r.RefNumberText, 5), 20, 30 + 15 * state::program.PassIndex,
                  s.NormalColour);
  formatNumberInto(r.RefNumberText, r.NextRefIndex - 1);
  std::string& lineText = state::program.LineNumberText;
  if (lineText.size() != 4) lineText.assign(4, ' ');
  formatLineNumberInto(lineText.data(), state::program.LineCounter);
  state::program.FaultLine = state::program.LineCounter;
  if (state::program.ListingActive) {
    output::channel.OutputLine = s.OverflowMarkerLine;
    output::emitLine();
    output::countReportLine();
  }
  const std::string_view refNumber(r.RefNumberText, 5);
  output::settleOutput();  // what was written so far is in its files while the notice is shown
  if (console::console.messageSink) {
    // Without a screen the notice is one message, answered as if by a key other than Esc.
    console::console.messageSink("REF OVERFLOW at Line # " + state::program.LineNumberText +
                                 "  Ref # " + std::string(refNumber) + "  :Maximum Refs is " +
                                 s.MaxRefsText);
    console::console.LastKey = platform::Key::Enter;
  } else {
    for (int row = 21; row <= 24; ++row)
      console::writeAt(s.ScreenLines[row], row, 1, s.NormalColour);
    console::writeAt(s.ScreenLines[25], 25, 1, s.HighlightColour);
    console::writeAt(state::program.LineNumberText, 21, 27, s.HighlightColour);
    console::writeAt(refNumber, 21, 43, s.HighlightColour);
    console::writeAt(s.MaxRefsText, 21, 69, s.HighlightColour);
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
