// Reading the facts of a written page for the writers' tests: the pieces of one listed line, the
// entry of a name in a section, and the target a link names. A fixture that runs in a fresh
// directory and, when a test ends, puts every page written there through the link check.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/writers/run_documents.h"

namespace writers_test {

// A piece of a listed line: its text, and the link's target and classes when it is a link.
struct LinePiece {
  std::string text;
  std::string href;  // "" when not a link
  std::string classes;
  bool comment = false;
};

// The pieces of line n after its number, up to its end.
std::vector<LinePiece> linePieces(const Element& page, int n);

// The entry (p.e) of `name` in the section with id `section`, or nullptr.
const Element* entryOf(const Element& page, const std::string& section, const std::string& name);

// The lines an entry lists, each as often as it stands there ("16" with "x2" counts twice), and
// which of them are marked as definitions.
struct EntryLines {
  std::vector<int> definitions;
  std::vector<int> uses;
};
EntryLines entryLines(const Element& entry);

class WritersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(checkLinks("."), "") << "the link check of the pages written";
  }
  // Parses a page written in the current directory; a fault of form fails the test.
  std::unique_ptr<Element> readPage(const std::string& name) {
    std::vector<std::string> faults;
    auto page = parseHtml(testing_support::readFile(name), faults);
    for (const std::string& f : faults) ADD_FAILURE() << name << ": " << f;
    return page;
  }
  testing_support::TempDir dir;
};

}  // namespace writers_test
