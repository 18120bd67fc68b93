// Per-program and per-line values that several subsystems read: what the user asked for, the
// program being processed, the rejection flags and the number of the line being scanned. Set by
// the program loop and the source pass, reset for every program by resetProgramState.
#pragma once

#include <cstdint>
#include <string>

namespace state {

struct ProgramState {
  std::string SourceFileName;           // the program being read, as picked (in batch mode a path)
  std::string HeaderName;               // its file name without the directory: page headers show it
  bool ListingActive = false;           // listing lines are printed now
  bool SelectiveWanted = false;         // a selective listing was asked for
  bool SelectiveMode = false;           // the selection markers switch the listing
  bool UserXrefWanted = false;          // the user-label cross-reference is still to be made
  bool ReservedXrefWanted = false;      // the reserved-word cross-reference was asked for
  bool HasLineNumbers = false;          // a code line began with a digit
  bool NotAscii = false;                // a line held a character the scanner refuses
  int BadCharCode = 0;                  // that character's code (255 for an over-long line)
  int PassIndex = 0;                    // 0 in the first pass over a program, 1 in the second
  std::int32_t LineCounter = 0;         // number of the line just read in the pass
  std::string LineNumberText = "   0";  // its number as the listing and the counters show it
  int LineNumberWidth = 4;  // characters of LineNumberText: 4, or the digits of the largest line
                            // number the pass's listing can hold
  // The number of the line that the message being shown is about (a rejection, the reference
  // overflow), set by the source pass right before the message; 0 when it is about no line.
  std::int32_t FaultLine = 0;
  // Of a line the DOS rules refused that the extended reading takes: what that reading does
  // with it, which batch mode says after the refusal; nullptr otherwise.
  const char* ExtendedReadingNote = nullptr;
};

extern ProgramState program;

}  // namespace state
