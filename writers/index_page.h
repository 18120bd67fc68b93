// INDEX.HTML: with several programs in one run, a page linking each program's NAME.HTML and a
// combined index of the line labels, SUBs and FUNCTIONs of all of them, each linked to its
// line or body on its program's page. The run keeps an IndexEntry per program (made when the
// program's page is written) and writes the index once at its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writers/name_index.h"
#include "writers/program_documents.h"

namespace writers {

// What the index needs of one program once its page is written.
struct IndexEntry {
  std::string programName;  // GUESS.BAS
  std::string pageName;     // GUESS.HTML, beside INDEX.HTML
  std::uint32_t lines = 0;
  struct Name {
    std::string name;  // as the report prints it
    NameKind kind;
    std::uint32_t line;  // its definition
    std::string anchor;  // on the program's page: "L14", or "P29" for a procedure's body
  };
  std::vector<Name> names;  // in the order of the program's label section
};

IndexEntry makeIndexEntry(const ProgramDocuments& documents);
IndexEntry makeIndexEntry(const ProgramDocuments& documents, const NameIndex& index);

// Writes INDEX.HTML into outputDirectory (empty: the current directory). Returns 0, or the error
// number of the file that could not be written; when one of the programs is INDEX.BAS, whose page
// is INDEX.HTML, nothing is written and the error is that of a file that exists.
int writeIndexPage(const std::string& outputDirectory, const std::string& dateStamp,
                   const std::vector<IndexEntry>& programs);

// A relative path as a URL: bytes outside the unreserved characters percent-encoded, "/" kept
// as the separator of its directories.
std::string relativeUrl(const std::string& fileName);

}  // namespace writers
