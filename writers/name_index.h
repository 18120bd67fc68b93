// What the writers know about a program's names beyond the cross-reference itself, worked out
// once per program from the reports and the lines: the sections and totals the documents print,
// the kind of each name (line label, numeric label, SUB, FUNCTION, variable, reserved word),
// the procedure bodies, the uses that miss a label by letter case, the DIM SHARED and CONST
// names, and where the names of each spelling lead (the lines' names come from the pass, with
// their places in the listing copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writers/program_documents.h"

namespace writers {

enum class NameKind : std::uint8_t { Label, NumericLabel, Sub, Function, Variable, ReservedWord };

// The word the JSON document and the page use for a kind.
std::string_view kindWord(NameKind kind);

// A section of a report as its document prints it: groups [firstGroup, endGroup), its totals.
struct Section {
  std::string_view title;  // "Line Labels", "Variables", "Res Words"
  std::uint32_t firstGroup = 0;
  std::uint32_t endGroup = 0;
  std::uint32_t references = 0;  // the occurrences of its groups
  std::uint32_t names() const { return endGroup - firstGroup; }
};

// What is known of one group of the user-label report.
struct GroupFacts {
  NameKind kind = NameKind::Variable;
  std::uint32_t definitionLine = 0;  // its first definition, 0 when it has none
  std::int32_t caseTwin = -1;        // a label group of the same name in other letter case
  std::uint32_t body = 0;            // the procedure's first line, 0 when not a procedure
  // The first line of its first body in the listing, 0 when it has none: a name defined by
  // several headers has several bodies, and that one lists its uses.
  std::uint32_t firstBody = 0;
};

// A SUB or FUNCTION body: from its header to its END SUB / END FUNCTION (or the line before
// the next header, or the last line, when the END is missing).
struct Procedure {
  std::uint32_t group;  // in the user-label report
  std::uint32_t firstLine;
  std::uint32_t lastLine;
};

// A name given by DIM SHARED or CONST.
struct Declaration {
  std::uint32_t group;     // in the user-label report (a variable)
  std::uint32_t spelling;  // as written there, in the program's NameTable
  std::uint32_t line;
  bool constant;  // CONST, else DIM SHARED
};

// Where a name of the code leads on the page.
enum class LinkKind : std::uint8_t {
  Entry,       // its cross-reference entry (target: the group)
  Definition,  // a definition, to its entry (target: the group)
  LabelLine,   // a label's use, to the label's line (target: the line)
  Body,        // a procedure's use, to its body (target: the header line)
  CaseTwin,    // a variable written like a label in other letter case, to its entry
  Reserved,    // a reserved word, to its entry in the reserved-word report (target: the group)
};

struct NameIndex {
  const ProgramDocuments* documents = nullptr;
  std::vector<Section> userSections;      // the label section, then Variables when printed
  Section reservedSection;                // of the reserved-word report, when made
  std::vector<GroupFacts> groups;         // per group of the user-label report
  std::vector<Procedure> procedures;      // in line order
  std::vector<Declaration> declarations;  // in line order (once findDeclarations ran)
  bool declarationsFound = false;

  static constexpr std::uint32_t NoGroup = ~0u;
  // Where each spelling leads, as a use at 2 k and as a definition at 2 k + 1 (a spelling's uses
  // all stand in one group of its report, as do its definitions): group NoGroup when no report
  // made holds it.
  struct NameLink {
    std::uint32_t group = NoGroup;
    std::uint32_t target = 0;
    LinkKind link = LinkKind::Entry;
    bool reserved = false;
  };
  std::vector<NameLink> links;
  // Always inlined, as NameTable::prefetch is: otherwise g++ drops the call.
  [[gnu::always_inline]] void prefetchLink(const LineName& name) const {
    const std::size_t slot = 2 * std::size_t{name.spelling} + name.definition;
    if (slot < links.size()) __builtin_prefetch(links.data() + slot);
  }
  // Where a name of a line leads; nullptr when no report made holds it.
  const NameLink* linkOf(const LineName& name) const {
    const std::size_t slot = 2 * std::size_t{name.spelling} + name.definition;
    return slot < links.size() && links[slot].group != NoGroup ? &links[slot] : nullptr;
  }
};

// Fills `declarations` from the DIM SHARED and CONST statements of the code lines (once; a later
// call finds them there).
void findDeclarations(NameIndex& index);

// A code line's listing copy that may hold DIM or CONST at the start of a statement: the only
// lines whose names findDeclarations reads (a colon inside a literal may let a line through;
// its scan then finds nothing).
bool mayDeclare(std::string_view text);

// Works out the index of a program. The reports' occurrences must stand on lines of `lines`.
NameIndex makeNameIndex(const ProgramDocuments& documents);

// The groups of one reference in a report, in report order: the single-reference list (labels
// first, then the variables).
std::vector<std::uint32_t> singleReferenceGroups(const xref::CrossReference& x);

// True when the spelling is all digits: a numeric label.
bool isNumericSpelling(std::string_view spelling);

// Letter-case folded comparison of two names in their 40-character fields, the order of the
// reports: < 0, 0, > 0.
int compareFolded(std::string_view a, std::string_view b);

}  // namespace writers
