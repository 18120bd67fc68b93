// Expected document text for the golden tests of the listing and the cross-reference reports:
// page headers, column headings, totals lines and listing lines, each built from the layout
// rules of the documents, plus a runner that processes programs in batch mode in the current
// directory with a fixed clock and a fixed memory budget.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "run/batch.h"

namespace document_text {

// The clock every golden test runs with, and the stamp it gives (mm-dd-yyyy @ hh:mm).
inline const platform::LocalTime FixedTime{2026, 3, 7, 9, 5};
inline const std::string Stamp = "03-07-2026 @ 09:05";

// 1048576 bytes budget: (1048576 - 6000) \ 64 reference slots.
inline const char* const DefaultBudget = "1M";
inline constexpr int DefaultMaxRefs = 16290;

inline std::string blanks(int n) {
  return std::string(n > 0 ? static_cast<std::size_t>(n) : 0, ' ');
}

// One output line with its CR LF.
inline std::string line(const std::string& text) {
  return text + "\r\n";
}

inline std::string numberText(long long n) {
  return n < 0 ? "-" + std::to_string(-n) : " " + std::to_string(n);
}

// The print-mode values a document depends on.
struct Layout {
  int margin = 0;
  int listWidth = 70;
  int headerGap = 16;
  std::string setup;                  // first line of every document
  std::string reset;                  // printer reset, before the form feed of the last line
  std::string tag = "  [ QUERNAX ]";  // after the file name in the page header
  std::string marginText() const { return blanks(margin); }
};

// Standard print with a left margin: text width 70 - margin, the file name centred in 68.
inline Layout standardLayout(int margin = 0) {
  Layout l;
  l.margin = margin;
  l.listWidth = 70 - margin;
  l.headerGap = (68 - margin) / 2 - 18;
  return l;
}

// The form-feed line (not on a document's first page), the stamp line and the page line.
inline std::string pageHeader(const Layout& l, const std::string& file, int page, bool first) {
  std::string text = first ? "" : line("\f");
  text += line(l.marginText() + Stamp + blanks(l.headerGap) + file + l.tag);
  text += line(blanks(l.margin + l.listWidth - 8) + "Page " + numberText(page));
  return text;
}

// A report page: the page header, the column heading with the section title and a blank line.
inline std::string reportHeader(const Layout& l, const std::string& file, int page, bool first,
                                const std::string& title, int longestName = 8) {
  std::string text = pageHeader(l, file, page, first);
  text += line(l.marginText() + title + blanks(longestName + 4 - static_cast<int>(title.size())) +
               blanks(6) + "Line # References");
  text += line(" ");
  return text;
}

// The totals line of a section; the title is given as the report holds it (padded).
inline std::string totals(const Layout& l, long long names, const std::string& title,
                          long long references, long long maxRefs = DefaultMaxRefs) {
  return line(l.marginText() + numberText(names) + " " + title + blanks(5) +
              numberText(references) + " References" + blanks(5) + numberText(maxRefs) +
              " Total Ref Limit");
}

// The last line of every document.
inline std::string documentEnd(const Layout& l) {
  return line(l.reset + "\f");
}

// A line number right-aligned in a number field of `width` places (four for the documents of
// a program within 9,999 lines); a number with more digits is printed whole.
inline std::string lineNumber4(long long n, int width = 4) {
  const std::string digits = std::to_string(n);
  return blanks(width - static_cast<int>(digits.size())) + digits;
}

// The line-number field of the reports: the number in its places and a blank.
inline std::string field(long long n, int width = 4) {
  return lineNumber4(n, width) + " ";
}

// A listing line that needs no folding, its number in a column of `width` places.
inline std::string listed(const Layout& l, long long number, const std::string& text,
                          int width = 4) {
  return line(l.marginText() + lineNumber4(number, width) + "  " + text);
}

// A name padded to the report's name column (longest name + 1).
inline std::string nameColumn(const Layout& l, const std::string& name, int longestName = 8) {
  return l.marginText() + name + blanks(longestName + 1 - static_cast<int>(name.size()));
}

// A single-reference line: the line-number field, a blank and the 40-character name.
inline std::string single(const Layout& l, long long number, const std::string& name,
                          int width = 4) {
  return line(l.marginText() + field(number, width) + " " + name +
              blanks(40 - static_cast<int>(name.size())));
}

// Source lines joined with CR LF, the last one too.
inline std::string source(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// Sets the memory budget and the clock for one test and puts them back afterwards.
class FixedRun {
 public:
  explicit FixedRun(const char* budget = DefaultBudget) {
    const char* old = std::getenv("QUERNAX_MEMORY");
    hadBudget_ = old != nullptr;
    if (hadBudget_) oldBudget_ = old;
    setenv("QUERNAX_MEMORY", budget, 1);
    platform::setFixedLocalTime(&FixedTime);
  }
  ~FixedRun() {
    if (hadBudget_)
      setenv("QUERNAX_MEMORY", oldBudget_.c_str(), 1);
    else
      unsetenv("QUERNAX_MEMORY");
    platform::setFixedLocalTime(nullptr);
  }
  FixedRun(const FixedRun&) = delete;
  FixedRun& operator=(const FixedRun&) = delete;

 private:
  bool hadBudget_ = false;
  std::string oldBudget_;
};

// Batch mode on the programs of the current directory; the messages it wrote go to `messages`.
// The documents of a program that fails are kept (--keep-partial), so that what it wrote up to
// the failure can be compared.
inline int runInBatch(const std::vector<std::string>& args, std::string* messages = nullptr) {
  ::testing::internal::CaptureStderr();
  run::BatchOptions keep;
  keep.keepPartial = true;
  const int status = run::runBatch(args, keep);
  const std::string written = ::testing::internal::GetCapturedStderr();
  if (messages) *messages = written;
  return status;
}

}  // namespace document_text
