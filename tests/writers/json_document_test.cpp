// NAME.JSON read back and held against the NAME.XRF and NAME.RWD that the same run printed, for
// every sample program and a few made to show a fault: the same sections in the same order,
// the same names with the same lines, the same totals and the same single-reference list; and
// the kinds, spellings and version the format describes.
#include "writers/json_document.h"
#include "writers/html_page.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/writers/json_reading.h"
#include "tests/writers/page_reading.h"
#include "tests/writers/report_reading.h"
#include "writers/program_documents.h"
#include "writers/text_out.h"

namespace writers_test {
namespace {

struct JsonCase {
  std::string name;
  std::string program;  // a sample of examples/, or T.BAS made of `lines`
  std::vector<std::string> lines;
};

void PrintTo(const JsonCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<JsonCase>& jsonCases() {
  static const std::vector<JsonCase> cases = {
      {"Guess", "GUESS.BAS", {}},
      {"Invoice", "INVOICE.BAS", {}},
      {"Shapes", "shapes.bas", {}},
      {"Empty", "T.BAS", {}},
      // "?" in a use matches any character of a label; Go?o joins Goto's group only by that.
      {"WildcardUse", "T.BAS", {"Goto1:", "GOTO Goto?", "GOTO goto1", "x = 1"}},
      // A name longer than 40 characters is kept with its first 40.
      {"LongName",
       "T.BAS",
       {"Averyveryveryveryveryveryveryverylongname1 = 1",
        "PRINT Averyveryveryveryveryveryveryverylongname2"}},
      {"OnlyLabels", "T.BAS", {"A:", "B:", "GOTO A"}},
  };
  return cases;
}

// The lines as the report prints them: from 10000 on, the last four digits.
int printed(long line) {
  return static_cast<int>(line >= 10000 ? line % 10000 : line);
}

// Writes the program's NAME.JSON and holds it against the reports the run printed.
void checkJsonAgainstReports(const RunDocuments& runDocs, const std::string& program) {
  const RunDocuments* run = &runDocs;
  ASSERT_EQ(writers::writeJsonDocument(run->documents), 0);
  const std::string jsonName = writers::documentName(program, "JSON");
  const std::string text = testing_support::readFile(jsonName);
  EXPECT_TRUE(writers::isValidUtf8(text));
  std::string fault;
  const JsonValue json = parseJson(text, fault);
  ASSERT_EQ(fault, "") << text;
  EXPECT_EQ(json["version"].integer(), writers::JsonFormatVersion);
  EXPECT_EQ(json["version"].integer(), 1);
  EXPECT_EQ(json["program"].text, program);
  EXPECT_EQ(json["lines"].integer(), static_cast<long>(run->documents.lines.size()));

  // The user-label report's sections, then the reserved words'.
  const Report xrf = readReport(run->xrf);
  const Report rwd = readReport(run->rwd);
  std::vector<ReportSection> printedSections = xrf.sections;
  for (const ReportSection& s : rwd.sections) printedSections.push_back(s);
  const std::vector<JsonValue>& sections = json["sections"].items;
  ASSERT_EQ(sections.size(), printedSections.size());
  ASSERT_FALSE(printedSections.empty());
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const JsonValue& s = sections[k];
    const ReportSection& p = printedSections[k];
    SCOPED_TRACE(p.title);
    EXPECT_EQ(s["title"].text, p.title);
    EXPECT_EQ(s["report"].text, k < xrf.sections.size() ? "user labels" : "reserved words");
    EXPECT_EQ(s["names"].integer(), p.names);
    EXPECT_EQ(s["references"].integer(), p.references);
    const std::vector<JsonValue>& entries = s["entries"].items;
    ASSERT_EQ(entries.size(), p.entries.size());
    long references = 0;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const JsonValue& entry = entries[e];
      EXPECT_EQ(entry["name"].text, p.entries[e].name);
      std::vector<int> lines;
      for (const char* part : {"definitions", "uses"})
        for (const JsonValue& n : entry[part].items) lines.push_back(printed(n.integer()));
      EXPECT_EQ(lines, p.entries[e].lines) << entry["name"].text;
      references += static_cast<long>(lines.size());
      // The name shown is the first spelling.
      ASSERT_FALSE(entry["spellings"].items.empty());
      EXPECT_EQ(entry["spellings"].items[0].text, entry["name"].text);
      const std::string kind = entry["kind"].text;
      if (k < xrf.sections.size() && p.title == "Line Labels")
        EXPECT_TRUE(kind == "label" || kind == "numeric label" || kind == "procedure") << kind;
      else if (k < xrf.sections.size())
        EXPECT_EQ(kind, "variable");
      else
        EXPECT_EQ(kind, "reserved word");
    }
    EXPECT_EQ(references, p.references);
  }

  // The single-reference list, the labels before the variables.
  const std::vector<JsonValue>& singles = json["singleReferences"].items;
  ASSERT_EQ(singles.size(), xrf.singles.size());
  for (std::size_t k = 0; k < singles.size(); ++k) {
    EXPECT_EQ(singles[k]["name"].text, xrf.singles[k].name);
    EXPECT_EQ(printed(singles[k]["line"].integer()), xrf.singles[k].line);
    EXPECT_EQ(singles[k]["section"].text, xrf.singles[k].afterRule ? "Variables" : "Line Labels");
  }
}

class JsonDocumentTest : public WritersTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(JsonDocumentTest, HoldsWhatTheReportsOfTheSameRunPrint) {
  const JsonCase& c = GetParam();
  std::unique_ptr<RunDocuments> run;
  if (c.program != "T.BAS") {
    testing_support::writeFile(
        c.program,
        testing_support::readFile(std::string(QUERNAX_SOURCE_DIR) + "/examples/" + c.program));
    run = runExistingProgram(c.program, "YNYYF");
  } else {
    run = runProgram("T.BAS", c.lines, "YNYYF");
  }
  checkJsonAgainstReports(*run, c.program);
}

INSTANTIATE_TEST_SUITE_P(Programs, JsonDocumentTest, ::testing::ValuesIn(jsonCases()),
                         [](const ::testing::TestParamInfo<JsonCase>& info) {
                           return info.param.name;
                         });

// The kinds and spellings of GUESS.BAS, worked out from its text: Clamp% is a FUNCTION,
// ShowBanner a SUB, Ask a label, Tries a variable written three ways.
TEST_F(WritersTest, KindsAndSpellingsOfTheNames) {
  testing_support::writeFile(
      "GUESS.BAS",
      testing_support::readFile(std::string(QUERNAX_SOURCE_DIR) + "/examples/GUESS.BAS"));
  const auto run = runExistingProgram("GUESS.BAS", "NNYNF");
  ASSERT_EQ(writers::writeJsonDocument(run->documents), 0);
  std::string fault;
  const JsonValue json = parseJson(testing_support::readFile("GUESS.JSON"), fault);
  ASSERT_EQ(fault, "");
  const auto find = [&](const std::string& name) -> const JsonValue& {
    for (const JsonValue& s : json["sections"].items)
      for (const JsonValue& e : s["entries"].items)
        if (e["name"].text == name) return e;
    static const JsonValue None;
    return None;
  };
  EXPECT_EQ(find("Clamp%")["kind"].text, "procedure");
  EXPECT_EQ(find("Clamp%")["procedure"].text, "FUNCTION");
  EXPECT_EQ(find("ShowBanner")["procedure"].text, "SUB");
  EXPECT_EQ(find("Ask")["kind"].text, "label");
  EXPECT_FALSE(find("Ask").has("procedure"));
  const std::vector<JsonValue>& spellings = find("Tries")["spellings"].items;
  ASSERT_EQ(spellings.size(), 3u);
  EXPECT_EQ(spellings[1].text, "tries");
  EXPECT_EQ(spellings[2].text, "TRIES");
  const std::vector<JsonValue>& procedures = json["procedures"].items;
  ASSERT_EQ(procedures.size(), 2u);
  EXPECT_EQ(procedures[0]["name"].text, "ShowBanner");
  EXPECT_EQ(procedures[0]["firstLine"].integer(), 29);
  EXPECT_EQ(procedures[0]["lastLine"].integer(), 33);
  EXPECT_EQ(procedures[1]["firstLine"].integer(), 35);
  EXPECT_EQ(procedures[1]["lastLine"].integer(), 39);
  // Only the user-label report was made: no reserved-word section.
  for (const JsonValue& s : json["sections"].items) EXPECT_EQ(s["report"].text, "user labels");
}

// Programs made at random (a fixed seed) of labels, uses, names of every length and letter case,
// literals holding names and quotes, comments holding any byte: the page parses without fault
// and passes the link check, every listed line has its anchor, and the JSON holds what the
// reports print.
TEST_F(WritersTest, RandomProgramsGiveDocumentsThatHoldTheReports) {
  std::mt19937 random(19);
  const std::vector<std::string> names = {"a",
                                          "B",
                                          "Total&",
                                          "total&",
                                          "x?",
                                          "Loop1",
                                          "LOOP1",
                                          "Averyveryveryveryveryveryveryverylongname"
                                          "Tail",
                                          "n%",
                                          "s$",
                                          "Q#",
                                          "r!"};
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  for (int program = 0; program < 12; ++program) {
    SCOPED_TRACE("program " + std::to_string(program));
    std::vector<std::string> lines;
    for (int n = 0; n < 40; ++n) {
      switch (random() % 8) {
        case 0:
          lines.push_back(pick(names) + ":");
          break;
        case 1:
          lines.push_back("  GOTO " + pick(names));
          break;
        case 2:
          lines.push_back("  " + pick(names) + " = " + pick(names) + " + 1");
          break;
        case 3:
          lines.push_back("  PRINT \"" + pick(names) + " \"\"; " + pick(names));
          break;
        case 4: {
          std::string comment = "' ";
          for (int k = 0; k < 12; ++k) comment.push_back(static_cast<char>(32 + random() % 224));
          lines.push_back(comment);
          break;
        }
        case 5:
          lines.push_back("SUB " + pick(names) + " (" + pick(names) + ")");
          break;
        case 6:
          lines.push_back("END SUB");
          break;
        default:
          lines.push_back("  CALL " + pick(names) + ": REM " + pick(names));
          break;
      }
    }
    const auto run = runProgram("T.BAS", lines, "YNYYF");
    ASSERT_TRUE(run->userMade);
    ASSERT_EQ(writers::writeHtmlPage(run->documents), 0);
    const auto page = readPage("T.HTML");
    for (int n = 1; n <= 40; ++n) EXPECT_NE(page->byId("L" + std::to_string(n)), nullptr) << n;
    EXPECT_TRUE(writers::isValidUtf8(testing_support::readFile("T.HTML")));
    checkJsonAgainstReports(*run, "T.BAS");
    EXPECT_EQ(checkLinks("."), "");
  }
}

}  // namespace
}  // namespace writers_test
