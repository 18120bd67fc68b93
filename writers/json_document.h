// NAME.JSON: the cross-reference of one program for scripts. For each section of the reports
// (the sections of NAME.XRF and NAME.RWD, with their totals) the names in report order, each
// with its kind, its spellings, its definition lines and its use lines; the single-reference
// list, the procedure bodies and the DIM SHARED / CONST names. The format is described in
// docs/JSON_FORMAT.md; JsonFormatVersion changes with any change a reader could notice.
#pragma once

#include "writers/name_index.h"
#include "writers/program_documents.h"
#include "writers/text_out.h"

namespace writers {

inline constexpr int JsonFormatVersion = 1;

// Writes NAME.JSON into the output directory. Returns 0, or the error number of the file that
// could not be written.
int writeJsonDocument(const ProgramDocuments& documents);

int writeJsonDocument(const ProgramDocuments& documents, NameIndex& index);

}  // namespace writers
