// What the writers of NAME.HTML, NAME.JSON, the tags file and INDEX.HTML are handed for one
// program: the lines as the listing holds them, where NAME.LST printed them, and the
// cross-reference values of the run's reports. Plain data, filled by the run after a program's
// passes; the writers read nothing else, so they never see the state of a pass in progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xref/cross_reference.h"

namespace writers {

// How the source pass took a line.
enum class LineKind : std::uint8_t {
  Code,     // scanned for names (an empty line too)
  Comment,  // 'note: neither checked nor scanned
  Rem,      // REM note: not scanned
};

// One line of the program. Its listing copy (leading TABs expanded, an empty line one blank)
// is ProgramDocuments::text[end of the line before, textEnd), its names
// ProgramDocuments::names[end of the line before, namesEnd).
struct ProgramLine {
  std::size_t textEnd = 0;
  std::uint32_t namesEnd = 0;
  std::uint32_t page = 0;  // the NAME.LST page it was printed on, 0 when it was not listed
  LineKind kind = LineKind::Code;
  bool selected = false;  // a selective-listing stretch ('> to '<) holds it
};

// A name of a code line as the pass took it, in line order: its spelling and where the name
// stands in the line's listing copy. A name that runs across a string literal is left out, as
// is one that stands past the first 65,535 characters of a line or is longer than 255.
struct LineName {
  static constexpr std::size_t FarthestAt = 0xFFFF;
  static constexpr std::size_t LongestLength = 0xFF;
  std::uint32_t spelling;  // in the program's NameTable
  std::uint16_t at;        // its first character in the listing copy
  std::uint8_t length;     // as written (it may be longer than its spelling)
  bool definition;
};

struct ProgramDocuments {
  std::string programName;      // the program's file name as on disk ("GUESS.BAS")
  std::string outputDirectory;  // where the documents go; empty for the current directory
  // The program as a tags file in outputDirectory names it; empty: programName.
  std::string sourcePath;
  std::string dateStamp;           // the page-header stamp of the run (mm-dd-yyyy @ hh:mm)
  bool extended = false;           // --extended was in force (numeric labels)
  std::vector<ProgramLine> lines;  // line n is lines[n - 1]
  std::string text;                // the listing copies of every line, one after the other
  std::vector<LineName> names;     // of every line, in line order
  // The listing copy of line n (1 to lines.size()).
  std::string_view lineText(std::size_t n) const {
    const std::size_t begin = n > 1 ? lines[n - 2].textEnd : 0;
    return std::string_view(text).substr(begin, lines[n - 1].textEnd - begin);
  }
  // The names of line n, in line order.
  std::span<const LineName> lineNames(std::size_t n) const {
    const std::size_t begin = n > 1 ? lines[n - 2].namesEnd : 0;
    return std::span<const LineName>(names).subspan(begin, lines[n - 1].namesEnd - begin);
  }
  // The reports made for the program (nullptr when not made); both index spellings in the
  // program's NameTable, which must outlive the writers' calls.
  const xref::CrossReference* userLabels = nullptr;
  const xref::CrossReference* reservedWords = nullptr;
  std::int32_t maxRefs = 0;  // MaxRefs of the run, for the totals lines
};

// The name of a document of the program: its base name with `extension` in the letter case of
// the program's own extension ("game.bas" -> "game.html"), as the other documents are named.
std::string documentName(const std::string& programName, const std::string& extension);

// `name` in outputDirectory.
std::string inOutputDirectory(const ProgramDocuments& documents, const std::string& name);

}  // namespace writers
