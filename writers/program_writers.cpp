/*
 * Runs the chosen writers in turn over one NameIndex and turns each nonzero error number they
 * return into a WriteFailure, so a failed document does not stop the next.
 */
#include "writers/program_writers.h"

#include "output/file_ops.h"
#include "platform/dos_files.h"
#include "writers/html_page.h"
#include "writers/json_document.h"
#include "writers/name_index.h"
#include "writers/tags_file.h"

namespace writers {

std::vector<WriteFailure> writeProgramDocuments(const ProgramDocuments& documents,
                                                const WriterChoice& choice,
                                                std::vector<IndexEntry>* index,
                                                std::vector<ProgramTags>* tagsLater) {
  std::vector<WriteFailure> failures;
  if (!choice.html && !choice.json && !choice.tags) return failures;
  // An empty result here means nothing was attempted; the caller gets the same value when all
  // succeeded.
  if (!documents.userLabels && !documents.reservedWords) return failures;
  // Not const, because tagLines calls findDeclarations, which fills in the declarations on first
  // need.
  NameIndex names = makeNameIndex(documents);
  const auto note = [&](int error, const std::string& file) {
    if (error != 0) failures.push_back(WriteFailure{file, error});
  };
  if (choice.html) {
    const int error = writeHtmlPage(documents, names);
    note(error, documentName(documents.programName, "HTML"));
    if (index && error == 0) index->push_back(makeIndexEntry(documents, names));
  }
  if (choice.json)
    note(writeJsonDocument(documents, names), documentName(documents.programName, "JSON"));
  // Without the user-label report tagLines returns nothing, and an update would then drop the
  // program's old lines from the file; skipping keeps them and records no failure.
  if (choice.tags && documents.userLabels) {
    // A program whose name a tags file cannot hold is left out of it, and said so.
    if (!fitsTagsFile(tagsFileField(documents)))
      note(output::dosErrorNumber(platform::DosBadName), "tags");
    else if (tagsLater)
      tagsLater->push_back(programTags(documents, names));
    else
      note(updateTagsFile(documents, names), "tags");
  }
  return failures;
}

}  // namespace writers
