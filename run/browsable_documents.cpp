/*
 * Gathers the lines of one program into a shared record, hands that record to the writers, and
 * finishes what spans several programs. The lines are cleared first, filled during the source pass
 * and read by writeBrowsableDocuments, which needs the cross-reference reports made before it.
 * Index entries and gathered tags outlive a program: they pile up in browsable until the closing
 * calls write them out and empty them.
 */
#include "run/browsable_documents.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "console/screen.h"
#include "output/dos_errors.h"
#include "run/program_loop.h"
#include "state/settings.h"
#include "writers/program_writers.h"
#include "xref/cross_reference.h"

namespace run {

BrowsableDocumentsState browsable;

namespace {

// A file (the program, or its page) as seen from the documents' directory: a path relative to
// it when one can be made, else the file's absolute path.
std::string pathFromDirectory(const std::string& file, const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path from = fs::absolute(directory.empty() ? "." : directory, error);
  const fs::path to = fs::absolute(file, error);
  if (error) return file;
  // Works on the text of the paths alone, so neither file has to exist: /w/src/A.BAS seen from
  // /w/docs gives ../src/A.BAS. The result is empty when the two have no common root.
  const fs::path relative = to.lexically_normal().lexically_relative(from.lexically_normal());
  return relative.empty() ? to.lexically_normal().string() : relative.string();
}

}  // namespace

void reportDocumentFailure(int errorNumber, const std::string& fileName) {
  console::showMessageWithDetail(output::dosErrorText(errorNumber), fileName);
}

void startProgramLines() {
  writers::ProgramDocuments& d = browsable.documents;
  d.lines.clear();
  d.text.clear();
  d.names.clear();
}

void reserveProgramLines(std::size_t bytes) {
  writers::ProgramDocuments& d = browsable.documents;
  // Estimates only; a wrong one costs a reallocation. 16000 bytes of source give room for 18000
  // characters of copies, 1000 lines and 4000 names.
  d.text.reserve(bytes + bytes / 8);
  d.lines.reserve(bytes / 16);
  d.names.reserve(bytes / 4);
}

void keepProgramLine(std::string_view copy, writers::LineKind kind, std::uint32_t page,
                     bool selected) {
  writers::ProgramDocuments& d = browsable.documents;
  d.text.append(copy);
  // Both positions are ends, taken after the append: copies of 5 and 3 characters give 5 and 8,
  // and a line starts where the one before it ended. A name added after this call would count for
  // the next line.
  d.lines.push_back(writers::ProgramLine{d.text.size(), static_cast<std::uint32_t>(d.names.size()),
                                         page, kind, selected});
}

void writeBrowsableDocuments() {
  const state::Settings& s = state::settings;
  const xref::ReportState& reports = xref::report;
  if (!s.writesBrowsableDocuments() || (!reports.userLabelsMade && !reports.reservedWordsMade))
    return;
  writers::ProgramDocuments& d = browsable.documents;
  const std::string& path = loop.ProgramName;
  d.programName = std::string(fileNamePart(path));
  d.outputDirectory = loop.DocumentDirectory.empty() ? directoryOf(path) : loop.DocumentDirectory;
  d.sourcePath =
      loop.DocumentDirectory.empty() ? std::string() : pathFromDirectory(path, d.outputDirectory);
  d.dateStamp = s.DateTimeStamp;
  d.extended = s.Extended;
  // Pointers into xref::report, not copies; null tells the writers that the report was not made.
  d.userLabels = reports.userLabelsMade ? &reports.userLabels : nullptr;
  d.reservedWords = reports.reservedWordsMade ? &reports.reservedWords : nullptr;
  d.maxRefs = s.MaxRefs;
  // Marks where this program's entries begin, so that the loop below leaves alone the page names
  // already turned into paths for earlier programs.
  const std::size_t pagesBefore = browsable.index.size();
  const std::vector<writers::WriteFailure> failures = writers::writeProgramDocuments(
      d, writers::WriterChoice{s.WriteHtml, s.WriteJson, s.WriteTags}, &browsable.index,
      browsable.gatherTags ? &browsable.tags : nullptr);
  // INDEX.HTML stands in the directory of the run's documents: a page next to its program in
  // another directory is linked by its path from there, a relative one even for a program
  // named by its absolute path (the pages then work from a web server or a zip too).
  if (loop.DocumentDirectory.empty())
    for (std::size_t k = pagesBefore; k < browsable.index.size(); ++k)
      browsable.index[k].pageName =
          pathFromDirectory(d.outputDirectory + browsable.index[k].pageName, "");
  for (const writers::WriteFailure& failure : failures)
    reportDocumentFailure(failure.errorNumber, failure.fileName);
}

int writeIndexOfPages() {
  const state::Settings& s = state::settings;
  const bool several = s.WriteHtml && browsable.index.size() >= 2;
  const int error =
      several ? writers::writeIndexPage(loop.DocumentDirectory, s.DateTimeStamp, browsable.index)
              : 0;
  // Emptied even after a failure, so a later call starts afresh.
  browsable.index.clear();
  return error;
}

int writeGatheredTags(std::string& failed) {
  std::vector<std::string> paths;
  for (const writers::ProgramTags& t : browsable.tags)
    if (std::find(paths.begin(), paths.end(), t.path) == paths.end()) paths.push_back(t.path);
  int error = 0;
  for (const std::string& path : paths) {
    std::vector<const writers::ProgramTags*> programs;
    for (const writers::ProgramTags& t : browsable.tags)
      if (t.path == path) programs.push_back(&t);
    const int number = writers::updateTagsFile(path, programs);
    // A failure does not stop the remaining files; only the first is returned, and `failed` stays
    // untouched when there is none.
    if (number != 0 && error == 0) {
      error = number;
      failed = path;
    }
  }
  browsable.tags.clear();
  return error;
}

}  // namespace run
