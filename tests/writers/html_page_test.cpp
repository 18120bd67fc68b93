// NAME.HTML of small programs made by the real program: for each case the facts the page must
// show, read from the parsed page (where a name links, what an entry lists, what is no link, the
// marks, the bodies, the totals), worked out by hand from the program and the rules of the
// reports. Every page written also passes the link check (the fixture's teardown).
#include "writers/html_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/dos_errors.h"
#include "tests/writers/page_reading.h"
#include "writers/text_out.h"
#include "xref/cross_reference.h"

namespace writers_test {
namespace {

// What a page must show. A target "entry:SECTION:NAME" stands for the id of NAME's entry in
// the section with that id.
struct Fact {
  enum Kind {
    LinksTo,    // the nth link named `name` on `line` goes to `target`
    NotALink,   // `name` stands on `line` outside every link
    LinkCount,  // `line` holds `count` links named `name`
    CaseMark,   // the link named `name` on `line` is marked as differing in letter case
    Entry,      // the entry of `name` in `section` lists `definitions` and `uses`
    EntryNote,  // the entry of `name` in `section` holds the text `target`
    Totals,     // the totals line of `section` begins with `target`
    NoSection,  // no section with id `section`, and no navigation link to it
    Body,       // #P<line> runs from `line` to `count`, called from `uses`, declared `definitions`
    BodyHead,   // the head of #P<line> reads `target` and its links go to `names`
    Single,     // the 1 Ref Only list: `uses` (lines) with `names`, `count` labels before the rule
    Selected,   // exactly the lines `uses` are marked as in a selective-listing stretch
    PageMark,   // a NAME.LST page mark `count` stands just before line `line`; `target` "pb"
                // when it also starts a printed page
  };
  Kind kind = LinksTo;
  int line = 0;
  std::string name;
  std::string target;
  std::string section;
  int count = 0;
  std::vector<int> definitions;
  std::vector<int> uses;
  std::vector<std::string> names;
};

Fact linksTo(int line, std::string name, std::string target, int nth = 0) {
  Fact f;
  f.kind = Fact::LinksTo;
  f.line = line;
  f.name = std::move(name);
  f.target = std::move(target);
  f.count = nth;
  return f;
}
Fact notALink(int line, std::string name) {
  Fact f;
  f.kind = Fact::NotALink;
  f.line = line;
  f.name = std::move(name);
  return f;
}
Fact linkCount(int line, std::string name, int count) {
  Fact f;
  f.kind = Fact::LinkCount;
  f.line = line;
  f.name = std::move(name);
  f.count = count;
  return f;
}
Fact caseMark(int line, std::string name) {
  Fact f;
  f.kind = Fact::CaseMark;
  f.line = line;
  f.name = std::move(name);
  return f;
}
Fact entry(std::string section, std::string name, std::vector<int> definitions,
           std::vector<int> uses) {
  Fact f;
  f.kind = Fact::Entry;
  f.section = std::move(section);
  f.name = std::move(name);
  f.definitions = std::move(definitions);
  f.uses = std::move(uses);
  return f;
}
Fact entryNote(std::string section, std::string name, std::string text) {
  Fact f;
  f.kind = Fact::EntryNote;
  f.section = std::move(section);
  f.name = std::move(name);
  f.target = std::move(text);
  return f;
}
Fact totals(std::string section, std::string text) {
  Fact f;
  f.kind = Fact::Totals;
  f.section = std::move(section);
  f.target = std::move(text);
  return f;
}
Fact noSection(std::string section) {
  Fact f;
  f.kind = Fact::NoSection;
  f.section = std::move(section);
  return f;
}
Fact body(int first, int last, std::vector<int> calls, std::vector<int> declared) {
  Fact f;
  f.kind = Fact::Body;
  f.line = first;
  f.count = last;
  f.uses = std::move(calls);
  f.definitions = std::move(declared);
  return f;
}
Fact bodyHead(int first, std::string text, std::vector<std::string> links) {
  Fact f;
  f.kind = Fact::BodyHead;
  f.line = first;
  f.target = std::move(text);
  f.names = std::move(links);
  return f;
}
Fact single(std::vector<int> lines, std::vector<std::string> names, int labels) {
  Fact f;
  f.kind = Fact::Single;
  f.uses = std::move(lines);
  f.names = std::move(names);
  f.count = labels;
  return f;
}
Fact selected(std::vector<int> lines) {
  Fact f;
  f.kind = Fact::Selected;
  f.uses = std::move(lines);
  return f;
}
Fact pageMark(int line, int page, bool printBreak) {
  Fact f;
  f.kind = Fact::PageMark;
  f.line = line;
  f.count = page;
  f.target = printBreak ? "pb" : "";
  return f;
}

struct PageCase {
  std::string name;
  std::vector<std::string> lines;
  std::string answers;
  std::vector<Fact> facts;
};

const std::vector<PageCase>& pageCases() {
  static const std::vector<PageCase> cases = {
      {"LabelAndItsUses",
       {"Start:", "  PRINT \"GOTO Start\"", "  GOTO Start", "  GOSUB Start", "  RETURN"},
       "YNYYF",
       {linksTo(1, "Start", "entry:labels:Start"), linksTo(3, "Start", "#L1"),
        linksTo(4, "Start", "#L1"), notALink(2, "Start"), linksTo(3, "GOTO", "entry:reserved:GOTO"),
        entry("labels", "Start", {1}, {3, 4}), totals("labels", "1 Line Labels, 3 References, "),
        noSection("variables"), single({}, {}, 0),
        totals("reserved", "4 Res Words, 4 References, ")}},
      {"DimSharedAndConst",
       {"DIM SHARED Grid(10) AS INTEGER, Count", "CONST Limit = 5", "Count = Limit + Grid(1)"},
       "YNYNF",
       {linksTo(3, "Count", "entry:variables:Count"), linksTo(3, "Grid", "entry:variables:Grid"),
        linksTo(1, "Grid", "entry:variables:Grid"), notALink(1, "SHARED"),
        entry("variables", "Count", {}, {1, 3}), entry("variables", "Grid", {}, {1, 3}),
        entry("variables", "Limit", {}, {2, 3}), totals("labels", "0 Line Labels, 0 References, "),
        totals("variables", "3 Variables, 6 References, "), noSection("reserved")}},
      {"MixedLetterCase",
       {"Ask:", "  GOTO ask", "  GOTO Ask", "  tries = 1", "  PRINT TRIES"},
       "YNYNF",
       {caseMark(2, "ask"), linksTo(2, "ask", "entry:variables:ask"), linksTo(3, "Ask", "#L1"),
        linksTo(5, "TRIES", "entry:variables:tries"), entry("labels", "Ask", {1}, {3}),
        entry("variables", "ask", {}, {2}), entry("variables", "tries", {}, {4, 5}),
        entryNote("variables", "ask", "not the label Ask: letter case differs"),
        entryNote("variables", "tries", "also TRIES"), single({2}, {"ask"}, 0)}},
      {"NamesInStringsAndComments",
       {"X = 1", "PRINT \"X and Y\"", "REM X here", "' X too", "PRINT X ' X comment",
        "PRINT X: REM X again"},
       "YNYNF",
       {notALink(2, "X"), notALink(3, "X"), notALink(4, "X"), linkCount(5, "X", 1),
        linkCount(6, "X", 1), linksTo(5, "X", "entry:variables:X"),
        entry("variables", "X", {}, {1, 5, 6})}},
      {"EmptyProgram",
       {},
       "YNYYF",
       {totals("labels", "0 Line Labels, 0 References, "), noSection("variables"),
        single({}, {}, 0), totals("reserved", "0 Res Words, 0 References, ")}},
      {"NameUsedOnce",
       {"PRINT Lonely", "Here:"},
       "YNYNF",
       {single({2, 1}, {"Here", "Lonely"}, 1), entry("variables", "Lonely", {}, {1}),
        entry("labels", "Here", {2}, {})}},
      {"SubWithItsCalls",
       {"DECLARE SUB Show (T$)", "CALL Show(\"a\")", "Show \"b\"", "SUB Show (T$)", "  PRINT T$",
        "END SUB", "PRINT \"after\""},
       "YNYNF",
       {linksTo(1, "Show", "#P4"), linksTo(2, "Show", "#P4"), linksTo(3, "Show", "#P4"),
        linksTo(4, "Show", "entry:labels:Show"), body(4, 6, {2, 3}, {1}),
        entry("labels", "Show", {4}, {1, 2, 3}), entry("variables", "T$", {}, {4, 5}),
        entryNote("labels", "Show", "SUB")}},
      // A SUB defined twice lists its uses once, at its first body (where every use leads);
      // the second body's head points there. Listed at every body, many copies of one
      // procedure made a page of their square.
      {"SubDefinedTwice",
       {"DECLARE SUB Show ()", "CALL Show", "SUB Show", "  PRINT 1", "END SUB", "SUB Show",
        "  CALL Show", "END SUB"},
       "YNYNF",
       {linksTo(2, "Show", "#P3"), linksTo(7, "Show", "#P3"), body(3, 5, {2, 7}, {1}),
        body(6, 8, {}, {}),
        bodyHead(6,
                 "SUB Show, lines 6\xe2\x80\x93"
                 "8; defined before at line 3, where its uses are listed",
                 {"entry:labels:Show", "#P3"}),
        entry("labels", "Show", {3, 6}, {1, 2, 7})}},
      // Without the user-label report only the reserved words are names.
      {"OnlyReservedWords",
       {"X = 1", "PRINT X"},
       "YNNYF",
       {linksTo(2, "PRINT", "entry:reserved:PRINT"), notALink(2, "X"), noSection("labels"),
        noSection("variables"), noSection("single"), noSection("procedures"),
        entry("reserved", "PRINT", {}, {2}), totals("reserved", "1 Res Words, 1 References, ")}},
      {"SelectiveStretchAndPages",
       {"PRINT 1", "'>", "PRINT 2", "''", "PRINT 3", "'<", "PRINT 4"},
       "NYYNF",
       {selected({2, 3, 4, 5}), pageMark(2, 1, false), pageMark(4, 2, true)}},
  };
  return cases;
}

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

// The target a fact names, as the href the page must hold.
std::string expectedHref(const Element& page, const std::string& target) {
  if (target.rfind("entry:", 0) != 0) return target;
  const std::size_t colon = target.find(':', 6);
  const Element* e = entryOf(page, target.substr(6, colon - 6), target.substr(colon + 1));
  return e ? "#" + e->attribute("id") : "(no entry for " + target + ")";
}

std::vector<LinePiece> linksNamed(const Element& page, int line, const std::string& name) {
  std::vector<LinePiece> found;
  for (const LinePiece& p : linePieces(page, line))
    if (!p.href.empty() && p.text == name) found.push_back(p);
  return found;
}

// The sum of the text outside links on a line.
std::string plainText(const Element& page, int line) {
  std::string text;
  for (const LinePiece& p : linePieces(page, line))
    if (p.href.empty()) text += p.text;
  return text;
}

void checkFact(const Element& page, const Fact& f) {
  switch (f.kind) {
    case Fact::LinksTo: {
      const std::vector<LinePiece> links = linksNamed(page, f.line, f.name);
      ASSERT_GT(links.size(), static_cast<std::size_t>(f.count))
          << "line " << f.line << " has no link " << f.name;
      EXPECT_EQ(links[static_cast<std::size_t>(f.count)].href, expectedHref(page, f.target))
          << "line " << f.line << ", " << f.name;
      break;
    }
    case Fact::NotALink:
      EXPECT_TRUE(linksNamed(page, f.line, f.name).empty()) << "line " << f.line << ", " << f.name;
      EXPECT_NE(plainText(page, f.line).find(f.name), std::string::npos)
          << "line " << f.line << " does not show " << f.name;
      break;
    case Fact::LinkCount:
      EXPECT_EQ(linksNamed(page, f.line, f.name).size(), static_cast<std::size_t>(f.count))
          << "line " << f.line << ", " << f.name;
      break;
    case Fact::CaseMark: {
      const std::vector<LinePiece> links = linksNamed(page, f.line, f.name);
      ASSERT_FALSE(links.empty()) << "line " << f.line << ", " << f.name;
      EXPECT_NE((" " + links[0].classes + " ").find(" lc "), std::string::npos)
          << "line " << f.line << ", " << f.name << " is not marked";
      break;
    }
    case Fact::Entry: {
      const Element* e = entryOf(page, f.section, f.name);
      ASSERT_NE(e, nullptr) << "no entry " << f.name << " in " << f.section;
      const EntryLines lines = entryLines(*e);
      EXPECT_EQ(lines.definitions, f.definitions) << f.name;
      EXPECT_EQ(lines.uses, f.uses) << f.name;
      break;
    }
    case Fact::EntryNote: {
      const Element* e = entryOf(page, f.section, f.name);
      ASSERT_NE(e, nullptr) << "no entry " << f.name << " in " << f.section;
      EXPECT_NE(e->allText().find(f.target), std::string::npos) << e->allText();
      break;
    }
    case Fact::Totals: {
      const Element* s = page.byId(f.section);
      ASSERT_NE(s, nullptr) << "no section " << f.section;
      std::string text;
      for (const Element* p : s->find("p"))
        if (p->hasClass("t")) text = p->allText();
      EXPECT_EQ(text.substr(0, f.target.size()), f.target) << f.section;
      break;
    }
    case Fact::NoSection:
      EXPECT_EQ(page.byId(f.section), nullptr) << f.section;
      for (const Element* a : page.find("a")) EXPECT_NE(a->attribute("href"), "#" + f.section);
      break;
    case Fact::Body: {
      const Element* b = page.byId("P" + std::to_string(f.line));
      ASSERT_NE(b, nullptr) << "no body P" << f.line;
      std::vector<int> lines;
      for (const Element* a : b->find("a")) {
        const std::string id = a->attribute("id");
        if (id.rfind("L", 0) == 0) lines.push_back(std::stoi(id.substr(1)));
      }
      std::vector<int> expected;
      for (int n = f.line; n <= f.count; ++n) expected.push_back(n);
      EXPECT_EQ(lines, expected) << "the lines of the body";
      // Its head: "called from 2 3; declared 1".
      const std::vector<const Element*> spans = b->find("span");
      ASSERT_FALSE(spans.empty());
      const std::string head = spans[0]->allText();
      std::string calls = "called from";
      for (int n : f.uses) calls += " " + std::to_string(n);
      std::string declared = "declared";
      for (int n : f.definitions) declared += " " + std::to_string(n);
      if (f.uses.empty() && f.definitions.empty()) {
        EXPECT_EQ(head.find("called from"), std::string::npos) << head;
        EXPECT_EQ(head.find("declared"), std::string::npos) << head;
        break;
      }
      EXPECT_NE(head.find(calls), std::string::npos) << head;
      EXPECT_NE(head.find(declared), std::string::npos) << head;
      break;
    }
    case Fact::BodyHead: {
      const Element* b = page.byId("P" + std::to_string(f.line));
      ASSERT_NE(b, nullptr) << "no body P" << f.line;
      const std::vector<const Element*> spans = b->find("span");
      ASSERT_FALSE(spans.empty());
      EXPECT_EQ(spans[0]->allText(), f.target);
      std::vector<std::string> hrefs, expected;
      for (const Element* a : spans[0]->find("a")) hrefs.push_back(a->attribute("href"));
      for (const std::string& target : f.names) expected.push_back(expectedHref(page, target));
      EXPECT_EQ(hrefs, expected);
      break;
    }
    case Fact::Single: {
      const Element* s = page.byId("single");
      ASSERT_NE(s, nullptr);
      std::vector<int> lines;
      std::vector<std::string> names;
      int labels = -1;
      for (const auto& child : s->children) {
        if (child->name == "hr") labels = static_cast<int>(names.size());
        if (child->name != "p") continue;
        const std::vector<const Element*> links = child->find("a");
        ASSERT_EQ(links.size(), 2u);
        lines.push_back(std::stoi(links[0]->allText()));
        EXPECT_EQ(links[0]->attribute("href"), "#L" + links[0]->allText());
        names.push_back(links[1]->allText());
      }
      EXPECT_EQ(lines, f.uses);
      EXPECT_EQ(names, f.names);
      // The rule stands before the first variable, when there is one.
      const int variables = static_cast<int>(names.size()) - f.count;
      EXPECT_EQ(labels, variables > 0 ? f.count : -1);
      break;
    }
    case Fact::Selected: {
      std::vector<int> marked;
      for (const Element* a : page.find("a")) {
        const std::string id = a->attribute("id");
        if (id.rfind("L", 0) == 0 && a->hasClass("s")) marked.push_back(std::stoi(id.substr(1)));
      }
      EXPECT_EQ(marked, f.uses);
      break;
    }
    case Fact::PageMark: {
      const Element* number = page.byId("L" + std::to_string(f.line));
      ASSERT_NE(number, nullptr);
      const Element& parent = *number->parent;
      std::size_t k = 0;
      while (parent.children[k].get() != number) ++k;
      ASSERT_GT(k, 0u);
      const Element& mark = *parent.children[k - 1];
      EXPECT_TRUE(mark.hasClass("pg")) << "no page mark before line " << f.line;
      EXPECT_EQ(mark.allText(), std::to_string(f.count));
      EXPECT_EQ(mark.hasClass("pb"), f.target == "pb");
      break;
    }
  }
}

class HtmlPageTest : public WritersTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(HtmlPageTest, ShowsTheFactsOfTheProgram) {
  const PageCase& c = GetParam();
  const auto run = runProgram("T.BAS", c.lines, c.answers);
  ASSERT_EQ(writeHtmlPage(run->documents), 0);
  const auto page = readPage("T.HTML");
  for (const Fact& f : c.facts) {
    SCOPED_TRACE("fact " + std::to_string(&f - c.facts.data()));
    checkFact(*page, f);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlPageTest, ::testing::ValuesIn(pageCases()),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                           return info.param.name;
                         });

// Numeric labels come from --extended: 100 defined on line 1, used by GOSUB on line 2; the 100
// of line 3 is a number.
TEST_F(WritersTest, NumericLabelLinksAndStandsUnderLabels) {
  const auto run =
      runProgram("N.BAS", {"100 PRINT \"A\"", "GOSUB 100", "X = 100", "RETURN"}, "YNYNF", true);
  ASSERT_EQ(writers::writeHtmlPage(run->documents), 0);
  const auto page = readPage("N.HTML");
  checkFact(*page, linksTo(1, "100", "entry:labels:100"));
  checkFact(*page, linksTo(2, "100", "#L1"));
  checkFact(*page, notALink(3, "100"));
  checkFact(*page, linksTo(3, "X", "entry:variables:X"));
  checkFact(*page, entry("labels", "100", {1}, {2}));
  checkFact(*page, entryNote("labels", "100", "numeric label"));
  checkFact(*page, totals("labels", "1 Line Labels, 2 References"));
  // The jump row of the labels has 0-9, leading to the numeric label.
  const Element* labels = page->byId("labels");
  ASSERT_NE(labels, nullptr);
  bool digits = false;
  for (const Element* a : labels->find("a"))
    digits =
        digits || (a->allText() == std::string("0\xe2\x80\x93") + "9" &&
                   a->attribute("href") == "#" + entryOf(*page, "labels", "100")->attribute("id"));
  EXPECT_TRUE(digits);
}

// Text from the program is escaped, and code page 437 comes out as UTF-8: "<a&b>" in a string,
// a name with "&" (a LONG suffix), 0x81 (u umlaut) and 0xB0 (light shade) in a comment.
TEST_F(WritersTest, ProgramTextIsEscapedAndCodePage437BecomesUtf8) {
  const auto run = runProgram(
      "T.BAS", {"Total& = 1", "PRINT \"<a&b>\"; Total&  ' gr\x81n \xb0", "' \"quoted\" & <b>"},
      "YNYNF");
  ASSERT_EQ(writers::writeHtmlPage(run->documents), 0);
  const std::string text = testing_support::readFile("T.HTML");
  EXPECT_TRUE(writers::isValidUtf8(text));
  EXPECT_NE(text.find("&quot;&lt;a&amp;b&gt;&quot;"), std::string::npos);
  EXPECT_NE(text.find("gr\xc3\xbcn \xe2\x96\x91"), std::string::npos);
  EXPECT_NE(text.find(">Total&amp;</a>"), std::string::npos);
  EXPECT_EQ(text.find("<b>\""), std::string::npos);
  const auto page = readPage("T.HTML");
  checkFact(*page, entry("variables", "Total&", {}, {1, 2}));
  checkFact(*page, linksTo(2, "Total&", "entry:variables:Total&"));
  const std::vector<LinePiece> comment = linePieces(*page, 3);
  ASSERT_EQ(comment.size(), 1u);
  EXPECT_TRUE(comment[0].comment);
  EXPECT_EQ(comment[0].text, "' \"quoted\" & <b>");
}

// A program whose every line is well-formed UTF-8 (saved by an editor of today) is shown as
// UTF-8; one line that is not makes the whole program code page 437.
TEST_F(WritersTest, AProgramInUtf8IsShownAsUtf8) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string shown;  // in the page
  };
  const std::vector<Case> cases = {
      {"UTF-8",
       {"' Gro\xc3\x9f \xe2\x80\x94 5 \xe2\x82\xac", "PRINT 1"},
       "&#39; Gro\xc3\x9f \xe2\x80\x94 5 \xe2\x82\xac</span>"},
      {"one line of code page 437",
       {"' Gro\xc3\x9f", "' gr\x81n"},
       "&#39; Gro\xe2\x94\x9c\xc6\x92</span>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = runProgram("T.BAS", c.lines, "YNYNF");
    ASSERT_EQ(writers::writeHtmlPage(run->documents), 0);
    const std::string text = testing_support::readFile("T.HTML");
    EXPECT_TRUE(writers::isValidUtf8(text));
    EXPECT_NE(text.find(c.shown), std::string::npos);
  }
}

// The same program and stamp give the same bytes.
TEST_F(WritersTest, SameInputGivesTheSamePage) {
  const std::vector<std::string> lines = {"Start:", "X = 1", "GOTO Start"};
  const auto first = runProgram("T.BAS", lines, "YNYYF");
  ASSERT_EQ(writers::writeHtmlPage(first->documents), 0);
  const std::string before = testing_support::readFile("T.HTML");
  const auto second = runProgram("T.BAS", lines, "YNYYF");
  ASSERT_EQ(writers::writeHtmlPage(second->documents), 0);
  EXPECT_EQ(testing_support::readFile("T.HTML"), before);
  EXPECT_NE(before.find(FixedStamp), std::string::npos);
}

// A page that cannot be made is reported with the program's error number, and nothing else is
// touched: here the directory to write into does not exist.
TEST_F(WritersTest, PageThatCannotBeWrittenGivesTheErrorNumber) {
  const auto run = runProgram("T.BAS", {"X = 1"}, "YNYNF");
  run->documents.outputDirectory = "missing";
  const int error = writers::writeHtmlPage(run->documents);
  EXPECT_EQ(error, 76);  // path not found
  EXPECT_EQ(output::dosErrorText(error), "    DOS Error #  76  Path not found");
}

}  // namespace
}  // namespace writers_test
