// The end of the run: cursor on, the start-up colour back, the screen cleared, then control goes
// back to the program's entry (runProgram), which gives the terminal back. Every subsystem that
// must stop the run calls endRun; it is the program's only non-local exit.
#pragma once

namespace run {

// Thrown by endRun only, caught by the program's entry only (and by batch mode, which goes on
// with its next program instead).
struct RunEnded {};

[[noreturn]] void endRun();

}  // namespace run
