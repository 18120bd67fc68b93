// The DOS-style command tail on arbitrary bytes, with the print settings derived from it. The
// results stay within their ranges whatever the tail holds: the margin 0..10 and the texts made
// from it, five preset answers of Y/N and F/P with the second forced to N after a Y, an upper-
// cased CommandLine, and the listing width and header gap of the print mode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "state/settings.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tail(reinterpret_cast<const char*>(data), size);
  state::Settings s;
  const state::CommandLineResult parsed = state::parseCommandLine(tail, s);

  check(s.LeftMargin >= 0 && s.LeftMargin <= 10, "margin out of range");
  for (char c : s.CommandLine) check(c < 'a' || c > 'z', "CommandLine not upper-cased");
  check(s.CommandLine.size() <= tail.size(), "CommandLine longer than the tail");
  if (s.PresetAnswers) {
    const std::string& a = s.PresetAnswerText;
    check(a.size() == 5, "not five answers");
    for (int i = 0; i < 4; ++i) check(a[i] == 'Y' || a[i] == 'N', "an answer not Y or N");
    check(a[4] == 'F' || a[4] == 'P', "output not F or P");
    check(a[0] != 'Y' || a[1] == 'N', "selective not forced off after a full listing");
    check(s.CommandLine.find("O=") != std::string::npos, "answers from a tail without O=");
  }
  check(parsed.wordListCandidate.find(' ') == std::string::npos, "a blank in the R= name");
  if (!parsed.wordListCandidate.empty())
    check(s.CommandLine.find("R=") != std::string::npos, "an R= name without R=");

  s.Mode = state::printModeFrom(parsed);
  state::makeMarginTexts(s);
  state::derivePrintSettings(s);
  check(s.MarginText == std::string(static_cast<std::size_t>(s.LeftMargin), ' '), "MarginText");
  check(s.OverflowMarkerLine.size() == static_cast<std::size_t>(s.LeftMargin) + 69,
        "overflow marker length");
  int width = 70, centring = 68;
  switch (s.Mode) {
    case state::PrintMode::Standard:
      break;
    case state::PrintMode::PclCompressed:
    case state::PrintMode::EscpCondensed:
      width = 118, centring = 116;
      break;
    case state::PrintMode::EscpTwelvePitch:
      width = 84, centring = 84;
      break;
  }
  check(s.ListWidth == width - s.LeftMargin, "ListWidth");
  check(s.HeaderGap == (centring - s.LeftMargin) / 2 - 18, "HeaderGap");
  check(s.HeaderGap >= 11, "the header gap went negative");
  check(s.DocumentEndString == s.PrinterResetString + "\f", "DocumentEndString");
  return 0;
}
