// NAME.HTML: the listing and the cross-reference of one program as one self-contained page
// (inline style sheet, no script, relative fragment links only). Every line is numbered and is
// its own anchor (#L123); every name in the code links to its label's line, its procedure's body
// (#P123) or its cross-reference entry; the entries, sections and totals are those NAME.XRF and
// NAME.RWD print. Called once per program after its reports are made.
#pragma once

#include <string>

#include "writers/name_index.h"
#include "writers/program_documents.h"
#include "writers/text_out.h"

namespace writers {

// Writes NAME.HTML (the extension in the program's letter case) into the output directory.
// Returns 0, or the error number of the file that could not be written.
int writeHtmlPage(const ProgramDocuments& documents);

// The same with the program's index made already (see writeProgramDocuments).
int writeHtmlPage(const ProgramDocuments& documents, NameIndex& index);

// The anchors of the page, for links from other pages.
std::string lineAnchor(std::uint32_t line);       // "L12"
std::string procedureAnchor(std::uint32_t line);  // "P12": the body whose header is line 12

}  // namespace writers
