// Start-up: fixes the settings, reads the command tail, paints the frame, builds the file lists,
// derives the print mode and sizes the reference table, then enters the program loop.
// runQuernax is the whole interactive program on a given terminal, used by programMain and by
// in-process tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal.h"
#include "state/settings.h"

namespace run {

// The start-up sequence; ends the run itself on a start-up error. `options`: the program
// options given (--extended, --html, --json, --tags).
void startUp(std::string_view commandTail, const state::ProgramOptions& options = {});

// Clears the frame and paints the title and the fixed rows 2 to 5.
void paintFrame();

// Runs start-up and the program loop on the terminal until the run ends; returns the exit status.
int runQuernax(std::string_view commandTail, platform::Terminal& terminal,
               const state::ProgramOptions& options = {});

// The name of the first file that matches `name` (letter case ignored) as it is on disk, or
// "" when none does.
std::string nameOnDisk(std::string_view name);

// TRUE when NO_COLOR is set to a text that is not empty: the monochrome scheme, as with /M.
bool noColourAsked();

// Every subsystem's state back to its start (open files closed, the table released).
void resetAllState();

// What endRun stands for on the screen: the cursor on, the start-up colour back, the screen
// cleared in it. Done where the end of the run is caught.
void clearScreenForExit();

}  // namespace run
