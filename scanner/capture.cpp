#include "scanner/capture.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "console/screen.h"
#include "output/channel.h"
#include "scanner/reference_table.h"
#include "state/program_state.h"
#include "state/settings.h"

namespace scanner {

void formatNumberInto(char* field5, std::int64_t n) {
  // The same text as formatNumber5, without making strings on the hot path: a blank and the
  // number right-aligned in four places, or past 9999 "%" and the last four digits. The four
  // places are made in a register and stored at once.
  const std::uint64_t v = n < 0 ? 0 : static_cast<std::uint64_t>(n);
  const std::uint32_t last = static_cast<std::uint32_t>(v % 10000);
  auto digit = [](std::uint32_t d) { return static_cast<std::uint32_t>('0' + d); };
  const std::uint32_t c1 = v >= 1000 ? digit(last / 1000) : ' ';
  const std::uint32_t c2 = v >= 100 ? digit(last / 100 % 10) : ' ';
  const std::uint32_t c3 = v >= 10 ? digit(last / 10 % 10) : ' ';
  const std::uint32_t c4 = digit(last % 10);
  const std::uint32_t word = std::endian::native == std::endian::little
                                 ? c1 | c2 << 8 | c3 << 16 | c4 << 24
                                 : c1 << 24 | c2 << 16 | c3 << 8 | c4;
  field5[0] = v > 9999 ? '%' : ' ';
  std::memcpy(field5 + 1, &word, 4);
}

void captureReference(std::string_view token, bool isDefinition) {
  storeReference(token, isDefinition);
  if (refs.NextRefIndex <= state::settings.MaxRefs) showRefCounter();
}

void showRefCounter() {
  console::holdAt(1, std::string_view(refs.RefNumberText, 5), 20,
                  30 + 15 * state::program.PassIndex, state::settings.NormalColour);
}

void storeReference(std::string_view token, bool isDefinition) {
  ReferenceStore& r = refs;
  ReferenceRecord& staging = r.StagingRecord;
  staging = makeReference(token, isDefinition, state::program.LineNumberText);
  const std::size_t length = std::min(token.size(), NameWidth);

  r.ReferenceTable[r.NextRefIndex] = staging;
  // The slots a few captures on are fetched ahead of their first write (a hint only: it never
  // faults, even past the end of the table).
  __builtin_prefetch(r.ReferenceTable + r.NextRefIndex + 8, 1);
  if (static_cast<int>(length) > r.LongestNameLength)
    r.LongestNameLength = static_cast<int>(length);
  formatNumberInto(r.RefNumberText, r.NextRefIndex);
  r.NextRefIndex += 1;
  if (r.NextRefIndex > state::settings.MaxRefs) showRefOverflow();
}

void showRefOverflow() {
  const state::Settings& s = state::settings;
  refs.ScanAborted = true;
  if (state::program.ListingActive) {
    output::channel.OutputLine = s.OverflowMarkerLine;
    output::emitLine();
    output::countReportLine();
  }
  const std::string_view refNumber(refs.RefNumberText, 5);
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
  if (console::console.LastKey == state::Settings::EscKey) {
    if (state::program.ListingActive) {
      output::channel.OutputLine = s.DocumentEndString;
      output::emitLine();
    }
    if (output::channel.OutputToFile) output::closeOutput();
  }
}

}  // namespace scanner
