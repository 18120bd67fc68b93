// The source pass: reads the picked program once, numbers its lines, rejects programs with line
// numbers, text that is not plain ASCII or over-long lines, hands each code line to the
// tokenizer and prints the full or selective listing with folding and page breaks. Esc cancels.
// Called by processProgram once or twice per program.
#pragma once

#include <cstddef>
#include <string>

namespace run {

enum class PassOutcome { Completed, Cancelled, Rejected };

PassOutcome sourcePass();

// Leading TABs become three blanks each; a TAB after the first other character stays.
void expandTabs(std::string& line);

// The longest line a program may hold.
constexpr std::size_t LongestSourceLine = 248;

}  // namespace run
