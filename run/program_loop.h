// The program loop: builds the program list and the word-list list at start-up, then once per
// program resets the per-program state, lets the user pick a program and a word list, asks on
// the options screen which documents to make, and runs the passes and reports in their order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace run {

struct ProgramLoopState {
  std::vector<std::string> ProgramList;    // entries 0..MaxProgramFiles + 2, 14 characters shown
  std::vector<std::string> ProgramFiles;   // the file name on disk of each entry
  int ProgramEntryCount = 0;               // programs + 1 ("...End Pgm....")
  int ProgramListPosition = 1;             // entry the next program pick starts on
  std::vector<std::string> WordListList;   // entries 0..MaxWordListFiles, 12 characters shown
  std::vector<std::string> WordListFiles;  // the file name on disk of each entry
  int WordListEntryCount = 0;
  bool DefaultListOnly = false;  // no word-list file: the built-in list always
  std::string ProgramName;       // the picked program (in batch mode a path)
  // Where the documents go: "" next to the program, else this directory (batch --output-dir).
  std::string DocumentDirectory;
  std::string ListingFileName, RwdFileName, XrfFileName;
  std::string OutputNames;        // what "->File:" shows
  std::string Answers = "YNYNF";  // the four Y/N answers and F or P of this program
};

extern ProgramLoopState loop;

void buildProgramList();
void buildWordListList();
[[noreturn]] void programLoop();
void resetProgramState();

// The program pick: the entry picked (1 is "...End Pgm....", also the result of Esc).
int pickProgram();
// The word-list pick: the entry picked, or 0 when left with Esc.
int pickWordList();

// The options screen and everything done for the program in ProgramName.
void processProgram();

// Loads the word list in settings.WordListName; false when it was rejected.
bool loadNamedWordList();

// The documents of one program, with the answers already known (O= or the options screen):
// listing file, passes and reports. FALSE when a pass was cancelled or rejected.
bool makeDocuments();

// The files matching the wildcard spec, as named on disk, in ascending byte order of their list
// fields (names blank-padded to 12).
std::vector<std::string> filesMatching(std::string_view spec);

// A name as its 12-character list field shows it: longer names are shortened and marked "~".
std::string listFieldName(std::string_view name);

// The list fields of the names (listFieldName), with a shortened name that would show like
// another entry numbered before its "~", so every entry can be told apart.
std::vector<std::string> listFields(const std::vector<std::string>& names);

// Output file names: base name (the program name without its three-letter extension) plus the
// suffix in the letter case of the program's extension (a fourth letter and later in that of its
// last).
std::string outputFileName(std::string_view programName, std::string_view suffix);

// The document of the program with the suffix: outputFileName next to the program, or of its
// file name in DocumentDirectory.
std::string documentName(std::string_view programName, std::string_view suffix);

// The same in the given directory ("" next to the program).
std::string documentIn(std::string_view directory, std::string_view programName,
                       std::string_view suffix);

// The file name of a path: what follows its last "/".
std::string_view fileNamePart(std::string_view path);

// The directory part of a path, with its last "/" ("" for a bare name).
std::string directoryOf(std::string_view path);

}  // namespace run
