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
std::string_view trimmedSource(const std::string& copy, std::size_t& lead) {
  std::size_t begin = 0, end = copy.size();
  while (begin < end && (copy[begin] == ' ' || copy[begin] == '\0')) ++begin;
  while (end > begin && (copy[end - 1] == ' ' || copy[end - 1] == '\0')) --end;
  lead = begin;
  return std::string_view(copy.data() + begin, end - begin);
}

// SUB Name / FUNCTION Name at the head of a line: the kind it defines, or Variable.
NameKind headerKind(std::string_view source) {
  if (source.size() > 4 && startsWithNoCase(source.data(), source.size(), "SUB "))
    return NameKind::Sub;
  if (source.size() > 8 && startsWithNoCase(source.data(), source.size(), "FUNCTION "))
    return NameKind::Function;
  return NameKind::Variable;
}

// END SUB or END FUNCTION (blanks between) at the head of a line.
bool endsProcedure(std::string_view source) {
  if (!startsWithNoCase(source.data(), source.size(), "END ")) return false;
  std::size_t i = 3;
  while (i < source.size() && source[i] == ' ') ++i;
  const std::string_view rest = source.substr(i);
  const auto wordIs = [&](std::string_view word) {
    return startsWithNoCase(rest.data(), rest.size(), word) &&
           (rest.size() == word.size() || separates(rest[word.size()]) ||
            rest[word.size()] == '\'');
  };
  return wordIs("SUB") || wordIs("FUNCTION");
}

std::string_view spellingOf(const xref::CrossReference& x, std::uint32_t spelling) {
  return x.names->spelling(spelling);
}

// Words after which a number names a line: GOTO 100, GOSUB 100, THEN 100, ...
bool jumpsToNumber(std::string_view word) {
  for (const std::string_view w :
       {"GOTO", "GOSUB", "RESTORE", "RESUME", "RETURN", "THEN", "ELSE", "RUN"})
    if (word.size() == w.size() && startsWithNoCase(word.data(), word.size(), w)) return true;
  return false;
}

// The first eight bytes of a spelling, zero-filled.
std::uint64_t headOf(std::string_view s) {
  std::uint64_t head = 0;
  std::memcpy(&head, s.data(), std::min<std::size_t>(s.size(), 8));
  return head;
}

}  // namespace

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

bool isNumericSpelling(std::string_view spelling) {
  if (spelling.empty()) return false;
  for (const char c : spelling)
    if (c < '0' || c > '9') return false;
  return true;
}

int compareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = folded(a[i]), y = folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // The shorter name is padded with blanks.
  if (a.size() == b.size()) return 0;
  const bool aLonger = a.size() > b.size();
  const bool longerAfter = folded(aLonger ? a[n] : b[n]) > ' ';
  return aLonger == longerAfter ? 1 : -1;
}

std::vector<std::uint32_t> singleReferenceGroups(const xref::CrossReference& x) {
  std::vector<std::uint32_t> single;
  for (std::uint32_t g = 0; g < x.groups.size(); ++g)
    if (x.groups[g].count == 1) single.push_back(g);
  return single;
}

void findGroupFacts(NameIndex& index, const xref::CrossReference& x, std::uint32_t lineCount);
void placeOccurrences(NameIndex& index, std::uint32_t lineCount);

NameIndex makeNameIndex(const ProgramDocuments& documents) {
  NameIndex index;
  index.documents = &documents;
  const auto lineCount = static_cast<std::uint32_t>(documents.lines.size());

  // The sections as the documents print them.
  if (const xref::CrossReference* x = documents.userLabels) {
    const auto groups = static_cast<std::uint32_t>(x->groups.size());
    const auto occurrences = static_cast<std::uint32_t>(x->occurrences.size());
    const std::uint32_t labels = x->labelGroups;
    const std::uint32_t labelRefs = groups > labels ? x->groups[labels].first : occurrences;
    index.userSections.push_back(Section{"Line Labels", 0, labels, labelRefs});
    if (groups > labels)
      index.userSections.push_back(Section{"Variables", labels, groups, occurrences - labelRefs});
  }
  if (const xref::CrossReference* x = documents.reservedWords)
    index.reservedSection = Section{"Res Words", 0, static_cast<std::uint32_t>(x->groups.size()),
                                    static_cast<std::uint32_t>(x->occurrences.size())};

  const xref::CrossReference* x = documents.userLabels;
  if (x) findGroupFacts(index, *x, lineCount);
  placeOccurrences(index, lineCount);
  return index;
}

void findGroupFacts(NameIndex& index, const xref::CrossReference& xr, std::uint32_t lineCount) {
  const ProgramDocuments& documents = *index.documents;
  const xref::CrossReference* x = &xr;
  index.groups.resize(x->groups.size());

  // Kinds and definitions of the label section; a definition on a SUB or FUNCTION header makes
  // the group a procedure, whose body starts there.
  for (std::uint32_t g = 0; g < x->labelGroups; ++g) {
    GroupFacts& facts = index.groups[g];
    const xref::Group& group = x->groups[g];
    facts.kind = isNumericSpelling(x->name(group)) ? NameKind::NumericLabel : NameKind::Label;
    for (std::uint32_t e = group.first; e < group.first + group.count; ++e) {
      const xref::Occurrence& o = x->occurrences[e];
      if (!o.definition || o.line < 1 || o.line > lineCount) continue;
      const ProgramLine& line = documents.lines[o.line - 1];
      std::size_t lead = 0;
      const NameKind header = line.kind == LineKind::Code
                                  ? headerKind(trimmedSource(line.text, lead))
                                  : NameKind::Variable;
      if (facts.definitionLine == 0) {
        facts.definitionLine = o.line;
        if (header != NameKind::Variable) {
          facts.kind = header;
          facts.body = o.line;
        }
      }
      if (header != NameKind::Variable) index.procedures.push_back(Procedure{g, o.line, o.line});
    }
  }

  // Each body runs to its END SUB / END FUNCTION, and never into the next body.
  std::sort(index.procedures.begin(), index.procedures.end(),
            [](const Procedure& a, const Procedure& b) { return a.firstLine < b.firstLine; });
  index.procedures.erase(std::unique(index.procedures.begin(), index.procedures.end(),
                                     [](const Procedure& a, const Procedure& b) {
                                       return a.firstLine == b.firstLine;
                                     }),
                         index.procedures.end());
  for (std::size_t p = 0; p < index.procedures.size(); ++p) {
    Procedure& proc = index.procedures[p];
    const std::uint32_t limit =
        p + 1 < index.procedures.size() ? index.procedures[p + 1].firstLine - 1 : lineCount;
    proc.lastLine = limit;
    for (std::uint32_t n = proc.firstLine + 1; n <= limit; ++n) {
      const ProgramLine& line = documents.lines[n - 1];
      std::size_t lead = 0;
      if (line.kind == LineKind::Code && endsProcedure(trimmedSource(line.text, lead))) {
        proc.lastLine = n;
        break;
      }
    }
  }

  // Variables written like a label but in other letter case (the reports leave them apart).
  // Both sections are in folded-name order, so one walk pairs them.
  std::uint32_t label = 0;
  for (std::uint32_t g = x->labelGroups; g < x->groups.size(); ++g) {
    const std::string_view name = x->name(x->groups[g]);
    while (label < x->labelGroups && compareFolded(x->name(x->groups[label]), name) < 0) ++label;
    if (label < x->labelGroups && compareFolded(x->name(x->groups[label]), name) == 0)
      index.groups[g].caseTwin = static_cast<std::int32_t>(label);
  }
}

// The occurrences of both reports by line, each with where its name leads.
void placeOccurrences(NameIndex& index, std::uint32_t lineCount) {
  const ProgramDocuments& documents = *index.documents;
  index.lineStart.assign(lineCount + 1, 0);
  for (const xref::CrossReference* x : {documents.userLabels, documents.reservedWords}) {
    if (!x) continue;
    for (const xref::Occurrence& o : x->occurrences)
      if (o.line >= 1 && o.line <= lineCount) ++index.lineStart[o.line];
  }
  for (std::uint32_t n = 1; n <= lineCount; ++n) index.lineStart[n] += index.lineStart[n - 1];
  index.lineEntries.resize(index.lineStart[lineCount]);
  std::vector<std::uint32_t> fill(index.lineStart.begin(), index.lineStart.end() - 1);
  for (const xref::CrossReference* x : {documents.userLabels, documents.reservedWords}) {
    if (!x) continue;
    for (std::uint32_t g = 0; g < x->groups.size(); ++g) {
      const xref::Group& group = x->groups[g];
      const GroupFacts* facts =
          !x->reservedWords && g < index.groups.size() ? &index.groups[g] : nullptr;
      std::uint32_t lastSpelling = ~0u;
      std::uint64_t head = 0;
      std::uint8_t length = 0;
      for (std::uint32_t e = group.first; e < group.first + group.count; ++e) {
        const xref::Occurrence& o = x->occurrences[e];
        if (o.line < 1 || o.line > lineCount) continue;
        if (o.spelling != lastSpelling) {
          lastSpelling = o.spelling;
          const std::string_view s = x->names->spelling(o.spelling);
          head = headOf(s);
          length = static_cast<std::uint8_t>(s.size());
        }
        NameIndex::LineEntry& entry = index.lineEntries[fill[o.line - 1]++];
        entry = NameIndex::LineEntry{head,         o.spelling,      g, g, length, LinkKind::Entry,
                                     o.definition, x->reservedWords};
        if (x->reservedWords) {
          entry.link = LinkKind::Reserved;
        } else if (o.definition) {
          entry.link = LinkKind::Definition;
        } else if (facts && facts->body != 0) {
          entry.link = LinkKind::Body;
          entry.target = facts->body;
        } else if (facts && facts->definitionLine != 0) {
          entry.link = LinkKind::LabelLine;
          entry.target = facts->definitionLine;
        } else if (facts && facts->caseTwin >= 0) {
          entry.link = LinkKind::CaseTwin;
        }
      }
    }
  }
}

bool NameIndex::takeEntry(std::uint32_t number, std::string_view spelling, bool definition,
                          NameSpan& span) {
  const std::uint32_t first = lineStart[number - 1];
  const std::uint32_t last = lineStart[number];
  // The spelling stands in code_, which has eight bytes of room after the line: its head is
  // one load, the bytes past its end masked off.
  std::uint64_t head;
  std::memcpy(&head, spelling.data(), 8);
  if (spelling.size() < 8) head &= (std::uint64_t{1} << (8 * spelling.size())) - 1;
  const LineEntry* const entries = lineEntries.data();
  for (std::uint32_t k = first; k < last; ++k) {
    const LineEntry& entry = entries[k];
    if (entry.head != head || entry.length != spelling.size() || entry.definition != definition ||
        taken_[k - first])
      continue;
    if (spelling.size() > 8) {
      const xref::CrossReference* x =
          entry.reserved ? documents->reservedWords : documents->userLabels;
      if (spellingOf(*x, entry.spelling) != spelling) continue;
    }
    taken_[k - first] = 1;
    span.group = entry.group;
    span.spelling = entry.spelling;
    span.link = entry.link;
    span.target = entry.target;
    span.reserved = entry.reserved;
    span.definition = definition;
    return true;
  }
  return false;
}

void NameIndex::namesOf(std::uint32_t number, std::vector<NameSpan>& spans) {
  spans.clear();
  codeLength_ = 0;
  if (number < 1 || number > documents->lines.size()) return;
  const ProgramLine& line = documents->lines[number - 1];
  if (line.kind != LineKind::Code) return;
  std::size_t lead = 0;
  const std::string_view source = trimmedSource(line.text, lead);
  const std::uint32_t entries = lineStart[number] - lineStart[number - 1];
  if (entries == 0) return;

  // The line without its literals, as the scanner makes it, and where each kept byte stood:
  // each pair of quotes goes with everything between, an unpaired quote cuts the line. Without
  // a quote every byte stays where it is.
  const std::size_t room = source.size() + scanner::NameTable::Slack + 8;
  if (code_.size() < room) code_.resize(room);
  const bool quoted = std::memchr(source.data(), '"', source.size()) != nullptr;
  std::size_t n = source.size();
  if (quoted) {
    if (kept_.size() < room) kept_.resize(room);
    n = 0;
    for (std::size_t i = 0; i < source.size();) {
      if (source[i] != '"') {
        kept_[n++] = static_cast<std::uint32_t>(lead + i++);
        continue;
      }
      const std::size_t close = source.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close + 1;
    }
    for (std::size_t j = n; j < n + 8; ++j) kept_[j] = kept_[n > 0 ? n - 1 : 0] + 1;
  }
  bool isDataLine = false;
  if (taken_.size() < entries) taken_.resize(entries);
  std::memset(taken_.data(), 0, entries);
  codeLength_ = scanner::removeStringLiterals(source, code_.data(), isDataLine);
  if (codeLength_ != n) {  // not the scanner's own cut: no names rather than wrong ones
    codeLength_ = 0;
    return;
  }
  const auto placeOf = [&](std::size_t j) {
    return quoted ? kept_[j] : static_cast<std::uint32_t>(lead + j);
  };
  // The scan works on code_ itself: what it may write there (a "#" before a file number
  // blanked, the keyword of a DATA line) changes nothing read from it afterwards.
  char* const scratch = code_.data();
  scanner::forEachToken(scratch, codeLength_, isDataLine,
                        [&](std::string_view token, bool definition) {
                          const auto j = static_cast<std::size_t>(token.data() - scratch);
                          const std::string_view spelling = token.substr(0, scanner::NameWidth);
                          NameSpan span{};
                          if (!takeEntry(number, spelling, definition, span)) return false;
                          // A token that runs across a removed literal has no single place in the
                          // line.
                          if (j + token.size() > codeLength_ ||
                              placeOf(j + token.size() - 1) != placeOf(j) + token.size() - 1)
                            return false;
                          span.begin = placeOf(j);
                          span.end = span.begin + static_cast<std::uint32_t>(token.size());
                          span.codeBegin = static_cast<std::uint32_t>(j);
                          spans.push_back(span);
                          return false;
                        });
  if (documents->extended && documents->userLabels) addNumericLabels(number, spans, placeOf);
}

// Numbers that name lines: the number at the head of a line defines it; one after GOTO, GOSUB,
// THEN, ... (and in the list of ON ... GOTO) uses it. Only those the report holds on the line
// are taken.
template <class PlaceOf>
void NameIndex::addNumericLabels(std::uint32_t number, std::vector<NameSpan>& spans,
                                 const PlaceOf& placeOf) {
  const std::string_view code(code_.data(), codeLength_);
  bool added = false;
  std::string_view previousWord;
  bool inJumpList = false;
  char previousMark = 0;
  for (std::size_t i = 0; i < code.size();) {
    if (code[i] == '\'') break;
    if (separates(code[i])) {
      if (code[i] == ':') inJumpList = false;
      if (code[i] != ' ') previousMark = code[i];
      ++i;
      continue;
    }
    std::size_t stop = i;
    while (stop < code.size() && !separates(code[stop])) ++stop;
    const std::string_view word = code.substr(i, stop - i);
    if (isNumericSpelling(word)) {
      const bool definition = i == 0;
      const bool use = jumpsToNumber(previousWord) || (inJumpList && previousMark == ',');
      NameSpan span{};
      if ((definition || use) &&
          takeEntry(number, word.substr(0, scanner::NameWidth), definition, span)) {
        span.begin = placeOf(i);
        span.end = span.begin + static_cast<std::uint32_t>(word.size());
        span.codeBegin = static_cast<std::uint32_t>(i);
        spans.push_back(span);
        added = true;
      }
    } else {
      inJumpList = word.size() >= 4 && (startsWithNoCase(word.data(), word.size(), "GOTO") ||
                                        startsWithNoCase(word.data(), word.size(), "GOSUB"));
    }
    previousWord = word;
    previousMark = 0;
    i = stop;
  }
  if (added)
    std::sort(spans.begin(), spans.end(),
              [](const NameSpan& a, const NameSpan& b) { return a.begin < b.begin; });
}

void findDeclarations(NameIndex& index) {
  if (index.declarationsFound) return;
  index.declarationsFound = true;
  index.declarations.clear();
  const ProgramDocuments& documents = *index.documents;
  if (!documents.userLabels) return;
  std::vector<NameSpan> spans;
  for (std::uint32_t number = 1; number <= documents.lines.size(); ++number) {
    const ProgramLine& line = documents.lines[number - 1];
    if (line.kind != LineKind::Code) continue;
    // Most lines hold neither word at the start of a statement: only those that may are
    // scanned (a colon inside a literal may let a line through; its scan finds nothing).
    bool mayDeclare = false;
    const std::string& t = line.text;
    for (std::size_t i = 0; i < t.size() && !mayDeclare;) {
      while (i < t.size() && t[i] == ' ') ++i;
      mayDeclare = startsWithNoCase(t.data() + i, t.size() - i, "DIM ") ||
                   startsWithNoCase(t.data() + i, t.size() - i, "CONST ");
      const void* colon = std::memchr(t.data() + i, ':', t.size() - i);
      if (!colon) break;
      i = static_cast<std::size_t>(static_cast<const char*>(colon) - t.data()) + 1;
    }
    if (!mayDeclare) continue;
    index.namesOf(number, spans);
    const std::string_view code = index.code();
    std::size_t s = 0;  // the span looked at next
    // Statement by statement (colons outside literals part them).
    for (std::size_t i = 0; i < code.size();) {
      while (i < code.size() && code[i] == ' ') ++i;
      std::size_t end = i;
      while (end < code.size() && code[end] != ':' && code[end] != '\'') ++end;
      const std::string_view statement = code.substr(i, end - i);
      std::size_t listFrom = std::string_view::npos;
      bool constant = false;
      if (startsWithNoCase(statement.data(), statement.size(), "CONST ")) {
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
        bool itemStart = true;
        for (std::size_t k = listFrom; k < statement.size(); ++k) {
          const char c = statement[k];
          if (c == '(') ++depth;
          if (c == ')') --depth;
          if (c == ',' && depth <= 0) itemStart = true;
          if (!itemStart || separates(c)) continue;
          itemStart = false;
          const auto at = static_cast<std::uint32_t>(i + k);
          while (s < spans.size() && spans[s].codeBegin < at) ++s;
          if (s < spans.size() && spans[s].codeBegin == at && !spans[s].reserved &&
              documents.userLabels->groups.size() > spans[s].group &&
              index.groups[spans[s].group].kind == NameKind::Variable &&
              spans[s].group >= documents.userLabels->labelGroups)
            index.declarations.push_back(
                Declaration{spans[s].group, spans[s].spelling, number, constant});
        }
      }
      if (end < code.size() && code[end] == '\'') break;
      i = end + 1;
    }
  }
}

}  // namespace writers
