#include "xref/cross_reference.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "console/screen.h"
#include "output/channel.h"
#include "output/text_file.h"
#include "run/program_state.h"
#include "run/settings.h"
#include "scanner/reference_table.h"
#include "wordlists/parallel_work.h"
#include "wordlists/record_routines.h"
#include "xref/reference_sort.h"

namespace xref {

ReportState report;

namespace {

using scanner::ReferenceRecord;
using scanner::refs;

ReferenceRecord& record(std::int32_t index) {
  return refs.ReferenceTable[index];
}

// sortFixedRecordsNoCase on whole records, run on keys made once (reference_sort.h).
void sortReferences() {
  sortReferenceRecords(&record(1), report.RefCount);
}

// The totals line of a section.
void emitTotals(std::int32_t names, std::int32_t references) {
  const run::Settings& s = run::settings;
  output::channel.OutputLine = s.MarginText + run::numberText(names) + " " +
                               output::channel.SectionTitle + "     " +
                               run::numberText(references) + " References" + "     " +
                               run::numberText(s.MaxRefs) + " Total Ref Limit";
  output::emitLine();
}

// SectionTitle keeps the width of "Line Labels" in the user-label report.
void setSectionTitle(std::string_view title) {
  std::string text(title);
  if (text.size() < 11) text.resize(11, ' ');
  output::channel.SectionTitle = text;
}

// The previous group's last line with its closing blank, then the section end line.
void endSection() {
  output::channel.OutputLine += " ";
  output::emitLine();
  output::channel.OutputLine = " ";
  output::emitLine();
  output::countReportLine();
}

void closeLabelSection(std::int32_t e) {
  report.InLabelSection = false;
  report.FirstNameOfSection = true;
  endSection();
  report.LabelRefCount = e - 1;
  emitTotals(report.NameCount, report.LabelRefCount);
  setSectionTitle("Variables");
  output::startReportPage();
  report.NameCount = 0;
}

void beginGroup(std::int32_t e) {
  const run::Settings& s = run::settings;
  const ReferenceRecord& rec = record(e);
  const bool reservedPass = refs.ReservedWordPass;
  if (!reservedPass && rec.GroupMark == scanner::UseMarkChar && report.InLabelSection)
    closeLabelSection(e);
  report.NameCount += 1;
  if (report.FirstNameOfSection) {
    report.FirstNameOfSection = false;
  } else {
    output::channel.OutputLine += " ";
    output::emitLine();
  }
  output::countReportLine();
  report.NumbersOnLine = 0;
  report.PreviousName = rec.Name;
  const std::string_view name = scanner::trimmedName(rec);
  std::string& out = output::channel.OutputLine;
  out = s.MarginText;
  out += name;
  out.append(static_cast<std::size_t>(refs.LongestNameLength) - name.size() + 1, ' ');
}

void printGroups() {
  const run::Settings& s = run::settings;
  const bool reservedPass = refs.ReservedWordPass;
  static const char blankName[scanner::NameWidth + 1] = "                                        ";
  report.PreviousName = blankName;
  report.NameCount = 0;
  report.InLabelSection = true;
  report.FirstNameOfSection = true;
  report.LabelRefCount = 0;
  const std::size_t continuation =
      static_cast<std::size_t>(s.LeftMargin + refs.LongestNameLength + 1);
  for (std::int32_t e = 1; e <= report.RefCount; ++e) {
    ReferenceRecord& rec = record(e);
    // The first variable-group record always opens a group, even under a label's name.
    const bool labelSectionEnds =
        !reservedPass && rec.GroupMark == scanner::UseMarkChar && report.InLabelSection;
    if (labelSectionEnds || !scanner::sameNameFolded(rec.Name, report.PreviousName)) {
      beginGroup(e);
    } else {
      record(e - 1).RepeatMark = 'X';
      rec.RepeatMark = 'X';
    }
    output::channel.OutputLine.append(rec.LineText, scanner::LineTextWidth);
    report.NumbersOnLine += 1;
    if (report.NumbersOnLine == report.NumbersPerLine) {
      report.NumbersOnLine = 0;
      output::emitLine();
      output::countReportLine();
      output::channel.OutputLine.assign(continuation, ' ');
    }
  }
  endSection();
  emitTotals(report.NameCount, report.RefCount - report.LabelRefCount);
  report.LabelRefCount = 0;
}

void printSingleReferences() {
  const run::Settings& s = run::settings;
  setSectionTitle("1 Ref Only");
  output::startReportPage();
  bool separatorDone = false;
  for (std::int32_t e = 1; e <= report.RefCount; ++e) {
    const ReferenceRecord& rec = record(e);
    if (rec.RepeatMark != 0) continue;
    if (!separatorDone && rec.GroupMark == scanner::UseMarkChar) {
      separatorDone = true;
      output::channel.OutputLine = " ";
      output::emitLine();
      output::countReportLine();
    }
    std::string& out = output::channel.OutputLine;
    out = s.MarginText;
    out.append(rec.LineText, scanner::LineTextWidth);
    out += " ";
    out.append(rec.Name, scanner::NameWidth);
    output::emitLine();
    output::countReportLine();
  }
}

// The use's name `key` is in the label group: exactly, or by the wildcard rule when it holds
// "?". labelNames holds the label group's names, distinctNames the same in byte order.
bool isLabelName(std::string_view key, const std::unordered_set<std::string_view>& labelNames,
                 const std::vector<std::string_view>& distinctNames) {
  const std::size_t wild = key.find('?');
  if (wild == std::string_view::npos) return labelNames.count(key) != 0;
  const std::string_view prefix = key.substr(0, wild);
  auto first = std::lower_bound(
      distinctNames.begin(), distinctNames.end(), prefix,
      [wild](std::string_view name, std::string_view p) { return name.substr(0, wild) < p; });
  for (auto it = first; it != distinctNames.end() && it->substr(0, wild) == prefix; ++it) {
    std::size_t i = wild;
    while (i < scanner::NameWidth && (key[i] == '?' || key[i] == (*it)[i])) ++i;
    if (i == scanner::NameWidth) return true;
  }
  return false;
}

}  // namespace

void matchLabelUses() {
  // The label group is records 1..LastLabelIndex; the first record marked "x" ends it.
  std::int32_t firstUse = 1;
  while (firstUse <= report.RefCount && record(firstUse).GroupMark != scanner::UseMarkChar)
    ++firstUse;
  report.LastLabelIndex = firstUse - 1;
  if (report.LastLabelIndex == 0 || firstUse > report.RefCount) return;

  // Names of the label group, exact bytes; a use holding "?" matches by the wildcard rule.
  std::unordered_set<std::string_view> labelNames;
  std::vector<std::string_view> distinctNames;
  labelNames.reserve(static_cast<std::size_t>(report.LastLabelIndex) * 2);
  for (std::int32_t i = 1; i <= report.LastLabelIndex; ++i) {
    std::string_view name(record(i).Name, scanner::NameWidth);
    if (labelNames.insert(name).second) distinctNames.push_back(name);
  }
  // In byte order, the names that share the text before a use's first "?" stand together.
  std::sort(distinctNames.begin(), distinctNames.end());
  // Each use is looked up on its own and changes only its own record, so the uses are shared
  // among threads; the two name lists are only read meanwhile.
  const std::int64_t uses = report.RefCount - firstUse + 1;
  wordlists::forEachPart(uses, 16384, [&](std::int64_t begin, std::int64_t end, unsigned) {
    for (std::int64_t e = firstUse + begin; e < firstUse + end; ++e) {
      ReferenceRecord& rec = record(static_cast<std::int32_t>(e));
      if (isLabelName(std::string_view(rec.Name, scanner::NameWidth), labelNames, distinctNames))
        rec.GroupMark = scanner::DefinitionMarkChar;
    }
  });
}

void printCrossReference() {
  const run::Settings& s = run::settings;
  if (refs.ScanAborted) return;
  report.NumbersPerLine = (s.ListWidth - refs.LongestNameLength + 3) / 5 + 1;
  output::channel.FirstPageOfDocument = true;
  output::channel.ReportFileMode = true;
  output::writer.errorNumber = 0;
  output::channel.OutputLine = s.PrinterSetupString;
  output::emitLine();
  refs.NextRefIndex -= 1;
  report.RefCount = refs.NextRefIndex;

  console::writeAt(" Matching and Sorting stuff .... ", 22, 10, s.ReverseColour);
  console::writeAt("Sorting...", 23, 20, s.NormalColour);
  console::refresh();
  sortReferences();
  if (!refs.ReservedWordPass) {
    console::writeAt("Matching..", 23, 30, s.NormalColour);
    console::refresh();
    matchLabelUses();
    console::writeAt("Sorting...", 23, 40, s.NormalColour);
    console::refresh();
    sortReferences();
  }
  console::writeAt("Printing...", 23, 51, s.NormalColour);
  console::refresh();

  output::startReportPage();
  printGroups();
  if (!refs.ReservedWordPass) printSingleReferences();
  console::clearBlock(22, 1, 23, 80, s.NormalColour);
  output::channel.OutputLine = s.DocumentEndString;
  output::emitLine();
  if (output::channel.OutputToFile) output::closeOutput();
  output::channel.ReportFileMode = false;
}

}  // namespace xref
