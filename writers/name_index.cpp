/*
 * Derives what the documents need to know of a name beyond its occurrences: its kind, its defining
 * line, the extent of a procedure's body and where a link from it leads. makeNameIndex sets up the
 * sections, then findGroupFacts fills the groups and procedures, and findNameLinks builds a table
 * by spelling from those facts, so this order must stay. findDeclarations is left out of that run
 * and does its work when first called, using the finished links. The index keeps a pointer to the
 * documents, which must therefore outlive it and stay in place.
 */
#include "writers/name_index.h"

#include <algorithm>
#include <cstring>

#include "scanner/references.h"
#include "scanner/tokenizer.h"

namespace writers {

namespace {

using scanner::detail::folded;
using scanner::detail::separates;
using scanner::detail::startsWithNoCase;

// The listing copy as the scanner takes it: without blanks and NULs at either end.
std::string_view trimmedSource(std::string_view copy, std::size_t& lead) {
  // The result is a view into the copy, not a string of its own. A copy of nothing but blanks and
  // NULs gives an empty view.
  std::size_t begin = 0, end = copy.size();
  while (begin < end && (copy[begin] == ' ' || copy[begin] == '\0')) ++begin;
  while (end > begin && (copy[end - 1] == ' ' || copy[end - 1] == '\0')) --end;
  // The bytes cut off in front: a position in the trimmed text plus lead is the position in the
  // listing copy. For "  SUB X " lead is 2.
  lead = begin;
  return std::string_view(copy.data() + begin, end - begin);
}

// SUB Name / FUNCTION Name at the head of a line: the kind it defines, or Variable.
NameKind headerKind(std::string_view source) {
  // Expects trimmed text, as the word must start at the first byte. The size test asks for at
  // least one character after the blank.
  if (source.size() > 4 && startsWithNoCase(source.data(), source.size(), "SUB "))
    return NameKind::Sub;
  if (source.size() > 8 && startsWithNoCase(source.data(), source.size(), "FUNCTION "))
    return NameKind::Function;
  return NameKind::Variable;
}

// END SUB or END FUNCTION (blanks between) at the head of a line.
bool endsProcedure(std::string_view source) {
  if (!startsWithNoCase(source.data(), source.size(), "END ")) return false;
  // Index 3 is the blank that "END " has just matched; further blanks are skipped from there.
  std::size_t i = 3;
  while (i < source.size() && source[i] == ' ') ++i;
  const std::string_view rest = source.substr(i);
  // The word must also end here, at the end of the text, a separator or a comment's apostrophe, so
  // that a longer word merely beginning with SUB does not end a body.
  const auto wordIs = [&](std::string_view word) {
    return startsWithNoCase(rest.data(), rest.size(), word) &&
           (rest.size() == word.size() || separates(rest[word.size()]) ||
            rest[word.size()] == '\'');
  };
  return wordIs("SUB") || wordIs("FUNCTION");
}

}  // namespace

// These words are printed as they stand in the index page and the JSON document, so rewording one
// changes what readers of the JSON see.
std::string_view kindWord(NameKind kind) {
  switch (kind) {
    case NameKind::Label:
      return "label";
    case NameKind::NumericLabel:
      return "numeric label";
    case NameKind::Sub:
      return "SUB";
    case NameKind::Function:
      return "FUNCTION";
    case NameKind::Variable:
      return "variable";
    case NameKind::ReservedWord:
      return "reserved word";
  }
  return "variable";
}

// "100" is numeric, "100A" is not, and neither is an empty spelling, which would otherwise pass
// the loop.
bool isNumericSpelling(std::string_view spelling) {
  if (spelling.empty()) return false;
  for (const char c : spelling)
    if (c < '0' || c > '9') return false;
  return true;
}

// Returns -1, 0 or 1, and 0 only for names of equal length that fold alike.
int compareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = folded(a[i]), y = folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // The shorter name is padded with blanks.
  if (a.size() == b.size()) return 0;
  // Only the first extra byte of the longer name is weighed against a blank. For "AB" and "AB1",
  // "1" is above the blank, so the longer name comes after and the result is -1.
  const bool aLonger = a.size() > b.size();
  const bool longerAfter = folded(aLonger ? a[n] : b[n]) > ' ';
  return aLonger == longerAfter ? 1 : -1;
}

// Group numbers come out ascending, so the result keeps report order with labels ahead of
// variables.
std::vector<std::uint32_t> singleReferenceGroups(const xref::CrossReference& x) {
  std::vector<std::uint32_t> single;
  for (std::uint32_t g = 0; g < x.groups.size(); ++g)
    if (x.groups[g].count == 1) single.push_back(g);
  return single;
}

void findGroupFacts(NameIndex& index, const xref::CrossReference& x, std::uint32_t lineCount);
void findNameLinks(NameIndex& index);

NameIndex makeNameIndex(const ProgramDocuments& documents) {
  NameIndex index;
  index.documents = &documents;
  const auto lineCount = static_cast<std::uint32_t>(documents.lines.size());

  // The sections as the documents print them.
  if (const xref::CrossReference* x = documents.userLabels) {
    const auto groups = static_cast<std::uint32_t>(x->groups.size());
    const auto occurrences = static_cast<std::uint32_t>(x->occurrences.size());
    const std::uint32_t labels = x->labelGroups;
    // Occurrences are stored group after group with the labels first, so the first variable group
    // starts where the labels' occurrences end. With 3 label groups, groups[3].first = 12 and 40
    // occurrences in all, the labels have 12 references and the variables 28.
    const std::uint32_t labelRefs = groups > labels ? x->groups[labels].first : occurrences;
    index.userSections.push_back(Section{"Line Labels", 0, labels, labelRefs});
    // The label section is listed even when it is empty, the variables only when there are some.
    if (groups > labels)
      index.userSections.push_back(Section{"Variables", labels, groups, occurrences - labelRefs});
  }
  if (const xref::CrossReference* x = documents.reservedWords)
    index.reservedSection = Section{"Res Words", 0, static_cast<std::uint32_t>(x->groups.size()),
                                    static_cast<std::uint32_t>(x->occurrences.size())};

  const xref::CrossReference* x = documents.userLabels;
  if (x) findGroupFacts(index, *x, lineCount);
  findNameLinks(index);
  return index;
}

void findGroupFacts(NameIndex& index, const xref::CrossReference& xr, std::uint32_t lineCount) {
  const ProgramDocuments& documents = *index.documents;
  const xref::CrossReference* x = &xr;
  // Sized for the variables too, so that a group number of either section is a valid index; of
  // their facts only caseTwin is set here.
  index.groups.resize(x->groups.size());

  // Kinds and definitions of the label section; a definition on a SUB or FUNCTION header makes
  // the group a procedure, whose body starts there.
  for (std::uint32_t g = 0; g < x->labelGroups; ++g) {
    GroupFacts& facts = index.groups[g];
    const xref::Group& group = x->groups[g];
    facts.kind = isNumericSpelling(x->name(group)) ? NameKind::NumericLabel : NameKind::Label;
    for (std::uint32_t e = group.first; e < group.first + group.count; ++e) {
      const xref::Occurrence& o = x->occurrences[e];
      // Line numbers count from 1 and index the listing below, so a definition outside it is
      // passed over.
      if (!o.definition || o.line < 1 || o.line > lineCount) continue;
      const ProgramLine& line = documents.lines[o.line - 1];
      std::size_t lead = 0;
      // Variable stands for "no header" here, and is also the answer for lines that are not code.
      const NameKind header = line.kind == LineKind::Code
                                  ? headerKind(trimmedSource(documents.lineText(o.line), lead))
                                  : NameKind::Variable;
      // The first definition found decides the group's kind and line; later ones do not change
      // them.
      if (facts.definitionLine == 0) {
        facts.definitionLine = o.line;
        if (header != NameKind::Variable) {
          facts.kind = header;
          facts.body = o.line;
        }
      }
      // Every header adds a body, also a further one of the same name. The last line is
      // provisional until the bodies are sorted.
      if (header != NameKind::Variable) index.procedures.push_back(Procedure{g, o.line, o.line});
    }
  }

  // Each body runs to its END SUB / END FUNCTION, and never into the next body.
  std::sort(index.procedures.begin(), index.procedures.end(),
            [](const Procedure& a, const Procedure& b) { return a.firstLine < b.firstLine; });
  // Relies on the sort, as unique only drops neighbours. Two entries for one header line would
  // give the first a limit one line before its own start.
  index.procedures.erase(std::unique(index.procedures.begin(), index.procedures.end(),
                                     [](const Procedure& a, const Procedure& b) {
                                       return a.firstLine == b.firstLine;
                                     }),
                         index.procedures.end());
  for (std::size_t p = 0; p < index.procedures.size(); ++p) {
    Procedure& proc = index.procedures[p];
    // Bodies are visited in line order, so the first one met for a group is its earliest.
    if (index.groups[proc.group].firstBody == 0)
      index.groups[proc.group].firstBody = proc.firstLine;
    const std::uint32_t limit =
        p + 1 < index.procedures.size() ? index.procedures[p + 1].firstLine - 1 : lineCount;
    // Stands when no END line is found before the limit.
    proc.lastLine = limit;
    for (std::uint32_t n = proc.firstLine + 1; n <= limit; ++n) {
      const ProgramLine& line = documents.lines[n - 1];
      std::size_t lead = 0;
      if (line.kind == LineKind::Code &&
          endsProcedure(trimmedSource(documents.lineText(n), lead))) {
        proc.lastLine = n;
        break;
      }
    }
  }

  // Variables written like a label but in other letter case (the reports leave them apart):
  // the groups of one folded name share its rank, and both sections are in rank order, so one
  // walk pairs them.
  std::uint32_t label = 0;
  // The label position only moves forward, which needs ranks that do not fall in either section.
  // With label ranks 2, 5, 9 and variables of rank 5 and 6, the first pairs with label 1; the
  // second moves on to label 2, whose rank 9 is too high, and stays without a twin.
  for (std::uint32_t g = x->labelGroups; g < x->groups.size(); ++g) {
    const std::uint32_t rank = x->groups[g].rank;
    while (label < x->labelGroups && x->groups[label].rank < rank) ++label;
    if (label < x->labelGroups && x->groups[label].rank == rank)
      index.groups[g].caseTwin = static_cast<std::int32_t>(label);
  }
}

// Where each spelling leads, from the reports' groups and what is known of them.
void findNameLinks(NameIndex& index) {
  const ProgramDocuments& documents = *index.documents;
  const xref::CrossReference* user = documents.userLabels;
  const xref::CrossReference* reserved = documents.reservedWords;
  // One table serves both cross-references, so their spelling numbers must come from the same name
  // table.
  const scanner::NameTable* names = user ? user->names : reserved ? reserved->names : nullptr;
  // Two slots for each spelling, uses at the even index and definitions at the odd one: spelling 7
  // has 14 and 15.
  index.links.assign(names ? 2 * names->size() : 0, NameIndex::NameLink{});
  for (const xref::CrossReference* x : {user, reserved}) {
    if (!x) continue;
    for (std::uint32_t g = 0; g < x->groups.size(); ++g) {
      const xref::Group& group = x->groups[g];
      for (std::uint32_t e = group.first; e < group.first + group.count; ++e) {
        const xref::Occurrence& o = x->occurrences[e];
        NameIndex::NameLink& link = index.links[2 * std::size_t{o.spelling} + o.definition];
        // Further occurrences with the same spelling and role in this group would only write the
        // same link again.
        if (link.group == g) continue;
        // Entry is what remains when no case below applies, as for a variable without a twin. The
        // target is a line number for Body and LabelLine and stays the group number otherwise.
        link = NameIndex::NameLink{g, g, LinkKind::Entry, x->reservedWords};
        if (x->reservedWords) {
          link.link = LinkKind::Reserved;
        } else if (o.definition) {
          link.link = LinkKind::Definition;
        } else if (const GroupFacts& facts = index.groups[g]; facts.body != 0) {
          link.link = LinkKind::Body;
          link.target = facts.body;
        } else if (facts.definitionLine != 0) {
          link.link = LinkKind::LabelLine;
          link.target = facts.definitionLine;
        } else if (facts.caseTwin >= 0) {
          link.link = LinkKind::CaseTwin;
        }
      }
    }
  }
}

// A cheap filter that may say yes too often but leaves the decision to the full scan. It splits at
// colons inside literals too, so PRINT "A:DIM B" passes here and yields nothing later, once the
// literal is removed.
bool mayDeclare(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (startsWithNoCase(text.data() + i, text.size() - i, "DIM ") ||
        startsWithNoCase(text.data() + i, text.size() - i, "CONST "))
      return true;
    const void* colon = std::memchr(text.data() + i, ':', text.size() - i);
    if (!colon) break;
    i = static_cast<std::size_t>(static_cast<const char*>(colon) - text.data()) + 1;
  }
  return false;
}

// Reads index.links and index.groups, so it must run after makeNameIndex has filled them.
void findDeclarations(NameIndex& index) {
  if (index.declarationsFound) return;
  // Set before the work, so a program without user labels also counts as done, with an empty list.
  index.declarationsFound = true;
  index.declarations.clear();
  const ProgramDocuments& documents = *index.documents;
  if (!documents.userLabels) return;
  std::string code;
  std::vector<std::size_t> place;
  for (std::uint32_t number = 1; number <= documents.lines.size(); ++number) {
    const ProgramLine& line = documents.lines[number - 1];
    if (line.kind != LineKind::Code) continue;
    // Most lines hold neither word at the start of a statement: only those that may are
    // scanned.
    const std::string_view t = documents.lineText(number);
    if (!mayDeclare(t)) continue;
    // The line without its literals, and where each byte of it stands in the listing copy.
    std::size_t lead = 0;
    // After this code[j] is t[place[j]], which lets a name found in the shortened text be matched
    // with the line's names by listing position.
    scanner::keptBytePlaces(trimmedSource(t, lead), lead, place);
    code.clear();
    for (const std::size_t at : place) code.push_back(t[at]);
    const std::span<const LineName> names = documents.lineNames(number);
    std::size_t s = 0;  // the name looked at next
    // Statement by statement (colons outside literals part them).
    for (std::size_t i = 0; i < code.size();) {
      while (i < code.size() && code[i] == ' ') ++i;
      // Literals are gone from code, so a colon here really parts statements and an apostrophe
      // really starts a comment.
      std::size_t end = i;
      while (end < code.size() && code[end] != ':' && code[end] != '\'') ++end;
      const std::string_view statement = std::string_view(code).substr(i, end - i);
      std::size_t listFrom = std::string_view::npos;
      bool constant = false;
      if (startsWithNoCase(statement.data(), statement.size(), "CONST ")) {
        // The length of "CONST "; the list starts right behind it. A DIM without SHARED leaves
        // listFrom at npos and is skipped.
        listFrom = 6;
        constant = true;
      } else if (startsWithNoCase(statement.data(), statement.size(), "DIM ")) {
        std::size_t k = 4;
        while (k < statement.size() && statement[k] == ' ') ++k;
        if (startsWithNoCase(statement.data() + k, statement.size() - k, "SHARED "))
          listFrom = k + 7;
      }
      if (listFrom != std::string_view::npos) {
        // Each item's first name; what follows it (subscripts, AS type, = value) up to the
        // next comma outside parentheses is skipped.
        int depth = 0;
        // In DIM SHARED A(5, 2), B AS INTEGER the A is taken, the comma at depth 1 starts nothing,
        // the one at depth 0 does, and B is taken; AS and INTEGER find itemStart false.
        bool itemStart = true;
        for (std::size_t k = listFrom; k < statement.size(); ++k) {
          const char c = statement[k];
          if (c == '(') ++depth;
          if (c == ')') --depth;
          if (c == ',' && depth <= 0) itemStart = true;
          // Blanks and other separators in front of a name are passed without using up itemStart.
          if (!itemStart || separates(c)) continue;
          itemStart = false;
          // k counts within the statement and i is its start in code, so the sum indexes place.
          // The walk through names never goes back, which relies on them standing in order of
          // position.
          const std::size_t at = place[i + k];
          while (s < names.size() && names[s].at < at) ++s;
          if (s == names.size() || names[s].at != at) continue;
          const NameIndex::NameLink* link = index.linkOf(names[s]);
          // Keeps only names of the variable section. The size test comes before index.groups is
          // read with the same number.
          if (link && !link->reserved && documents.userLabels->groups.size() > link->group &&
              index.groups[link->group].kind == NameKind::Variable &&
              link->group >= documents.userLabels->labelGroups)
            index.declarations.push_back(
                Declaration{link->group, names[s].spelling, number, constant});
        }
      }
      if (end < code.size() && code[end] == '\'') break;
      // Steps over the colon; after the last statement this passes the end and stops the loop.
      i = end + 1;
    }
  }
}

}  // namespace writers
