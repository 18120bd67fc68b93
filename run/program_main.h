// The program's entry: separates the program's own "--" options from the DOS-style command
// tail, takes the terminal, runs the start-up sequence and the program loop, and gives the
// terminal back however the run ends.
#pragma once

namespace run {

int programMain(int argc, char** argv);

}  // namespace run
