// Reads NAME.XRF and NAME.RWD back for the writers' tests: the sections with their names, line
// numbers and totals, and the single-reference list, as the documents print them.
#pragma once

#include <string>
#include <vector>

namespace writers_test {

struct ReportEntry {
  std::string name;
  std::vector<int> lines;  // as printed: from 10000 on, the last four digits
};

struct ReportSection {
  std::string title;  // "Line Labels", "Variables", "Res Words"
  std::vector<ReportEntry> entries;
  long names = -1;       // of the totals line
  long references = -1;  // of the totals line
};

struct ReportSingle {
  int line;
  std::string name;
  bool afterRule;  // below the blank line that parts the labels from the variables
};

struct Report {
  std::vector<ReportSection> sections;
  std::vector<ReportSingle> singles;
  bool hasSingleSection = false;
};

Report readReport(const std::string& document);

}  // namespace writers_test
