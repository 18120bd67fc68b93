// Test support for the writers: runs a program through the real program (interactive, with a
// scripted terminal and preset answers) in the current directory and keeps what the writers are
// handed: the cross-reference values of both reports, the program's lines and names as the run
// kept them, and the documents of the run; and, worked out apart from the run, the lines of a
// program and the NAME.LST page of each (read back from the listing). Also a small HTML reader and
// the link check every page of the tests passes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "scanner/references.h"
#include "writers/program_documents.h"
#include "xref/cross_reference.h"

namespace writers_test {

// The clock of every run here, and the stamp it gives.
inline const platform::LocalTime FixedTime{2026, 3, 7, 9, 5};
inline const char* const FixedStamp = "03-07-2026 @ 09:05";

// One program as a run made it.
struct RunDocuments {
  writers::ProgramDocuments documents;
  scanner::NameTable names;  // the program's spellings, which both reports index
  xref::CrossReference user;
  xref::CrossReference reserved;
  bool userMade = false;
  bool reservedMade = false;
  std::string lst, xrf, rwd;  // the documents of the run ("" when not made)
};

// Writes `name` with the lines (CR LF ends) and processes it with the answers (O=...), with
// --extended when asked, then fills the documents as the run hands them to the writers: the
// lines and their names as the pass kept them, both reports.
std::unique_ptr<RunDocuments> runProgram(const std::string& name,
                                         const std::vector<std::string>& lines,
                                         const std::string& answers = "YNYYF",
                                         bool extended = false);

// The same for a program file already in the current directory (its bare name); nullptr when
// the directory holds no such program.
std::unique_ptr<RunDocuments> runExistingProgram(const std::string& name,
                                                 const std::string& answers = "YNYYF",
                                                 bool extended = false);

// The lines of a program file as the listing holds them, worked out apart from the pass.
struct ListedLine {
  std::string text;  // the listing copy
  writers::LineKind kind = writers::LineKind::Code;
};
std::vector<ListedLine> programLines(const std::string& name);

// Per program line, the NAME.LST page it was printed on (0 when not listed), read back from
// the listing's page headers and line numbers.
std::vector<std::uint32_t> listingPages(const std::string& lst, std::size_t lineCount);

// ---- Reading HTML ----

struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<std::unique_ptr<Element>> children;  // elements, and text as name "#text"
  std::string text;                                // of a "#text" node, entities decoded
  Element* parent = nullptr;

  std::string attribute(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? "" : it->second;
  }
  bool hasClass(const std::string& c) const;
  std::string allText() const;  // the text of the element and everything in it
  // Every element below this one (depth first, in document order) named `tag` ("" for all).
  std::vector<const Element*> find(const std::string& tag) const;
  const Element* byId(const std::string& id) const;
};

// Parses a page; a fault of form (an end tag that closes nothing, an unquoted attribute
// holding a quote) is added to `faults`.
std::unique_ptr<Element> parseHtml(const std::string& page, std::vector<std::string>& faults);

// The link check of a directory: every href="#x" of a page has its id on that page, every
// relative link names a file that exists (and its fragment an id there), ids are unique and no
// page holds a <script>. The faults found, one per line ("" when none).
std::string checkLinks(const std::string& directory);

}  // namespace writers_test
