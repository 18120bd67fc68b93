// The cross-reference report of one pass: sorts the captured references without regard to
// letter case, moves the uses of line labels and procedure names into their label groups (the
// user-label report), and prints the sections, totals and single-reference list into NAME.XRF
// or NAME.RWD. Called by processProgram after each pass whose report is wanted.
#pragma once

#include <cstdint>
#include <string>

namespace xref {

struct ReportState {
  std::int32_t RefCount = 0;           // references of the pass (slots 1..RefCount)
  std::int32_t LastLabelIndex = 0;     // last record of the label group after the first sort
  int NumbersPerLine = 14;             // line numbers per printed line
  const char* PreviousName = nullptr;  // Name of the record that opened the current group
  std::int32_t NameCount = 0;          // names printed in the current section
  std::int32_t LabelRefCount = 0;      // records of the label group, once the section is closed
  int NumbersOnLine = 0;               // line numbers on the line being built
  bool InLabelSection = true;          // the label section is still open
  bool FirstNameOfSection = true;      // no name line of the section has been begun
  // Of the pass whose report this is, fixed when the report begins (the next pass may run
  // while the report is printed).
  int NameWidth = 8;          // LongestNameLength
  bool ReservedPass = false;  // ReservedWordPass
};

extern ReportState report;

// How the report is made: on keys when the table's records allow (reference_sort.h), or on the
// records themselves. Tests make both and compare them.
struct ReportTuning {
  bool fromKeys = true;
  // A user-label report made on keys and followed by the reserved-word pass is printed while
  // that pass runs (its names taken out of the table first).
  bool printBehind = true;
  // The groups of a report on keys that goes to a file are printed in windows of keys, each
  // cut into parts whose lines several threads make at once (printed one by one otherwise).
  bool printInParts = true;
  std::uint32_t printWindow = 1u << 17;  // keys in a window, at least
  std::int64_t printPart = 8192;         // keys in a part, at least
};

extern ReportTuning reportTuning;

// The report of the pass just ended; nothing at all after a reference overflow.
void printCrossReference();

// Moves every variable-group record whose Name (exact letter case, "?" in it matching any
// character) is also in the label group into the label group. Exposed for tests.
void matchLabelUses();

}  // namespace xref
