// The end of the run: endRun unwinds to the program's entry (runQuernax), which turns the
// cursor on, puts the start-up colour back, clears the screen and gives the terminal back.
// Every subsystem that must stop the run calls endRun; it is the program's only non-local exit.
#pragma once

namespace state {

// Thrown by endRun only, caught by the program's entry only (and by batch mode, which goes on
// with its next program instead).
struct RunEnded {};

[[noreturn]] void endRun();

}  // namespace state
