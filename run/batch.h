// Batch mode: the named programs of the current directory processed one after another without
// the screen and keyboard, with the answers of O= (or the options screen's starting answers)
// and the word list of R= (or the built-in list). Every message goes to standard error as one
// line; where the interactive program would end the run, batch mode goes on with the next
// program.
#pragma once

#include <string>
#include <vector>

namespace run {

// Processes the programs named among args (the rest is the DOS-style tail). Exit status: 0 when
// every program completed with its documents, 1 when any was rejected or a document could not
// be written, 2 for a usage error (no program, or a name that is no *.BAS file here; nothing is
// written then).
int runBatch(const std::vector<std::string>& args, bool extended = false);

// TRUE for an argument that batch mode takes as a program name rather than a DOS-style option:
// anything ending in .BAS (so O=X.BAS is a program), and anything that does not begin with
// "/", "O=", "R=" or "L=" (letter case ignored).
bool isBatchProgramArgument(const std::string& arg);

// The arguments of batch mode split into the program names, in order, and the DOS-style
// command tail made of the others, joined by single blanks.
struct BatchArguments {
  std::vector<std::string> programs;
  std::string commandTail;
};
BatchArguments separateBatchArguments(const std::vector<std::string>& args);

}  // namespace run
