// The tags file an editor jumps to definitions with: one line per line label, numeric label,
// SUB, FUNCTION and DIM SHARED or CONST name, in the format Vim reads (name, file, line number
// as the address, then the kind and line: fields), sorted by byte value. Each program's update
// replaces the lines of that program and keeps every other line of an existing file. Called
// after each program whose user-label report was made, or (batch mode) once at the end of the
// run with the lines of all its programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "writers/name_index.h"
#include "writers/program_documents.h"

namespace writers {

// The kind letters of the file.
inline constexpr char LabelTag = 'l';
inline constexpr char NumericLabelTag = 'n';
inline constexpr char SubTag = 's';
inline constexpr char FunctionTag = 'f';
inline constexpr char SharedTag = 'v';
inline constexpr char ConstantTag = 'c';

// The program as the file field of its lines names it, and whether it can stand there: a TAB
// would end the field and a line end the line, so such a name has no lines in the file.
std::string tagsFileField(const ProgramDocuments& documents);
bool fitsTagsFile(std::string_view file);

// The tag lines of one program (without line ends), in the order of the cross-reference; none
// when the program's name does not fit the file.
std::vector<std::string> tagLines(const ProgramDocuments& documents);
std::vector<std::string> tagLines(const ProgramDocuments& documents, NameIndex& index);

// The lines of one program for a tags file, kept to be written with those of other programs.
struct ProgramTags {
  std::string path;                // the tags file: "tags" in the program's output directory
  std::string file;                // the program as the lines' file field names it
  std::vector<std::string> lines;  // its lines
};
ProgramTags programTags(const ProgramDocuments& documents, NameIndex& index);

// Writes or updates the file "tags" in the output directory with the program's lines. The old
// file is replaced only once the new one is complete, so a failure loses nothing. Returns 0, or
// the error number of the failure.
int updateTagsFile(const ProgramDocuments& documents);
int updateTagsFile(const ProgramDocuments& documents, NameIndex& index);

// Updates one tags file with the lines of several programs at once (all of `programs` name
// `path`): the file comes out as updating it with each of them in turn would leave it, read
// and written once.
int updateTagsFile(const std::string& path, const std::vector<const ProgramTags*>& programs);

}  // namespace writers
