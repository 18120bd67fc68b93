/*
 * Boils each program down to an IndexEntry and later turns the collected entries into one page.
 * makeIndexEntry copies the label section's names, kinds, lines and anchors into strings and
 * numbers of its own, so an entry does not point back into the documents it was made from.
 * writeIndexPage puts two tables straight into a block file: the programs in the order given, then
 * the names of all of them merged by folded name. Both tables build their links with relativeUrl,
 * and the fragments come from the anchor functions of the HTML page.
 */
#include "writers/index_page.h"

#include <algorithm>
#include <string_view>

#include "output/file_ops.h"
#include "platform/dos_files.h"
#include "state/settings.h"
#include "writers/html_page.h"
#include "writers/text_out.h"

namespace writers {

namespace {

constexpr std::string_view IndexStyle =
    R"(:root{color-scheme:light dark;--bg:#fdfdfb;--fg:#1d1d1b;--muted:#6b6b66;--link:#0b4f9c;--rule:#d6d6cf}
@media (prefers-color-scheme:dark){:root{--bg:#17181a;--fg:#e4e4df;--muted:#9a9a93;--link:#8ab8ff;--rule:#3a3b3e}}
body{margin:0 auto;max-width:60em;padding:0 1em 2em;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,sans-serif}
h1{font-size:1.35em}h2{font-size:1.15em;border-bottom:1px solid var(--rule)}
a{color:var(--link);text-decoration:none}a:hover{text-decoration:underline}
table{border-collapse:collapse}td,th{padding:.1em 1em .1em 0;text-align:left;vertical-align:top}
td.n{font-family:ui-monospace,"DejaVu Sans Mono",monospace}
.m{color:var(--muted)}
@media print{:root{--bg:#fff;--fg:#000;--muted:#333;--link:#000}}
)";

}  // namespace

// Works byte by byte, so a character of several bytes becomes several escapes: "A B#1.HTML" gives
// "A%20B%231.HTML".
std::string relativeUrl(const std::string& fileName) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string url;
  for (const char c : fileName) {
    // Where char is signed, a byte of 80h or more would be negative and index Hex out of bounds
    // below.
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                       u == '-' || u == '.' || u == '_' || u == '~' || u == '/';
    if (plain) {
      url.push_back(c);
    } else {
      url.push_back('%');
      // High half first: for byte E9h, E9h >> 4 is 14 and E9h & 15 is 9, giving "%E9".
      url.push_back(Hex[u >> 4]);
      url.push_back(Hex[u & 15]);
    }
  }
  return url;
}

IndexEntry makeIndexEntry(const ProgramDocuments& documents) {
  const NameIndex index = makeNameIndex(documents);
  return makeIndexEntry(documents, index);
}

// The index must be made from these same documents, because group g of the label section is looked
// up as index.groups[g]. A program without user labels still gets an entry, with an empty name
// list, and so keeps its row in the table of programs.
IndexEntry makeIndexEntry(const ProgramDocuments& documents, const NameIndex& index) {
  IndexEntry entry;
  entry.programName = documents.programName;
  entry.pageName = documentName(documents.programName, "HTML");
  entry.lines = static_cast<std::uint32_t>(documents.lines.size());
  const xref::CrossReference* x = documents.userLabels;
  if (!x) return entry;
  for (std::uint32_t g = 0; g < x->labelGroups; ++g) {
    const GroupFacts& facts = index.groups[g];
    if (facts.definitionLine == 0) continue;  // a use that only "?" matched
    entry.names.push_back(IndexEntry::Name{
        std::string(x->name(x->groups[g])), facts.kind, facts.definitionLine,
        facts.body != 0 ? procedureAnchor(facts.body) : lineAnchor(facts.definitionLine)});
  }
  return entry;
}

int writeIndexPage(const std::string& outputDirectory, const std::string& dateStamp,
                   const std::vector<IndexEntry>& programs) {
  // Serves only to hand the directory to inOutputDirectory.
  ProgramDocuments where;
  where.outputDirectory = outputDirectory;
  // A program named INDEX.BAS has its page there already: it is not written over.
  for (const IndexEntry& p : programs)
    if (state::upperCased(p.pageName) == "INDEX.HTML")
      return output::dosErrorNumber(platform::DosFileExists);
  BlockFile out;
  if (!out.open(inOutputDirectory(where, "INDEX.HTML"))) return out.errorNumber;
  BlockFile& t = out;
  t.put(
      "<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n"
      "<meta name=viewport content=\"width=device-width, initial-scale=1\">\n"
      "<title>QUERNAX &middot; programs</title>\n<style>\n");
  t.put(IndexStyle);
  t.put("</style>\n</head>\n<body>\n<h1>Programs</h1>\n<p class=m>");
  putHtmlText(t, dateStamp);
  t.put("</p>\n<table>\n<tr><th>Program</th><th>Lines</th><th>Labels and procedures</th></tr>\n");
  for (const IndexEntry& p : programs) {
    t.put("<tr><td><a href=\"");
    putHtmlName(t, relativeUrl(p.pageName));
    t.put("\">");
    putHtmlName(t, p.programName);
    t.put("</a></td><td class=n>");
    t.number(p.lines);
    t.put("</td><td class=n>");
    t.number(p.names.size());
    t.put("</td></tr>\n");
  }
  t.put("</table>\n<h2>Labels, SUBs and FUNCTIONs</h2>\n<table>\n");

  // All names by folded name, then in the order of the programs.
  struct Row {
    // Rows point into programs instead of copying strings, so that vector must stay unchanged
    // while they are in use.
    const IndexEntry* program;
    const IndexEntry::Name* name;
  };
  std::vector<Row> rows;
  for (const IndexEntry& p : programs)
    for (const IndexEntry::Name& n : p.names) rows.push_back(Row{&p, &n});
  // Names that fold alike compare as equal, and only a stable sort then keeps them in the program
  // order they were collected in.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return compareFolded(a.name->name, b.name->name) < 0;
  });
  for (const Row& r : rows) {
    t.put("<tr><td class=n><a href=\"");
    putHtmlName(t, relativeUrl(r.program->pageName));
    // A "#" within the page name is already "%23" here, so this one starts the fragment.
    t.put('#');
    t.put(r.name->anchor);
    t.put("\">");
    putHtmlText(t, r.name->name);
    t.put("</a></td><td class=m>");
    t.put(kindWord(r.name->kind));
    t.put("</td><td>");
    putHtmlName(t, r.program->programName);
    t.put("</td><td class=n>");
    t.number(r.name->line);
    t.put("</td></tr>\n");
    out.mayFlush();
  }
  t.put("</table>\n</body>\n</html>\n");
  // The puts above are not checked one by one; the caller learns the outcome from finish.
  return out.finish();
}

}  // namespace writers
