// INDEX.HTML of a run of several programs: a row per program linking its page, and the labels,
// SUBs and FUNCTIONs of all of them in one list by name, each linked to its line or body on its
// program's page; the link check (in the fixture) follows every link into the pages.
#include "writers/index_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/writers/page_reading.h"
#include "writers/html_page.h"

namespace writers_test {
namespace {

TEST_F(WritersTest, IndexLinksEveryPageAndEveryDefinition) {
  testing_support::writeFile(
      "GUESS.BAS",
      testing_support::readFile(std::string(QUERNAX_SOURCE_DIR) + "/examples/GUESS.BAS"));
  std::vector<writers::IndexEntry> entries;
  const auto guess = runExistingProgram("GUESS.BAS", "YNYNF");
  ASSERT_EQ(writers::writeHtmlPage(guess->documents), 0);
  entries.push_back(writers::makeIndexEntry(guess->documents));
  // A name that must be written as a URL: a blank and an ampersand.
  const auto other = runProgram("b & c.bas", {"SUB Alpha", "END SUB", "ask:", "GOTO ask"}, "YNYNF");
  ASSERT_EQ(writers::writeHtmlPage(other->documents), 0);
  entries.push_back(writers::makeIndexEntry(other->documents));
  ASSERT_EQ(writers::writeIndexPage("", FixedStamp, entries), 0);

  const auto page = readPage("INDEX.HTML");
  std::vector<std::string> programs, names;
  for (const Element* a : page->find("a")) {
    const std::string href = a->attribute("href");
    if (href.find('#') == std::string::npos)
      programs.push_back(href);
    else
      names.push_back(a->allText() + " " + href);
  }
  EXPECT_EQ(programs, (std::vector<std::string>{"GUESS.HTML", "b%20%26%20c.html"}));
  // By name with letter case folded; procedures lead to their bodies.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Alpha b%20%26%20c.html#P1", "Ask GUESS.HTML#L14", "ask b%20%26%20c.html#L3",
                       "Clamp% GUESS.HTML#P35", "Congratulate GUESS.HTML#L25",
                       "NewGame GUESS.HTML#L11", "ShowBanner GUESS.HTML#P29"}));
}

// A program INDEX.BAS has the page INDEX.HTML: the index is not written over it.
TEST_F(WritersTest, IndexIsNotWrittenOverThePageOfIndexBas) {
  const auto index = runProgram("INDEX.BAS", {"Here:", "GOTO Here"}, "YNYNF");
  const auto other = runProgram("T.BAS", {"X = 1"}, "YNYNF");
  ASSERT_EQ(writers::writeHtmlPage(index->documents), 0);
  ASSERT_EQ(writers::writeHtmlPage(other->documents), 0);
  const std::string page = testing_support::readFile("INDEX.HTML");
  const std::vector<writers::IndexEntry> entries = {writers::makeIndexEntry(index->documents),
                                                    writers::makeIndexEntry(other->documents)};
  EXPECT_EQ(writers::writeIndexPage("", FixedStamp, entries), 58);  // file already exists
  EXPECT_EQ(testing_support::readFile("INDEX.HTML"), page);
}

}  // namespace
}  // namespace writers_test
