// Batch mode: the named programs of the current directory processed one after another without
// the screen and keyboard, with the answers of O= (or the options screen's starting answers)
// and the word list of R= (or the built-in list). Messages go to standard error.
#pragma once

#include <string>
#include <vector>

namespace run {

// Processes the programs named among args (the rest is the DOS-style tail). Exit status: 0 when
// every program completed with its documents, 1 when any was rejected or a document could not
// be written, 2 for a usage error (no program, or a name that is no *.BAS file here).
int runBatch(const std::vector<std::string>& args);

// TRUE for an argument that batch mode takes as a program name rather than a DOS-style option:
// anything ending in .BAS, and anything that is not /..., O=..., R=... or L=....
bool isBatchProgramArgument(const std::string& arg);

}  // namespace run
