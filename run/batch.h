// Batch mode: the named programs processed one after another without the screen and keyboard,
// with the answers of O= (or the options screen's starting answers) and the word list of R= (or
// the built-in list). A program is named by a path; its documents go next to it, or into the
// directory of --output-dir. Every message goes to standard error as one line naming the
// program and, where one applies, the line. Where the interactive program would end the run,
// batch mode goes on with the next program; a program that does not get all its documents
// leaves none of them (unless --keep-partial). SIGINT, SIGTERM and SIGHUP end the run cleanly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "state/settings.h"

namespace run {

// The program options that only batch mode takes.
struct BatchOptions {
  std::string outputDirectory;    // --output-dir: "" puts the documents next to each program
  bool keepPartial = false;       // --keep-partial: the documents of a failed program stay
  int jobs = 0;                   // --jobs: programs made at once; 0 lets the run choose
  state::ProgramOptions program;  // --extended, --html, --json, --tags
};

// Processes the programs named among args (the rest is the DOS-style options). Exit status: 0
// when every program completed with its documents, 1 when any was rejected or a document could
// not be written, 2 for a usage error (no program, a name that is no *.BAS file, an option that
// cannot be honoured, an output directory that does not exist; nothing is written then), and
// 128 + the signal's number when an ending signal stopped the run.
int runBatch(const std::vector<std::string>& args, const BatchOptions& options = {});

// A text as the messages on standard error print it: control characters (a file name or an
// argument may hold any) as "?", so that a message never sends the terminal anything but text.
std::string printable(std::string_view text);

// TRUE for an argument that batch mode takes as a program name rather than a DOS-style option:
// anything ending in .BAS (so O=X.BAS is a program), and anything that does not begin with
// "/", "O=", "R=" or "L=" (letter case ignored).
bool isBatchProgramArgument(const std::string& arg);

// The arguments of batch mode split into the program names and the DOS-style options, both in
// order; commandTail joins the options by single blanks.
struct BatchArguments {
  std::vector<std::string> programs;
  std::vector<std::string> options;
  std::string commandTail;
};
BatchArguments separateBatchArguments(const std::vector<std::string>& args);

// The DOS-style options of a batch run, each checked. Batch mode cannot ask again, so an option
// the interactive program would take its own way (a margin that is no number from 0 to 10, an
// unknown switch letter, text that is no option) is refused instead: `refusal` is then the one
// line that names it. Within an argument, blanks and commas part the options, as on the DOS
// command line; R= takes the rest of its argument, as it is, as the name of the word list.
struct BatchOptionsRead {
  std::string refusal;      // "" when every option can be honoured
  std::string commandTail;  // the options but R=, as the DOS-style tail that gives them
  std::string wordList;     // the name after R=, "" when none
};
BatchOptionsRead readBatchOptions(const std::vector<std::string>& options);

// The file an argument names: the file of that exact name when there is one; otherwise the
// one file of its directory whose name differs from it in letter case alone. `error` says why
// there is none (no such file, or several that differ only in letter case).
struct FileChoice {
  std::string path;        // the directory as given, then the name as it is on disk
  std::string error;       // "" when a file was chosen
  std::uint64_t size = 0;  // its length in bytes
  platform::FileIdentity identity;
};
FileChoice chooseFile(const std::string& name);

}  // namespace run
