/*
 * Writes one program's cross-reference as JSON text piece by piece, without building a tree of it
 * first. JsonWriter.document goes through the keys in their fixed order; it calls section for each
 * report section, section calls entry for each name group, and entry calls lines for the
 * definition and use lines. Every list places its own commas and line breaks, so a change to a
 * loop has to keep its first and last element cases right. The index is taken by non-const
 * reference because document first has the declarations found in it.
 */
#include "writers/json_document.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "writers/name_index.h"

namespace writers {

namespace {

// The kinds as the format names them: SUBs and FUNCTIONs are procedures.
std::string_view jsonKind(NameKind kind) {
  return kind == NameKind::Sub || kind == NameKind::Function ? "procedure" : kindWord(kind);
}

// Holds references only, so the documents, the index and the block file must outlive it. The seen
// list is a member so that its storage is reused from one entry to the next.
struct JsonWriter {
  const ProgramDocuments& documents;
  NameIndex& index;
  BlockFile& out;
  std::vector<std::uint32_t> seen;  // an entry's spellings

  BlockFile& text() { return out; }
  void put(std::string_view s) { out.put(s); }
  void number(std::uint64_t n) { out.number(n); }

  void lines(const xref::CrossReference& x, std::uint32_t from, std::uint32_t to) {
    put("[");
    for (std::uint32_t e = from; e < to; ++e) {
      if (e != from) put(", ");
      number(x.occurrences[e].line);
    }
    put("]");
  }

  void entry(const xref::CrossReference& x, std::uint32_t g, bool reservedReport) {
    const xref::Group& group = x.groups[g];
    put("        {\"name\": ");
    putJsonString(text(), x.name(group));
    // index.groups is numbered by the groups of the user labels. For the reserved words the same g
    // would read the facts of an unrelated name, so their kind is set without it.
    NameKind kind = NameKind::ReservedWord;
    if (!reservedReport) kind = index.groups[g].kind;
    put(", \"kind\": \"");
    put(jsonKind(kind));
    put("\"");
    if (kind == NameKind::Sub || kind == NameKind::Function) {
      put(", \"procedure\": \"");
      put(kindWord(kind));
      put("\"");
    }
    // The spellings in the order they first occur in the group.
    put(", \"spellings\": [");
    seen.clear();
    for (std::uint32_t e = group.first; e < group.first + group.count; ++e) {
      const std::uint32_t s = x.occurrences[e].spelling;
      if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
      // The comma depends on seen still being without the current spelling, so the push has to
      // come after this test.
      if (!seen.empty()) put(", ");
      seen.push_back(s);
      putJsonString(text(), x.names->spelling(s));
    }
    put("]");
    // Relies on a group's definitions standing before its uses. With first 10, count 5 and two
    // definitions the walk stops at 12: occurrences 10 and 11 are definitions, 12 to 14 uses.
    std::uint32_t definitions = group.first;
    while (definitions < group.first + group.count && x.occurrences[definitions].definition)
      ++definitions;
    put(", \"definitions\": ");
    lines(x, group.first, definitions);
    put(", \"uses\": ");
    lines(x, definitions, group.first + group.count);
    // A negative caseTwin means none; otherwise it is a group number in the label section of this
    // same cross-reference.
    if (!reservedReport && index.groups[g].caseTwin >= 0) {
      put(", \"letterCaseOf\": ");
      putJsonString(text(), x.name(x.groups[static_cast<std::uint32_t>(index.groups[g].caseTwin)]));
    }
    put("}");
  }

  // The report and title go out without escaping, so they must be plain words, as the literals
  // passed now are.
  void section(const xref::CrossReference& x, const Section& s, std::string_view report,
               bool last) {
    put("    {\"report\": \"");
    put(report);
    put("\", \"title\": \"");
    put(s.title);
    put("\", \"names\": ");
    number(s.names());
    put(", \"references\": ");
    number(s.references);
    put(",\n      \"entries\": [");
    for (std::uint32_t g = s.firstGroup; g < s.endGroup; ++g) {
      x.prefetchNameAhead(g);
      put(g == s.firstGroup ? "\n" : ",\n");
      // The report's wording also decides how its entries are read: renaming "reserved words" in
      // document means changing it here too.
      entry(x, g, report == "reserved words");
      out.mayFlush();
    }
    put(s.names() > 0 ? "\n      ]}" : "]}");
    put(last ? "\n" : ",\n");
  }

  void document() {
    // Has to come before the declarations are listed below; on an index where they are found
    // already it returns at once.
    findDeclarations(index);
    put("{\n  \"format\": \"quernax cross-reference\",\n  \"version\": ");
    number(JsonFormatVersion);
    put(",\n  \"program\": ");
    putJsonName(text(), documents.programName);
    put(",\n  \"date\": ");
    putJsonString(text(), documents.dateStamp);
    put(",\n  \"extended\": ");
    put(documents.extended ? "true" : "false");
    put(",\n  \"lines\": ");
    number(documents.lines.size());
    put(",\n  \"totalRefLimit\": ");
    // A negative limit would turn into a huge number when converted to unsigned, so it is written
    // as 0.
    number(static_cast<std::uint64_t>(documents.maxRefs < 0 ? 0 : documents.maxRefs));
    put(",\n  \"sections\": [\n");
    const xref::CrossReference* user = documents.userLabels;
    const xref::CrossReference* reserved = documents.reservedWords;
    // Without user labels there are no user sections, so the null pointer is not followed. The
    // last user section drops its comma only when no reserved words come after it.
    for (std::size_t k = 0; k < index.userSections.size(); ++k)
      section(*user, index.userSections[k], "user labels",
              k + 1 == index.userSections.size() && !reserved);
    if (reserved) section(*reserved, index.reservedSection, "reserved words", true);
    put("  ],\n  \"singleReferences\": [");
    if (user) {
      bool first = true;
      for (const std::uint32_t g : singleReferenceGroups(*user)) {
        // The group has a count of 1, so its first occurrence is its only one.
        const xref::Occurrence& o = user->occurrences[user->groups[g].first];
        put(first ? "\n    " : ",\n    ");
        first = false;
        put("{\"name\": ");
        putJsonString(text(), user->spelling(o));
        put(", \"line\": ");
        number(o.line);
        put(", \"section\": \"");
        put(o.labelGroup ? "Line Labels" : "Variables");
        put("\"}");
      }
      if (!first) put("\n  ");
    }
    put("],\n  \"procedures\": [");
    // Procedures and declarations are collected from the user labels only, so user is not null
    // inside this loop or the one for the declarations.
    for (std::size_t p = 0; p < index.procedures.size(); ++p) {
      const Procedure& proc = index.procedures[p];
      put(p == 0 ? "\n    " : ",\n    ");
      put("{\"name\": ");
      putJsonString(text(), user->name(user->groups[proc.group]));
      put(", \"procedure\": \"");
      put(kindWord(index.groups[proc.group].kind));
      put("\", \"firstLine\": ");
      number(proc.firstLine);
      put(", \"lastLine\": ");
      number(proc.lastLine);
      put("}");
    }
    if (!index.procedures.empty()) put("\n  ");
    put("],\n  \"declarations\": [");
    for (std::size_t d = 0; d < index.declarations.size(); ++d) {
      const Declaration& decl = index.declarations[d];
      put(d == 0 ? "\n    " : ",\n    ");
      put("{\"name\": ");
      putJsonString(text(), user->names->spelling(decl.spelling));
      put(", \"line\": ");
      number(decl.line);
      put(decl.constant ? ", \"statement\": \"CONST\"}" : ", \"statement\": \"DIM SHARED\"}");
    }
    if (!index.declarations.empty()) put("\n  ");
    put("]\n}\n");
  }
};

}  // namespace

int writeJsonDocument(const ProgramDocuments& documents, NameIndex& index) {
  BlockFile out;
  if (!out.open(inOutputDirectory(documents, documentName(documents.programName, "JSON"))))
    return out.errorNumber;
  JsonWriter writer{documents, index, out, {}};
  writer.document();
  return out.finish();
}

int writeJsonDocument(const ProgramDocuments& documents) {
  // A named local, because the other overload fills in the declarations through its reference.
  NameIndex index = makeNameIndex(documents);
  return writeJsonDocument(documents, index);
}

}  // namespace writers
