/*
 * Takes a printed report apart line by line, keeping track of the section it is in. A heading line
 * opens a section or the single-reference list, and the lines below it are read by that state
 * until the next heading; page headers and page numbers are passed over, so a section may run
 * across pages.
 */
#include "tests/writers/report_reading.h"

#include <sstream>

namespace writers_test {

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool allDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

Report readReport(const std::string& document) {
  Report report;
  ReportSection* section = nullptr;
  bool single = false;
  int blanksInSingle = 0;
  for (std::size_t at = 0; at < document.size();) {
    std::size_t end = document.find("\r\n", at);
    if (end == std::string::npos) end = document.size();
    const std::string line = document.substr(at, end - at);
    at = end + 2;
    const std::vector<std::string> w = words(line);
    if (line.find("[ QUERNAX ]") != std::string::npos) continue;  // page header
    if (w.size() == 2 && w[0] == "Page") continue;
    const std::size_t heading = line.find("Line # References");
    if (heading != std::string::npos) {
      // The title is what stands before the heading words, without the blanks that pad it.
      const std::string title = line.substr(0, line.find_last_not_of(' ', heading - 1) + 1);
      single = title == "1 Ref Only";
      report.hasSingleSection = report.hasSingleSection || single;
      blanksInSingle = 0;
      if (!single) {
        report.sections.push_back(ReportSection{title, {}, -1, -1});
        // Taken anew after each push_back, since growth of the vector may move the sections.
        section = &report.sections.back();
      }
      continue;
    }
    if (w.empty()) {
      // Only a line of exactly one blank counts. The entries after the second such line are those
      // below the rule.
      if (single && line == " ") ++blanksInSingle;
      continue;
    }
    // " 5 Line Labels      14 References      1048482 Total Ref Limit"
    if (line.find(" Total Ref Limit") != std::string::npos && section) {
      section->names = std::stol(w[0]);
      // The count is the word before "References", so the title may have any number of words: the
      // line above gives names 5 and references 14.
      for (std::size_t k = 1; k + 1 < w.size(); ++k)
        if (w[k + 1] == "References") section->references = std::stol(w[k]);
      continue;
    }
    if (single) {
      if (w.size() == 2 && allDigits(w[0]))
        report.singles.push_back(ReportSingle{std::stoi(w[0]), w[1], blanksInSingle > 1});
      continue;
    }
    if (!section) continue;
    // A name starts in the first column; an indented line of numbers carries on the entry before
    // it.
    if (line[0] != ' ') {
      section->entries.push_back(ReportEntry{w[0], {}});
      for (std::size_t k = 1; k < w.size(); ++k)
        section->entries.back().lines.push_back(std::stoi(w[k]));
    } else if (!section->entries.empty() && allDigits(w[0])) {
      for (const std::string& n : w) section->entries.back().lines.push_back(std::stoi(n));
    }
  }
  return report;
}

}  // namespace writers_test
