// The program's entry: separates the program's own "--" options from the DOS-style command
// tail, answers --help and --version, runs batch mode or takes the terminal for the interactive
// program, and gives the terminal back however the run ends. Returns the exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/settings.h"

namespace run {

// What the command line asks for, once the "--" options have been taken out.
struct ProgramArguments {
  enum class Request { Run, Help, Version, UnknownOption, MissingValue, BadJobs, BatchOnly };
  Request request = Request::Run;
  bool batch = false;                // --batch was given
  state::ProgramOptions options;     // --extended, --html, --json, --tags
  std::string outputDirectory;       // --output-dir DIR (batch mode)
  bool keepPartial = false;          // --keep-partial (batch mode)
  int jobs = 0;                      // --jobs N (batch mode), 0 when not given
  std::string unknownOption;         // the option of the error line (unknown, its value missing,
                                     // or one for batch mode only)
  std::vector<std::string> dosArgs;  // every other argument, in order
};

// Separates argv[1..] into the program's own options (every argument beginning with "--", and
// -h and -V, up to a lone "--", which ends them) and the DOS-style arguments. --help (-h) and
// --version (-V) take effect where they stand; an unknown option stops the reading, and so do
// --output-dir without its directory and --jobs without a whole number from 1 to 1024 (BadJobs).
// --output-dir, --keep-partial and --jobs belong to batch mode: given without --batch they are a
// usage error (BatchOnly).
ProgramArguments separateArguments(const std::vector<std::string>& args);

// The DOS-style arguments joined by single blanks into the command tail.
std::string joinCommandTail(const std::vector<std::string>& args);

// The texts of --help and --version.
std::string_view helpText();
std::string_view versionText();

int programMain(int argc, char** argv);

}  // namespace run
