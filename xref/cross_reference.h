// The cross-reference report of one pass: the references ordered without regard to letter
// case, the uses of line labels and procedure names moved into their label groups (the
// user-label report), held as a CrossReference value, then printed with its sections, totals
// and single-reference list into NAME.XRF or NAME.RWD. Called by processProgram after each pass
// whose report is wanted.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "scanner/references.h"

namespace xref {

// One reference in report order.
// Eight bytes: a line number is below 2^31 (LineCounter) and so is a spelling's number (there
// are fewer spellings than MaxRefs).
struct Occurrence {
  // Left unset when made in room that the sort fills (a vector resized for it).
  Occurrence() {}
  Occurrence(std::uint32_t line, bool definition, std::uint32_t spelling, bool labelGroup)
      : line(line), definition(definition), spelling(spelling), labelGroup(labelGroup) {}
  std::uint32_t line : 31;
  std::uint32_t definition : 1;  // the occurrence defines the name (DefinitionMark " ")
  std::uint32_t spelling : 31;   // in the program's NameTable
  std::uint32_t labelGroup : 1;  // it stands in the label group (GroupMark " " once matched)
};
static_assert(sizeof(Occurrence) == 8);

// A name of the report: consecutive occurrences, printed under the spelling of the first.
struct Group {
  std::uint32_t first;  // index of its first occurrence
  std::uint32_t count;
  bool numeric = false;  // a numeric label (the extended reading): its name is its digits
  // The place of its name among the report's names in their order, letter case folded: the
  // groups of one name (a label and a variable written alike) share it.
  std::uint32_t rank = 0;
};

// The cross-reference of a pass once sorted and matched: what its report prints, in order.
// The order: the label group before the variable group, by name with a..z folded to A..Z, a
// name's definitions before its uses, then by line (references of one line in the order of
// the line). In the user-label report the label section holds the groups of the label group
// and the variables section the others; the reserved-word report has one section. Numeric
// labels (the extended reading) come before every other name of their group, in numeric
// order: in the label section they make a part of their own, its first groups; a use of a
// number that no line defines stays in the variable group, at its start.
struct CrossReference {
  bool reservedWords = false;
  int nameWidth = 8;  // LongestNameLength of the pass
  std::vector<Occurrence> occurrences;
  std::vector<Group> groups;
  std::uint32_t labelGroups = 0;         // the first groups, of the label section
  std::uint32_t numericLabelGroups = 0;  // the first groups of those, of numeric labels
  std::uint32_t labelReferences = 0;
  std::uint32_t largestLine = 0;
  const scanner::NameTable* names = nullptr;  // the spellings of the occurrences

  std::string_view spelling(const Occurrence& o) const { return names->spelling(o.spelling); }
  std::string_view name(const Group& g) const { return spelling(occurrences[g.first]); }

  // The names stand in the name table in the order they were first met, not the report's: a
  // walk over the groups asks for the name of the group NamesAhead on (when there is one).
  static constexpr std::uint32_t NamesAhead = 8;
  [[gnu::always_inline]] void prefetchName(std::uint32_t g) const {
    names->prefetch(occurrences[groups[g].first].spelling);
  }
  [[gnu::always_inline]] void prefetchNameAhead(std::uint32_t g) const {
    if (g + NamesAhead < groups.size()) prefetchName(g + NamesAhead);
  }
};

// Orders the references of a pass (their spellings in `names`) into `into`, whose room is
// reused.
void makeCrossReference(const std::vector<scanner::Reference>& references,
                        const scanner::NameTable& names, bool reservedWords, int nameWidth,
                        CrossReference& into);

// The printing state of one report.
struct ReportState {
  int NumbersPerLine = 14;         // line numbers per printed line
  int LineFieldWidth = 4;          // places of a line number in a reference field (and a blank)
  std::int32_t NameCount = 0;      // names printed in the current section
  std::int32_t LabelRefCount = 0;  // records of the label group, once the section is closed
  bool InLabelSection = true;      // the label section is still open
  bool FirstNameOfSection = true;  // no name line of the section has been begun
  // The content of the program's reports, each kept until that report is made for the next
  // program; Made tells whether it was made for this one (makeDocuments clears both).
  CrossReference userLabels;
  CrossReference reservedWords;
  bool userLabelsMade = false;
  bool reservedWordsMade = false;
};

extern ReportState report;

// The report of the pass just ended; nothing at all after a reference overflow.
void printCrossReference();

}  // namespace xref
