// The one call the run makes after a program's reports: the documents asked for with --html,
// --json and --tags, made from one index of the program's names. The run keeps the IndexEntry
// of each page for INDEX.HTML, which it writes with writeIndexPage at its end when it made the
// pages of several programs.
#pragma once

#include <string>
#include <vector>

#include "writers/index_page.h"
#include "writers/program_documents.h"
#include "writers/tags_file.h"

namespace writers {

struct WriterChoice {
  bool html = false;  // NAME.HTML (and an IndexEntry for INDEX.HTML)
  bool json = false;  // NAME.JSON
  bool tags = false;  // the tags file's lines of the program
};

// A document that could not be written.
struct WriteFailure {
  std::string fileName;  // as the run names it in its message ("GUESS.HTML", "tags")
  int errorNumber;       // the program's error number; output::dosErrorText gives its text
};

// Writes the chosen documents of one program; every one is tried, whatever happened to the
// others. With html and `index` given, the page's entry is added to it once the page is
// written. With tags and `tagsLater` given, the program's tag lines are added to it for the run
// to write later (updateTagsFile) instead of updating the file now. The failures, in the order
// html, json, tags (none when all were written).
std::vector<WriteFailure> writeProgramDocuments(const ProgramDocuments& documents,
                                                const WriterChoice& choice,
                                                std::vector<IndexEntry>* index,
                                                std::vector<ProgramTags>* tagsLater = nullptr);

}  // namespace writers
