/*
 * Turns the DOS-style command tail and a few measured values into the settings that the rest of
 * the program reads, and formats its numbers and dates. The functions work on the Settings passed
 * in and build on each other's results: parseCommandLine sets LeftMargin, which makeMarginTexts
 * and derivePrintSettings then use. derivePrintSettings also needs Mode, chosen by printModeFrom
 * from the returned switches, and the final DateTimeStamp, whose length it subtracts. Calling them
 * in another order leaves widths and margins computed from old values.
 */
#include "state/settings.h"

#include "state/program_state.h"

#include <limits>

namespace state {

// The single definitions of both shared objects, including the ProgramState that its own header
// declares.
Settings settings;
ProgramState program;

std::string upperCased(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(foldByte(static_cast<unsigned char>(c)));
  return out;
}

std::string numberText(std::int64_t n) {
  if (n < 0) return "-" + std::to_string(-n);
  return " " + std::to_string(n);
}

// A width of zero or less gives no padding, and digits are never cut: 1234567 in width 5 comes
// back whole, 42 as three blanks and 42.
std::string numberField(std::int64_t n, int width) {
  const std::string digits = std::to_string(n < 0 ? 0 : n);
  const std::size_t room = width > 0 ? static_cast<std::size_t>(width) : 0;
  if (digits.size() >= room) return digits;
  return std::string(room - digits.size(), ' ') + digits;
}

std::string formatNumber5(std::int64_t n) {
  return numberField(n, 5);
}

std::string makeDateTimeStamp(int year, int month, int day, int hour, int minute) {
  // Keeps the last two digits and pads to two, so 7 becomes 07.
  auto two = [](int v) {
    std::string t = std::to_string(v % 100);
    return t.size() < 2 ? "0" + t : t;
  };
  std::string y = std::to_string(year);
  while (y.size() < 4) y = "0" + y;
  // Only the last four characters of the year are used, which keeps the stamp at 18 characters;
  // HeaderGap depends on that length.
  return two(month) + "-" + two(day) + "-" + y.substr(y.size() - 4) + " @ " + two(hour) + ":" +
         two(minute);
}

void useColourScheme(Settings& s) {
  s.NormalColour = 19;
  s.HighlightColour = 27;
  s.ReverseColour = 48;
  s.BarColour = 48;
  s.PromptColour = 19;
  s.AlertColour = 64;
}

// 112 is 7 * 16: NormalColour's 7 moved to the background half of the attribute byte, leaving
// foreground 0.
void useMonochromeScheme(Settings& s) {
  s.NormalColour = 7;
  s.HighlightColour = 15;
  s.ReverseColour = 112;
  s.BarColour = 112;
  s.PromptColour = 7;
  s.AlertColour = 15;
}

void makeScreenLines(Settings& s) {
  // Rows given no text below become 80 blanks in the closing loop; entry 0 stays empty.
  for (auto& line : s.ScreenLines) line.clear();
  s.ScreenLines[2] = "         L I S T   &   C R O S S - R E F   B A S I C   P R O G R A M S";
  s.ScreenLines[4] = std::string(80, static_cast<char>(223));
  s.ScreenLines[9] = "             Full Program Listing : _  Y-triggers, N-skips, > Q-QUITS <";
  s.ScreenLines[10] = "                Selective Listing : _ ";
  s.ScreenLines[11] = "                 User Label X-Ref : _ ";
  s.ScreenLines[12] = "              Reserved Word X-Ref : _ ";
  s.ScreenLines[13] = "          List to File or Printer : _ (F/P) ->File:";
  s.ScreenLines[17] = "                              Pass 1         Pass 2 (if required)";
  s.ScreenLines[19] = "        Examining Line # :";
  s.ScreenLines[20] = "           Storing Ref # :";
  s.ScreenLines[21] = "   REF OVERFLOW at Line #           Ref #          :Maximum Refs is ";
  s.ScreenLines[22] =
      "   If List option is on and you hit [ENTER], listing will continue to print;";
  s.ScreenLines[23] = "   overflow line will be preceded by   \"=====================\".";
  s.ScreenLines[25] = "       [ESC] -To Abort...           [ENTER] -To Continue Printing...";
  // Each text covers its whole row, so writing a row's text also blanks the rest of the row.
  for (int row = 1; row <= 25; ++row) s.ScreenLines[row].resize(80, ' ');
}

// Must run after LeftMargin is final. The marker is 69 characters wide after the margin.
void makeMarginTexts(Settings& s) {
  s.MarginText.assign(static_cast<std::size_t>(s.LeftMargin), ' ');
  s.OverflowMarkerLine =
      s.MarginText + std::string(20, '=') + " Start of Ref Limit Overflow " + std::string(20, '=');
}

namespace {

// The L= number: leading blanks skipped, an optional "-", digits with blanks between them
// skipped, ended by any other character; clamped to 0..10.
int parseMargin(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  long long value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Blanks do not end the number, so "1 2" reads as 12 and is then clamped to 10.
    if (c == ' ') continue;
    if (c < '0' || c > '9') break;
    if (value < 1000) value = value * 10 + (c - '0');  // anything past 10 clamps the same
  }
  // The sign is applied before clamping, so a negative number such as -5 ends as margin 0.
  if (negative) value = -value;
  if (value > 10) return 10;
  if (value < 0) return 0;
  return static_cast<int>(value);
}

}  // namespace

CommandLineResult parseCommandLine(std::string_view tail, Settings& s) {
  CommandLineResult result;
  std::size_t start = 0;
  while (start < tail.size() && (tail[start] == ' ' || tail[start] == '\t')) ++start;
  s.CommandLine = upperCased(tail.substr(start));
  // Reset before the early return, so an empty tail also clears what a previous call set.
  // PresetAnswerText keeps its value, which counts only while PresetAnswers is true.
  s.Monochrome = false;
  s.PresetAnswers = false;
  s.LeftMargin = 0;
  if (s.CommandLine.empty()) return result;

  // The five added blanks guarantee that the searches for a closing blank succeed and that five
  // characters follow "O=", even when it ends the tail. The answers can therefore be indexed
  // without a length check.
  std::string copy = s.CommandLine + "     ";
  for (auto& c : copy)
    if (c == ',') c = ' ';

  // Switch word: from the first "/" to the first blank after it.
  if (auto slash = copy.find('/'); slash != std::string::npos) {
    auto blank = copy.find(' ', slash);
    // Letters count anywhere in this one word, so /MD and /M/D both set two switches, while in "/M
    // /D" only the M is read.
    std::string_view word = std::string_view(copy).substr(slash, blank - slash);
    s.Monochrome = word.find('M') != std::string_view::npos;
    result.switchD = word.find('D') != std::string_view::npos;
    result.switchE = word.find('E') != std::string_view::npos;
    result.switchT = word.find('T') != std::string_view::npos;
  }

  // Preset answers: the five characters after "O=".
  if (auto o = copy.find("O="); o != std::string::npos) {
    s.PresetAnswers = true;
    std::string answers = copy.substr(o + 2, 5);
    for (int i = 0; i < 4; ++i) answers[i] = answers[i] == 'Y' ? 'Y' : 'N';
    answers[4] = answers[4] == 'P' ? 'P' : 'F';
    // A full listing rules out a selective one: O=YYNNP is stored as YNNNP. Anything but Y has
    // already become N, and a last character other than P has become F.
    if (answers[0] == 'Y') answers[1] = 'N';
    s.PresetAnswerText = answers;
  }

  // Word list: the name after "R=" up to the next blank.
  if (auto r = copy.find("R="); r != std::string::npos) {
    auto blank = copy.find(' ', r + 2);
    // Commas are blanks by now, so a comma also ends the name; "R=" followed directly by a blank
    // gives an empty candidate, the same as no R= at all.
    result.wordListCandidate = copy.substr(r + 2, blank - (r + 2));
  }

  // Left margin: the number after "L=".
  if (auto l = copy.find("L="); l != std::string::npos) {
    s.LeftMargin = parseMargin(std::string_view(copy).substr(l + 2));
  }
  return result;
}

PrintMode printModeFrom(const CommandLineResult& parsed) {
  if (parsed.switchT) return PrintMode::EscpTwelvePitch;
  if (parsed.switchE) return PrintMode::EscpCondensed;
  if (parsed.switchD) return PrintMode::PclCompressed;
  return PrintMode::Standard;
}

void derivePrintSettings(Settings& s) {
  const std::string esc = "\x1b";
  int width = 70, centring = 68;
  switch (s.Mode) {
    case PrintMode::Standard:
      s.PrinterResetString = "";
      s.PrinterSetupString = "";
      break;
    case PrintMode::PclCompressed:
      s.PrinterResetString = esc + "E";
      // The setup starts with the reset sequence, so the pitch is applied to a printer in its
      // default state rather than on top of earlier settings.
      s.PrinterSetupString = esc + "E" + esc + "(s16.67H";
      width = 118, centring = 116;
      break;
    case PrintMode::EscpCondensed:
      s.PrinterResetString = esc + "@";
      s.PrinterSetupString = esc + "@" + "\x0f";
      width = 118, centring = 116;
      break;
    case PrintMode::EscpTwelvePitch:
      s.PrinterResetString = esc + "@";
      s.PrinterSetupString = esc + "@" + esc + "M";
      width = 84, centring = 84;
      break;
  }
  s.ListWidth = width - s.LeftMargin;
  s.DocumentEndString = s.PrinterResetString + "\f";
  // Half the room left by the margin, less the stamp: in Standard mode with margin 0, 68 / 2 - 18
  // = 16; with margin 10, 58 / 2 - 18 = 11.
  s.HeaderGap = (centring - s.LeftMargin) / 2 - static_cast<int>(s.DateTimeStamp.size());
}

bool applyMemoryRule(Settings& s, std::int64_t freeBytes) {
  // The table's index must stay within 32 bits; a budget beyond that is capped.
  constexpr std::int64_t MostRefs = std::numeric_limits<std::int32_t>::max() - 1;
  // 25200 free bytes give (25200 - 6000) / 64 = 300, the smallest accepted table; one byte less
  // gives 299 and fails. On failure MaxRefs and MaxRefsText keep their old values.
  std::int64_t refs = (freeBytes - 6000) / 64;
  if (refs > MostRefs) refs = MostRefs;
  if (refs < 300) return false;
  s.MaxRefs = static_cast<std::int32_t>(refs);
  s.MaxRefsText = formatNumber5(s.MaxRefs);
  return true;
}

}  // namespace state
