/*
 * Writes a program's listing and its cross-reference as one self-contained HTML page in the output
 * directory. Text, links and style sheet go front to back through a single block file, so a link
 * may point to an anchor that is written later and both ends must build the same id from the same
 * number. Four kinds of id tie the page together: L with a line number, P with a procedure's first
 * line, u with a user name's group number, r with a reserved word's group number. The name index
 * decides where each name in the listing leads, and the cross-reference part then prints the
 * groups those links land on. Either cross-reference may be absent, and its sections are then left
 * out.
 */
#include "writers/html_page.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "scanner/tokenizer.h"
#include "writers/name_index.h"

namespace writers {

namespace {

// The style sheet: light and dark from the system setting, a fixed navigation bar, the target
// line and the target procedure highlighted, and for print black on white without navigation,
// a new page at each '' marker and before the cross-reference, no entry split across pages.
constexpr std::string_view PageStyle =
    R"(:root{color-scheme:light dark;--bg:#fdfdfb;--fg:#1d1d1b;--muted:#6b6b66;--link:#0b4f9c;--use:#5b3a8c;--rw:#1f6b45;--hl:#ffe680;--body:#fff6cc;--rule:#d6d6cf;--nav:#ecece6;--mark:#b3261e}
@media (prefers-color-scheme:dark){:root{--bg:#17181a;--fg:#e4e4df;--muted:#9a9a93;--link:#8ab8ff;--use:#c9a4ff;--rw:#7fd6a6;--hl:#5c4a00;--body:#2e2a14;--rule:#3a3b3e;--nav:#232428;--mark:#ff8a80}}
*{box-sizing:border-box}
html{scroll-padding-top:3.2em}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,sans-serif}
nav{position:sticky;top:0;z-index:2;display:flex;flex-wrap:wrap;gap:.2em 1.2em;padding:.45em 1em;background:var(--nav);border-bottom:1px solid var(--rule)}
nav a,nav span{font-weight:600}
nav span{color:var(--muted);font-weight:400}
header,section{padding:0 1em}
h1{font-size:1.35em;margin:.6em 0 .1em}
h2{font-size:1.15em;margin:1.2em 0 .4em;border-bottom:1px solid var(--rule)}
header p{margin:0;color:var(--muted)}
a{color:var(--link);text-decoration:none}
a:hover{text-decoration:underline}
pre{position:relative;z-index:0;margin:0;padding:.3em 0;font:14px/1.3 ui-monospace,"DejaVu Sans Mono",monospace;tab-size:8;overflow-x:auto}
pre>a[id],.b>a[id]{display:inline-block;min-width:var(--nw);margin-right:2ch;text-align:right;color:var(--muted);scroll-margin-top:3.2em}
pre a[id]:target{color:var(--fg);font-weight:700}
pre a[id]:target::before{content:"";position:absolute;left:0;right:0;height:1.3em;background:var(--hl);z-index:-1}
pre a[id].s{border-left:3px solid var(--rw)}
pre a[href^="#L"]:not([id]){color:var(--use)}
pre a[href^="#r"]{color:var(--rw)}
pre a.d{font-weight:700}
pre a.lc{text-decoration:underline wavy var(--mark)}
.c{color:var(--muted);font-style:italic}
.pg{display:block;border-top:1px dashed var(--rule);text-align:right;font:10px/1.3 system-ui,sans-serif;color:var(--muted)}
.pb{display:block;height:0}
.b{display:block;scroll-margin-top:3.2em}
.b:target{background:var(--body);outline:1px solid var(--rule)}
.k{display:none;padding:.15em 1ch;font:13px/1.4 system-ui,sans-serif;color:var(--muted);white-space:normal}
.b:target>.k{display:block}
.az{display:flex;flex-wrap:wrap;gap:.1em .55em;font-family:ui-monospace,monospace}
.az span{color:var(--rule)}
.e{margin:.1em 0;padding-left:2ch;text-indent:-2ch;font:14px/1.45 ui-monospace,"DejaVu Sans Mono",monospace;scroll-margin-top:3.2em}
.e:target{background:var(--hl)}
.e b{margin-right:1ch}
.e a,.e small{margin-right:.9ch}
.e a.d{font-weight:700;text-decoration:underline}
.e small,.e i{color:var(--muted)}
.e i,.e .lc{margin-right:.9ch}
.e .lc{color:var(--mark)}
.t{color:var(--muted);font-style:italic}
@media print{:root{--bg:#fff;--fg:#000;--muted:#333;--link:#000;--use:#000;--rw:#000;--hl:#fff;--body:#fff;--rule:#999;--mark:#000}
nav{display:none}body{font-size:10pt}a{color:#000}pre{overflow:visible;font-size:9pt}
.pb{break-before:page}#xref{break-before:page}.e,.k{break-inside:avoid}.b:target>.k{display:none}}
)";

// Holds references to the caller's documents, index and open file, so it must not outlive them. It
// is filled by position in writeHtmlPage: a field added or moved here has to be matched there.
struct PageWriter {
  const ProgramDocuments& documents;
  NameIndex& index;
  BlockFile& out;
  // Scratch for entry(), cleared for each group; kept as a member so that its storage is reused
  // from one entry to the next.
  std::vector<std::uint32_t> others;  // an entry's other spellings
  bool utf8Text = false;              // the program's lines are UTF-8, not code page 437
  bool isDeclareLine(std::uint32_t line);
  // Hands the block file to the free functions that escape text, so that their output lands
  // between the pieces written with put().
  BlockFile& text() { return out; }
  void put(std::string_view s) { out.put(s); }
  void number(std::uint64_t n) { out.number(n); }

  // Null when the program has no such cross-reference. The navigation and crossReference() test
  // for that; callers(), caseTwinLink(), procedureList() and singleReferences() dereference it
  // untested and must be reached only when it is there.
  const xref::CrossReference* user() const { return documents.userLabels; }
  const xref::CrossReference* reserved() const { return documents.reservedWords; }

  void page();
  void head();
  void linkOrTitle(std::string_view target, std::string_view title);
  void navigation();
  void listing();
  void line(std::uint32_t number);
  static std::string_view linkOpening(LinkKind link);
  void caseTwinLink(std::string_view name, const NameIndex::NameLink& link);
  void callers(const Procedure& procedure);
  void crossReference();
  void section(const xref::CrossReference& x, const Section& s, std::string_view id, char prefix);
  void jumpRow(const xref::CrossReference& x, const Section& s, char prefix);
  void entry(const xref::CrossReference& x, std::uint32_t g, char prefix, bool reservedReport);
  void lineLinks(const xref::CrossReference& x, std::uint32_t from, std::uint32_t to,
                 bool definitions);
  void procedureList();
  void singleReferences();
  void totals(const Section& s);
};

// The steps run in page order because nothing is written back into an earlier part. The navigation
// therefore names its targets in advance, and its tests for what is present must agree with the
// ones in crossReference().
void PageWriter::page() {
  head();
  navigation();
  put("<header><h1>");
  putHtmlName(text(), documents.programName);
  put("</h1><p>");
  putHtmlText(text(), documents.dateStamp);
  put(" &middot; ");
  number(documents.lines.size());
  put(documents.lines.size() == 1 ? " line" : " lines");
  put("</p></header>\n");
  listing();
  crossReference();
  put("</body>\n</html>\n");
}

void PageWriter::head() {
  put("<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n"
      "<meta name=viewport content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=color-scheme content=\"light dark\">\n<title>");
  putHtmlName(text(), documents.programName);
  put(" &middot; listing and cross-reference</title>\n<style>\n");
  put(PageStyle);
  // The number column holds the largest line number.
  put(":root{--nw:");
  // Counts decimal digits by dividing down to one figure: 999 lines give 3, 1000 give 4, and an
  // empty program still gets 1. The result is the column width in ch units.
  std::size_t digits = 1;
  for (std::size_t n = documents.lines.size(); n >= 10; n /= 10) ++digits;
  number(digits);
  // The page marks name the listing: "GUESS.LST page 3".
  put("ch}\n.pg::before{content:\"");
  // The name stands inside a quoted CSS string within the style element. A quote or backslash
  // would end or alter the string, and a less-than sign could begin the closing style tag, so
  // these and control characters become CSS hex escapes.
  for (const char c : nameAsUtf8(documentName(documents.programName, "LST"))) {
    if (c == '"' || c == '\\' || c == '<' || static_cast<unsigned char>(c) < 32) {
      static constexpr char Hex[] = "0123456789abcdef";
      put("\\");
      out.put(Hex[static_cast<unsigned char>(c) >> 4]);
      out.put(Hex[c & 15]);
      // The blank ends the hex escape; without it a following character such as "a" would be read
      // as another hex digit. A double quote, hex 22, thus becomes a backslash, 22 and a blank,
      // and CSS swallows the blank.
      put(" ");
    } else {
      out.put(c);
    }
  }
  put(" page \"}\n</style>\n</head>\n<body>\n");
}

// A link to #target titled `title`, or the title alone when there is no target.
void PageWriter::linkOrTitle(std::string_view target, std::string_view title) {
  // Both strings go out unescaped and the href value has no quotes: a target must be free of
  // blanks and greater-than signs, and a title must already be valid HTML, as "0&ndash;9" is.
  if (target.empty()) {
    put("<span>");
    put(title);
    put("</span>");
    return;
  }
  put("<a href=#");
  put(target);
  put(">");
  put(title);
  put("</a>");
}

void PageWriter::navigation() {
  // An absent section is passed on as an empty target, which makes linkOrTitle() show the title
  // greyed instead of as a dead link. The row thus keeps the same items for every program.
  const auto item = [&](bool present, std::string_view id, std::string_view title) {
    linkOrTitle(present ? id : std::string_view(), title);
  };
  // The second user section is the variables; with one section or none there is no such anchor to
  // link to.
  const bool variables = index.userSections.size() > 1;
  put("<nav>");
  item(true, "listing", "Listing");
  item(user() != nullptr, "labels", "Labels");
  item(user() != nullptr, "procedures", "Procedures");
  item(variables, "variables", "Variables");
  item(user() != nullptr, "single", "1 Ref Only");
  item(reserved() != nullptr, "reserved", "Reserved words");
  put("</nav>\n");
}

void PageWriter::listing() {
  put("<section id=listing><h2>Listing</h2>\n<pre>");
  const auto lineCount = static_cast<std::uint32_t>(documents.lines.size());
  bool anyPage = false;
  // When any line carries a page number, the numbering decides which '' lines are page marks, and
  // a '' line with page 0 is ignored. Without any numbering each line starting with '' counts as
  // one.
  for (const ProgramLine& l : documents.lines) anyPage = anyPage || l.page != 0;
  std::uint32_t page = 0;
  std::size_t next = 0;  // the next procedure
  const Procedure* open = nullptr;
  for (std::uint32_t n = 1; n <= lineCount; ++n) {
    const ProgramLine& l = documents.lines[n - 1];
    // '' starts a page of the listing, in print too.
    const bool pageMark = documents.lineText(n).starts_with("''") && (l.page != 0 || !anyPage);
    // A page label is written where the number changes: lines with pages 1, 1, 2 get labels before
    // the first and the third. Lines with page 0 leave the current page as it is.
    if (l.page != 0 && l.page != page) {
      put(pageMark ? "<span class=\"pg pb\">" : "<span class=pg>");
      number(l.page);
      put("</span>");
      page = l.page;
    } else if (pageMark) {
      put("<span class=pb></span>");
    }
    if (!open && next < index.procedures.size() && index.procedures[next].firstLine == n) {
      // The block opens before its first line is written and closes after its last, so both belong
      // to it, even when they are the same line. The callers' note has to be a direct child of
      // this span, since the style sheet reveals it by that relation when the block is the target.
      open = &index.procedures[next++];
      put("<span class=b id=P");
      number(n);
      put(">");
      callers(*open);
    }
    line(n);
    if (open && open->lastLine == n) {
      put("</span>");
      open = nullptr;
    }
    // Called between lines, when no pointer obtained from room() is still being written through.
    out.mayFlush();
  }
  put("</pre></section>\n");
}

void PageWriter::line(std::uint32_t n) {
  const ProgramLine& l = documents.lines[n - 1];
  // The number three times: made once, copied twice.
  char* p = out.room(96);
  std::memcpy(p, "<a id=L", 7);
  char* const digits = p + 7;
  p = putDecimalAt(digits, n);
  const auto places = static_cast<std::size_t>(p - digits);
  if (l.selected) {
    std::memcpy(p, " class=s href=#L", 16);
    p += 16;
  } else {
    std::memcpy(p, " href=#L", 8);
    p += 8;
  }
  std::memcpy(p, digits, places);
  p += places;
  *p++ = '>';
  std::memcpy(p, digits, places);
  std::memcpy(p + places, "</a>", 4);
  out.advance(p + places + 4);
  // A line that is not code goes out whole in the comment style, and its names, if it has any, get
  // no links.
  if (l.kind != LineKind::Code) {
    put("<span class=c>");
    putHtmlText(text(), documents.lineText(n), utf8Text);
    put("</span>\n");
    return;
  }
  // The text between the names escaped, each name with its link, straight into the block.
  const std::string_view t = documents.lineText(n);
  std::size_t at = 0;
  // The end of the names of the whole program, not of this line: the look-ahead may run into the
  // names of later lines, and the test for more than 8 remaining keeps it inside the array. This
  // needs lineNames() to give a view into documents.names, not a copy.
  const LineName* const lastName = documents.names.data() + documents.names.size();
  for (const LineName& name : documents.lineNames(n)) {
    // Where a name leads stands in a table by spelling: asked for a few names ahead.
    if (lastName - &name > 8) index.prefetchLink((&name)[8]);
    // A name without a link, one that starts before `at`, or one that runs past the end of the
    // text is skipped. As `at` stays put, its characters are written as plain text with the next
    // piece. In "PRINT A" with only A linked, the piece before the link is "PRINT " and `at` ends
    // at 7.
    const NameIndex::NameLink* link = index.linkOf(name);
    if (!link || name.at < at || name.at + name.length > t.size()) continue;
    const std::string_view before = t.substr(at, name.at - at);
    const std::string_view written = t.substr(name.at, name.length);
    at = name.at + name.length;
    // The case twin takes the slower path through put(), because its link carries a title with the
    // label's name. The text before it has to be written first to keep the order.
    if (link->link == LinkKind::CaseTwin) {
      putHtmlText(text(), before, utf8Text);
      caseTwinLink(written, *link);
      continue;
    }
    const std::string_view open = linkOpening(link->link);
    // Room is taken for the text before, the link and the name in one piece, sized by what the
    // texts may grow to when escaped, because the writes below go through a bare pointer. The file
    // learns of them only at advance().
    p = out.room(htmlTextRoom(before.size()) + open.size() + 20 + htmlTextRoom(written.size()) + 4);
    p = putHtmlTextAt(p, before, utf8Text);
    std::memcpy(p, open.data(), open.size());
    p = putDecimalAt(p + open.size(), link->target);
    *p++ = '>';
    p = putHtmlTextAt(p, written);
    std::memcpy(p, "</a>", 4);
    out.advance(p + 4);
  }
  // Whatever follows the last link, which is the entire line when no name was linked.
  putHtmlText(text(), t.substr(at), utf8Text);
  put("\n");
}

// The start of a name's link, up to its target: a label's use goes to the label's line, a
// procedure's use to its body, everything else (definitions included) to its entry.
std::string_view PageWriter::linkOpening(LinkKind link) {
  // The number appended by the caller must suit the prefix returned: a line number for L and P, a
  // group number for u and r. Case twins are handled before this is reached and share the plain
  // entry form here.
  switch (link) {
    case LinkKind::Reserved:
      return "<a href=#r";
    case LinkKind::Definition:
      return "<a class=d href=#u";
    case LinkKind::Body:
      return "<a href=#P";
    case LinkKind::LabelLine:
      return "<a href=#L";
    case LinkKind::Entry:
    case LinkKind::CaseTwin:
      break;
  }
  return "<a href=#u";
}

// A variable written like a label in other letter case: to its entry, marked, the label named.
void PageWriter::caseTwinLink(std::string_view name, const NameIndex::NameLink& link) {
  // Needs the user cross-reference and a group whose caseTwin is not negative: the cast would turn
  // -1 into a huge index. The same group numbers index both index.groups and x.groups.
  const xref::CrossReference& x = *user();
  const auto twin = static_cast<std::uint32_t>(index.groups[link.group].caseTwin);
  put("<a class=lc title=\"not the label ");
  putHtmlText(text(), x.name(x.groups[twin]));
  put(": letter case differs\" href=#u");
  number(link.target);
  put(">");
  putHtmlText(text(), name);
  put("</a>");
}

bool startsWithWord(std::string_view text, std::string_view word) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // Leading blanks are passed over, but not tabs, and the comparison ignores letter case. For text
  // made only of blanks the remaining length is 0.
  return scanner::detail::startsWithNoCase(text.data() + i, text.size() - i, word);
}

// A DECLARE SUB ... line (`line` stands in the program: callers asks only for those).
bool PageWriter::isDeclareLine(std::uint32_t line) {
  // The blank at the end of the word keeps a name such as DECLARED from passing as the statement.
  return documents.lines[line - 1].kind == LineKind::Code &&
         startsWithWord(documents.lineText(line), "DECLARE ");
}

// The head of a procedure's body, shown when the body is the target: the lines that declare
// and call it.
void PageWriter::callers(const Procedure& procedure) {
  const xref::CrossReference& x = *user();
  const xref::Group& group = x.groups[procedure.group];
  put("<span class=k>");
  put(index.groups[procedure.group].kind == NameKind::Function ? "FUNCTION " : "SUB ");
  put("<a href=#u");
  number(procedure.group);
  put(">");
  putHtmlText(text(), x.name(group));
  put("</a>, lines ");
  number(procedure.firstLine);
  put("&ndash;");
  number(procedure.lastLine);
  // A name defined by several headers lists its uses once, at its first body: listed at each,
  // a program of many copies of one procedure would make a page of their square.
  const std::uint32_t first = index.groups[procedure.group].firstBody;
  if (first != procedure.firstLine) {
    put("; defined before at <a href=#P");
    number(first);
    put(">line ");
    number(first);
    put("</a>, where its uses are listed</span>");
    return;
  }
  std::vector<std::uint32_t> declared, called, within;
  for (std::uint32_t e = group.first; e < group.first + group.count; ++e) {
    const xref::Occurrence& o = x.occurrences[e];
    // Definitions are dropped, as the heading already gives the line range. Line numbers outside
    // the program are dropped before isDeclareLine() indexes the lines with them.
    if (o.definition || o.line < 1 || o.line > documents.lines.size()) continue;
    if (isDeclareLine(o.line))
      declared.push_back(o.line);
    else if (o.line >= procedure.firstLine && o.line <= procedure.lastLine)
      within.push_back(o.line);
    else
      called.push_back(o.line);
  }
  const auto list = [&](std::string_view title, const std::vector<std::uint32_t>& lines) {
    put(title);
    if (lines.empty()) put(" none");
    // Zero can stand for "no line yet" because lines below 1 were filtered out above. Only
    // neighbours are compared, so a line used several times is shown once as long as its
    // occurrences follow one another.
    std::uint32_t last = 0;
    for (const std::uint32_t line : lines) {
      if (line == last) continue;
      last = line;
      put(" <a href=#L");
      number(line);
      put(">");
      number(line);
      put("</a>");
    }
  };
  // Listed even when empty, so that a procedure nobody calls says "none"; the other two lists are
  // left out when they have nothing to show.
  list("; called from", called);
  if (!within.empty()) list("; used in its body", within);
  if (!declared.empty()) list("; declared", declared);
  put("</span>");
}

void PageWriter::crossReference() {
  put("<div id=xref>\n");
  if (user()) {
    const xref::CrossReference& x = *user();
    // Labels and variables share the prefix u because they are ranges of the same group numbering,
    // so their ids cannot collide. Reserved words are numbered separately and need a prefix of
    // their own.
    section(x, index.userSections[0], "labels", 'u');
    procedureList();
    if (index.userSections.size() > 1) section(x, index.userSections[1], "variables", 'u');
    singleReferences();
  }
  if (reserved()) section(*reserved(), index.reservedSection, "reserved", 'r');
  put("</div>\n");
}

void PageWriter::section(const xref::CrossReference& x, const Section& s, std::string_view id,
                         char prefix) {
  put("<section id=");
  put(id);
  put("><h2>");
  put(s.title);
  put("</h2>\n");
  jumpRow(x, s, prefix);
  for (std::uint32_t g = s.firstGroup; g < s.endGroup; ++g) {
    x.prefetchNameAhead(g);
    // The prefix also tells entry() which report it is in: r means that group numbers must not be
    // looked up in index.groups, which describes user names.
    entry(x, g, prefix, prefix == 'r');
    out.mayFlush();
  }
  totals(s);
  put("</section>\n");
}

// The A-to-Z row: each letter links to the first entry whose name starts with it; numeric
// labels under 0-9, other first characters under "other".
void PageWriter::jumpRow(const xref::CrossReference& x, const Section& s, char prefix) {
  // Slot 0 is for digits, 1 to 26 for A to Z, 27 for the rest, each holding the first group found
  // or -1. "7UP" goes to slot 0, "max" to 13, and "_x" or an empty name to 27.
  std::int64_t first[28];
  for (std::int64_t& f : first) f = -1;
  for (std::uint32_t g = s.firstGroup; g < s.endGroup; ++g) {
    const std::string_view name = x.name(x.groups[g]);
    const unsigned char c = name.empty() ? 0 : scanner::detail::folded(name[0]);
    const int slot = c >= '0' && c <= '9' ? 0 : c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 27;
    if (first[slot] < 0) first[slot] = g;
  }
  put("<p class=az>");
  for (int slot = 0; slot < 28; ++slot) {
    // For slot 0 this works out to "@", but slots 0 and 27 take fixed titles instead.
    char letter[2] = {static_cast<char>('A' + slot - 1), 0};
    const std::string_view title = slot == 0 ? "0&ndash;9" : slot == 27 ? "other" : letter;
    // The digit and "other" items vanish when unused, while an unused letter stays as plain text,
    // so the alphabet keeps its shape.
    if ((slot == 0 || slot == 27) && first[slot] < 0) continue;
    char target[24] = {prefix};
    // An empty target marks a letter without entries. Otherwise the group number is written behind
    // the prefix, with no terminating zero: group 42 with prefix u gives the three characters u42.
    const auto end = first[slot] < 0
                         ? target
                         : std::to_chars(target + 1, target + sizeof target, first[slot]).ptr;
    linkOrTitle(std::string_view(target, static_cast<std::size_t>(end - target)), title);
  }
  put("</p>\n");
}

// The lines of occurrences [from, to) as links, repeats on one line shown once with a count.
void PageWriter::lineLinks(const xref::CrossReference& x, std::uint32_t from, std::uint32_t to,
                           bool definitions) {
  const std::string_view open = definitions ? "<a class=d href=#L" : "<a href=#L";
  // Room is taken for a batch of links at a time: at most 18 + 1 + 4 bytes and two numbers
  // of 20 a link, 22 and a number for its count.
  constexpr std::uint32_t Batch = 4096;
  char* p = out.room(Batch * 126);
  std::uint32_t batchEnd = from + Batch;
  for (std::uint32_t e = from; e < to;) {
    // Each pass writes one link and consumes at least one occurrence, so 4096 occurrences never
    // need more than 4096 links of room. The finished bytes are handed over before new room is
    // asked for.
    if (e >= batchEnd) {
      out.advance(p);
      p = out.room(Batch * 126);
      batchEnd = e + Batch;
    }
    const std::uint32_t line = x.occurrences[e].line;
    std::uint32_t repeat = 1;
    while (e + repeat < to && x.occurrences[e + repeat].line == line) ++repeat;
    std::memcpy(p, open.data(), open.size());
    char* const digits = p + open.size();
    p = putDecimalAt(digits, line);
    const auto places = static_cast<std::size_t>(p - digits);
    *p++ = '>';
    std::memcpy(p, digits, places);
    std::memcpy(p + places, "</a>", 4);
    p += places + 4;
    if (repeat > 1) {
      std::memcpy(p, "<small>&times;", 14);
      p = putDecimalAt(p + 14, repeat);
      std::memcpy(p, "</small>", 8);
      p += 8;
    }
    e += repeat;
  }
  out.advance(p);
}

void PageWriter::entry(const xref::CrossReference& x, std::uint32_t g, char prefix,
                       bool reservedReport) {
  const xref::Group& group = x.groups[g];
  put("<p class=e id=");
  put(std::string_view(&prefix, 1));
  number(g);
  put("><b>");
  putHtmlText(text(), x.name(group));
  put("</b>");
  if (!reservedReport) {
    // A body of 0 means that there is none, as lines count from 1. A name with a body gets its
    // kind as a link to it; a numeric label gets a plain note.
    const GroupFacts& facts = index.groups[g];
    if (facts.body != 0) {
      put("<a href=#P");
      number(facts.body);
      put(">");
      put(kindWord(facts.kind));
      put("</a>");
    } else if (facts.kind == NameKind::NumericLabel) {
      put("<i>numeric label</i>");
    }
  }
  // The spellings the group is written with, when more than one (one number per spelling in
  // the name table, so the numbers tell them apart).
  const std::uint32_t shown = x.occurrences[group.first].spelling;
  others.clear();
  for (std::uint32_t e = group.first + 1; e < group.first + group.count; ++e) {
    const std::uint32_t s = x.occurrences[e].spelling;
    if (s == shown || std::find(others.begin(), others.end(), s) != others.end()) continue;
    others.push_back(s);
  }
  if (!others.empty()) {
    put("<i>also");
    for (const std::uint32_t o : others) {
      put(" ");
      putHtmlText(text(), x.names->spelling(o));
    }
    put("</i>");
  }
  // Splits the group at its first use. This counts on definitions standing at the front; one found
  // after a use would be shown as an ordinary reference. A line that both defines and uses the
  // name appears in each part.
  std::uint32_t definitions = group.first;
  while (definitions < group.first + group.count && x.occurrences[definitions].definition)
    ++definitions;
  lineLinks(x, group.first, definitions, true);
  lineLinks(x, definitions, group.first + group.count, false);
  if (!reservedReport && index.groups[g].caseTwin >= 0) {
    const auto twin = static_cast<std::uint32_t>(index.groups[g].caseTwin);
    put("<span class=lc>not the label <a href=#u");
    number(twin);
    put(">");
    putHtmlText(text(), x.name(x.groups[twin]));
    put("</a>: letter case differs</span>");
  }
  put("</p>\n");
}

void PageWriter::procedureList() {
  const xref::CrossReference& x = *user();
  put("<section id=procedures><h2>Procedures</h2>\n");
  std::uint32_t subs = 0, functions = 0;
  // Runs over bodies, not names: a procedure defined twice has two rows, each with its own line
  // range, and counts twice in the totals. Any kind other than FUNCTION is counted as a SUB.
  for (const Procedure& p : index.procedures) {
    const NameKind kind = index.groups[p.group].kind;
    (kind == NameKind::Function ? functions : subs) += 1;
    put("<p class=e><b><a href=#P");
    number(p.firstLine);
    put(">");
    putHtmlText(text(), x.name(x.groups[p.group]));
    put("</a></b><i>");
    put(kindWord(kind));
    put(", lines ");
    number(p.firstLine);
    put("&ndash;");
    number(p.lastLine);
    put("</i> <a href=#u");
    number(p.group);
    put(">references</a></p>\n");
  }
  put("<p class=t>");
  number(subs);
  put(subs == 1 ? " SUB, " : " SUBs, ");
  number(functions);
  put(functions == 1 ? " FUNCTION" : " FUNCTIONs");
  put("</p>\n</section>\n");
}

void PageWriter::singleReferences() {
  const xref::CrossReference& x = *user();
  put("<section id=single><h2>1 Ref Only</h2>\n");
  bool separatorDone = false;
  for (const std::uint32_t g : singleReferenceGroups(x)) {
    const xref::Occurrence& o = x.occurrences[x.groups[g].first];
    // One rule separates labels from the other names. It is drawn before the first group that is
    // not a label, so the list has to bring all labels first for the split to be right.
    if (!separatorDone && !o.labelGroup) {
      separatorDone = true;
      put("<hr>\n");
    }
    put("<p class=e><a href=#L");
    number(o.line);
    put(">");
    number(o.line);
    put("</a><a href=#u");
    number(g);
    put(">");
    // Shows the name as written at that one occurrence.
    putHtmlText(text(), x.spelling(o));
    put("</a></p>\n");
    out.mayFlush();
  }
  put("</section>\n");
}

void PageWriter::totals(const Section& s) {
  put("<p class=t>");
  number(s.names());
  put(" ");
  put(s.title);
  put(", ");
  number(s.references);
  put(" References, ");
  // A negative limit is printed as 0; cast directly, -1 would come out as 18446744073709551615.
  number(static_cast<std::uint64_t>(documents.maxRefs < 0 ? 0 : documents.maxRefs));
  put(" Total Ref Limit</p>\n");
}

}  // namespace

std::string lineAnchor(std::uint32_t line) {
  return "L" + std::to_string(line);
}

// Takes the procedure's first line, the number listing() gives the body's block; another line
// within the body has no such anchor.
std::string procedureAnchor(std::uint32_t line) {
  return "P" + std::to_string(line);
}

namespace {

// A program's lines are shown as UTF-8 when every one of them is well-formed UTF-8 (a program
// saved by an editor of today), as code page 437 otherwise: text of code page 437 from 128 up
// is hardly ever well-formed UTF-8 (its letters and box pieces do not make such sequences).
bool linesAreUtf8(const ProgramDocuments& documents) {
  // One malformed line decides for the whole program, so a page never mixes the two readings. A
  // program without lines counts as UTF-8.
  for (std::size_t n = 1; n <= documents.lines.size(); ++n)
    if (!isValidUtf8(documents.lineText(n))) return false;
  return true;
}

}  // namespace

// Returns the file's error number when it cannot be opened, and otherwise the result of finish(),
// which has to be called after the last write.
int writeHtmlPage(const ProgramDocuments& documents, NameIndex& index) {
  BlockFile out;
  if (!out.open(inOutputDirectory(documents, documentName(documents.programName, "HTML"))))
    return out.errorNumber;
  PageWriter writer{documents, index, out, {}, linesAreUtf8(documents)};
  writer.page();
  return out.finish();
}

// For a caller that has no name index at hand; one that already built it can pass it to the other
// overload and spare the work.
int writeHtmlPage(const ProgramDocuments& documents) {
  NameIndex index = makeNameIndex(documents);
  return writeHtmlPage(documents, index);
}

}  // namespace writers
