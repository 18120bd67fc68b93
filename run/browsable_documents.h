// The documents of --html, --json and --tags: the source pass hands over each line of the
// program as the listing took it, processProgram has them written once the program's reports
// are made, and the run writes INDEX.HTML at its end when it made the pages of several programs
// (and, in batch mode, the tags files with the lines of all its programs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writers/index_page.h"
#include "writers/program_documents.h"
#include "writers/tags_file.h"

namespace run {

struct BrowsableDocumentsState {
  writers::ProgramDocuments documents;     // of the program being made
  std::vector<writers::IndexEntry> index;  // one entry per page written in this run
  bool gatherTags = false;                 // batch mode: the tags files are written at the end
  std::vector<writers::ProgramTags> tags;  // the tag lines gathered, one entry per program
};

extern BrowsableDocumentsState browsable;

// A new program: no lines yet.
void startProgramLines();

// Room for the lines and names of a program of `bytes`, taken at once: growing into it would
// copy them and take fresh pages each time.
void reserveProgramLines(std::size_t bytes);

// A name of the line being read, at[0, length) of the line's listing copy; the names of a line
// come before the line itself. One that LineName cannot hold is left out.
inline void keepLineName(std::uint32_t spelling, std::size_t at, std::size_t length,
                         bool definition) {
  if (at > writers::LineName::FarthestAt || length > writers::LineName::LongestLength) return;
  browsable.documents.names.push_back(writers::LineName{
      spelling, static_cast<std::uint16_t>(at), static_cast<std::uint8_t>(length), definition});
}

// The next line of the program: its listing copy, how the pass took it, the NAME.LST page it
// was printed on (0 when it was not listed) and whether a selective stretch holds it.
void keepProgramLine(std::string_view copy, writers::LineKind kind, std::uint32_t page,
                     bool selected);

// Writes the documents of the program just made (ProgramName, with the reports of the run's
// cross-reference); each one that cannot be written is reported as a DOS error naming the file.
void writeBrowsableDocuments();

// INDEX.HTML in the documents' directory, when the run wrote the pages of two programs or more:
// 0, or the error number when it could not be written.
int writeIndexOfPages();

// The tags files of the lines gathered (gatherTags), each read and written once; the lines
// are then dropped. 0, or the error number of the first file that could not be written, whose
// path is put in `failed`.
int writeGatheredTags(std::string& failed);

// The message of a document that could not be written, naming it.
void reportDocumentFailure(int errorNumber, const std::string& fileName);

}  // namespace run
