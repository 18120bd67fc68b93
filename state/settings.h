// Program-wide settings fixed at start-up: limits, colour roles, constant texts, the command
// line's results, the print mode and the reference-table size. Made by the start-up sequence
// (run/startup.h) and only read afterwards, except WordListName, which the word-list pick sets.
// Also the shared number texts every subsystem prints with.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace state {

enum class PrintMode { Standard, PclCompressed, EscpCondensed, EscpTwelvePitch };

struct Settings {
  // Limits and fixed numbers.
  static constexpr int MaxReservedWords = 600;  // entries of the reserved-word table
  static constexpr int MaxProgramFiles = 512;   // most *.BAS files accepted
  static constexpr int MaxWordListFiles = 10;   // "..DEFAULT..." plus at most 9 word lists
  static constexpr int LinesPerPage = 58;       // printed lines per page
  static constexpr int EscKey = 27;

  // Colour roles (PC attribute bytes), set by useColourScheme / useMonochromeScheme.
  std::uint8_t NormalColour = 19;
  std::uint8_t HighlightColour = 27;
  std::uint8_t ReverseColour = 48;
  std::uint8_t BarColour = 48;
  std::uint8_t PromptColour = 19;
  std::uint8_t AlertColour = 64;
  std::uint8_t SavedColour = 7;  // the colour in force at start; endRun restores it

  // Fixed screen texts by row (1..25; entry 0 unused, rows not listed are empty).
  std::string ScreenLines[26];

  // Constant texts.
  std::string DateTimeStamp = "01-01-1970 @ 00:00";  // mm-dd-yyyy @ hh:mm, one clock reading
  std::string MarginText;                            // LeftMargin blanks
  std::string OverflowMarkerLine;

  // Command-line results.
  std::string CommandLine;  // the tail, leading blanks and tabs removed, upper-cased
  bool Monochrome = false;
  bool PresetAnswers = false;
  std::string PresetAnswerText = "NNNNF";  // the five answers when PresetAnswers
  bool WordListGiven = false;
  std::string WordListName;  // name of the list in use (set again by the word-list pick)
  int LeftMargin = 0;        // 0..10

  // Print mode and what follows from it.
  PrintMode Mode = PrintMode::Standard;
  int ListWidth = 70;
  std::string PrinterSetupString;
  std::string PrinterResetString;
  std::string DocumentEndString = "\f";
  int HeaderGap = 16;

  // Reference table size (memory rule).
  std::int32_t MaxRefs = 0;
  std::string MaxRefsText;  // MaxRefs right-aligned in five positions, or all its digits

  // The extended reading (--extended): numeric labels, lines of any length, TABs anywhere,
  // a byte-order mark, bytes from 128 up in literals, comments and DATA items.
  bool Extended = false;

  // The documents of --html, --json and --tags, made for every program of the run besides
  // those its answers ask for.
  bool WriteHtml = false;
  bool WriteJson = false;
  bool WriteTags = false;
  // TRUE when the run makes any of them: they read the reports' values after the printing.
  bool writesBrowsableDocuments() const { return WriteHtml || WriteJson || WriteTags; }
};

extern Settings settings;

// The program options that change what a run reads and writes, in both modes.
struct ProgramOptions {
  bool extended = false;  // --extended
  bool html = false;      // --html
  bool json = false;      // --json
  bool tags = false;      // --tags
};

// Sets the settings the options stand for.
inline void applyProgramOptions(Settings& s, const ProgramOptions& options) {
  s.Extended = options.extended;
  s.WriteHtml = options.html;
  s.WriteJson = options.json;
  s.WriteTags = options.tags;
}

// Constant texts of the documents.
inline constexpr std::string_view HeaderTag = "  [ QUERNAX ]";
// The tag of the extended reading: as wide, a "+" in place of the closing blank.
inline constexpr std::string_view ExtendedHeaderTag = "  [ QUERNAX+]";
inline constexpr std::string_view RefColumnHeading = "Line # References";
inline constexpr char DoneMark = static_cast<char>(251);

// Switch letters and other results of reading the command tail, before any file is looked at.
struct CommandLineResult {
  bool switchD = false, switchE = false, switchT = false;
  std::string wordListCandidate;  // the name after R=, empty when absent
};

// Reads the DOS-style command tail into `s` (CommandLine, Monochrome, PresetAnswers,
// PresetAnswerText, LeftMargin) and returns what needs a later step: the print-mode switches
// and the R= name, whose existence the start-up sequence tests.
CommandLineResult parseCommandLine(std::string_view tail, Settings& s);

// The print mode from the switches (T over E over D).
PrintMode printModeFrom(const CommandLineResult& parsed);

// Sets ListWidth, the printer strings, DocumentEndString and HeaderGap from Mode and LeftMargin.
void derivePrintSettings(Settings& s);

// Sets MarginText and OverflowMarkerLine from LeftMargin.
void makeMarginTexts(Settings& s);

// The fixed screen texts of ScreenLines.
void makeScreenLines(Settings& s);

// The memory rule: MaxRefs = (freeBytes - 6000) \ 64, at least 300; false when below.
// Sets MaxRefs and MaxRefsText.
bool applyMemoryRule(Settings& s, std::int64_t freeBytes);

void useColourScheme(Settings& s);
void useMonochromeScheme(Settings& s);

// mm-dd-yyyy @ hh:mm
std::string makeDateTimeStamp(int year, int month, int day, int hour, int minute);

// The decimal text of a number with one leading blank, or "-" when negative.
std::string numberText(std::int64_t n);

// The number of decimal digits of n (1 for 0): from its bit width (log10 of 2 is about
// 1233 / 4096), one more when it reaches the next power of ten (n | 1 reaches one, 1 or even,
// as n does).
inline int digitCount(std::uint64_t n) {
  static constexpr std::array<std::uint64_t, 20> Powers = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * 10;
    return powers;
  }();
  const std::uint64_t m = n | 1;
  const int below = (std::bit_width(m) * 1233) >> 12;
  return below + (m >= Powers[static_cast<std::size_t>(below)] ? 1 : 0);
}

// A number field: n (a negative number as 0) right-aligned after blanks in `width` positions,
// or in as many as its digits take when it has more. Every number the program shows or prints
// in a field is whole, however large.
std::string numberField(std::int64_t n, int width);

// numberField(n, 5): the counters and MaxRefsText.
std::string formatNumber5(std::int64_t n);

// Letter-case folding of the program: a..z to A..Z only.
inline unsigned char foldByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// foldByte on the eight bytes of a word at once. Only the low seven bits take part in the
// range test, so no carry crosses into the next byte; bytes from 80h up are left as they are.
inline std::uint64_t foldEightBytes(std::uint64_t x) {
  constexpr std::uint64_t EveryByte = 0x0101010101010101ull;
  const std::uint64_t low = x & (0x7F * EveryByte);
  const std::uint64_t fromA = low + (0x80 - 'a') * EveryByte;      // bit 7: byte >= 'a'
  const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * EveryByte;  // bit 7: byte > 'z'
  const std::uint64_t lower = fromA & ~pastZ & ~x & (0x80 * EveryByte);
  return x - (lower >> 2);  // 80h >> 2 = 20h, the distance from a to A
}
std::string upperCased(std::string_view text);

}  // namespace state
