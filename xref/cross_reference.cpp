#include "xref/cross_reference.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "console/screen.h"
#include "output/channel.h"
#include "output/text_file.h"
#include "scanner/reference_table.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/parallel_work.h"
#include "wordlists/record_routines.h"
#include "xref/reference_sort.h"

namespace xref {

ReportState report;
ReportTuning reportTuning;

namespace {

using scanner::ReferenceRecord;
using scanner::refs;

ReferenceRecord& record(std::int32_t index) {
  return refs.ReferenceTable[index];
}

// Keys looked ahead of the one printed, for the records they need.
constexpr std::uint32_t Ahead = 32;

// The record of a key made of the table from slot 1 on.
const ReferenceRecord& recordOf(const SortKey& key) {
  return refs.ReferenceTable[static_cast<std::size_t>(key.index) + 1];
}

// The names the printing of a report on keys reads: those of the records, or, once they have
// been taken out of the table, names[key.index] for every key that opens a group.
struct PrintedNames {
  const char* names = nullptr;  // NameWidth bytes each
};

PrintedNames printedNames;

const char* nameToPrint(const SortKey& key) {
  if (printedNames.names != nullptr)
    return printedNames.names + static_cast<std::size_t>(key.index) * scanner::NameWidth;
  return recordOf(key).Name;
}

// Fetches the record a key will need ahead of its printing (nothing to fetch once the names
// are out of the table).
void fetchAhead(const SortKey& key) {
  if (printedNames.names == nullptr) __builtin_prefetch(&recordOf(key));
}

// The place of the first use among sorted keys: the keys of the label group come first.
std::uint32_t firstUseOf(const ReferenceKeys& keys) {
  const SortKey* const begin = &keys[0];
  const auto isLabel = [](const SortKey& key) { return !keyIsUse(key); };
  return static_cast<std::uint32_t>(std::partition_point(begin, begin + keys.size, isLabel) -
                                    begin);
}

// Which of the sorted keys open a group of the report: the first, each one of a new name rank
// and, in the user-label report, the first use (which closes the label section even under a
// label's name).
struct GroupOpenings {
  const ReferenceKeys& keys;
  std::uint32_t firstUse;  // keys.size in the reserved-word report

  explicit GroupOpenings(const ReferenceKeys& sorted)
      : keys(sorted), firstUse(report.ReservedPass ? sorted.size : firstUseOf(sorted)) {}
  bool operator()(std::uint32_t k) const {
    return k == 0 || k == firstUse || keyNameRank(keys[k]) != keyNameRank(keys[k - 1]);
  }
};

// sortFixedRecordsNoCase on whole records, run on keys made once (reference_sort.h).
void sortReferences() {
  sortReferenceRecords(&record(1), report.RefCount);
}

// The totals line of a section.
void emitTotals(std::int32_t names, std::int32_t references) {
  const state::Settings& s = state::settings;
  output::channel.OutputLine = s.MarginText + state::numberText(names) + " " +
                               output::channel.SectionTitle + "     " +
                               state::numberText(references) + " References" + "     " +
                               state::numberText(s.MaxRefs) + " Total Ref Limit";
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

// Lines of a report made ahead on one thread: each line (without its CR LF) and each count of a
// line on the page, in the order that printing one key after another emits and counts them.
struct MadeLines {
  static constexpr std::uint32_t Count = UINT32_MAX;
  std::string text;                  // the lines, one after another
  std::vector<std::uint32_t> steps;  // where a line ends in text, or Count
  std::int32_t groups = 0;           // groups opened

  void emit(const std::string& line) {
    text += line;
    steps.push_back(static_cast<std::uint32_t>(text.size()));
  }
  void count() { steps.push_back(Count); }
  void clear() {
    text.clear();
    steps.clear();
    groups = 0;
  }
};

// Emits the lines as they are made: a report printed on one thread.
struct EmittedLines {
  std::int32_t groups = 0;  // groups opened

  void emit(const std::string& line) {
    if (output::channel.OutputToFile) {
      output::emitReportText(line);
    } else {
      output::channel.OutputLine = line;
      output::emitLine();
    }
  }
  void count() { output::countReportLine(); }
};

// A group's first line as far as its name: MarginText, the name without its trailing blanks,
// blanks up to NameWidth and one more.
void beginNameLine(std::string& line, const char* name40) {
  const std::string_view name = scanner::trimmedName(name40);
  line = state::settings.MarginText;
  line += name;
  line.append(static_cast<std::size_t>(report.NameWidth) - name.size() + 1, ' ');
}

// One more line number on a group's line; the line it fills goes to `lines`, counted, and a
// continuation line begins.
template <class Lines>
void addNumberToLine(std::string& line, int& numbersOnLine, const char* lineText,
                     std::size_t continuation, Lines& lines) {
  line.append(lineText, scanner::LineTextWidth);
  if (++numbersOnLine == report.NumbersPerLine) {
    numbersOnLine = 0;
    lines.emit(line);
    lines.count();
    line.assign(continuation, ' ');
  }
}

// Opens the group of record e (1 for the first of the sorted table), whose Name is `name`;
// isUse tells whether its GroupMark is that of a use.
void beginGroup(std::int32_t e, const char* name40, bool isUse) {
  const bool reservedPass = report.ReservedPass;
  if (!reservedPass && isUse && report.InLabelSection) closeLabelSection(e);
  report.NameCount += 1;
  if (report.FirstNameOfSection) {
    report.FirstNameOfSection = false;
  } else {
    output::channel.OutputLine += " ";
    output::emitLine();
  }
  output::countReportLine();
  report.NumbersOnLine = 0;
  report.PreviousName = name40;
  beginNameLine(output::channel.OutputLine, name40);
}

void startGroups() {
  static const char blankName[scanner::NameWidth + 1] = "                                        ";
  report.PreviousName = blankName;
  report.NameCount = 0;
  report.InLabelSection = true;
  report.FirstNameOfSection = true;
  report.LabelRefCount = 0;
}

// One more line number of the current group, and the line it fills.
void addLineNumber(const char* lineText, std::size_t continuation) {
  EmittedLines lines;
  addNumberToLine(output::channel.OutputLine, report.NumbersOnLine, lineText, continuation, lines);
}

void endGroups() {
  endSection();
  emitTotals(report.NameCount, report.RefCount - report.LabelRefCount);
  report.LabelRefCount = 0;
}

std::size_t continuationWidth() {
  return static_cast<std::size_t>(state::settings.LeftMargin + report.NameWidth + 1);
}

void printGroups() {
  const bool reservedPass = report.ReservedPass;
  startGroups();
  const std::size_t continuation = continuationWidth();
  for (std::int32_t e = 1; e <= report.RefCount; ++e) {
    ReferenceRecord& rec = record(e);
    const bool isUse = rec.GroupMark == scanner::UseMarkChar;
    // The first variable-group record always opens a group, even under a label's name.
    const bool labelSectionEnds = !reservedPass && isUse && report.InLabelSection;
    if (labelSectionEnds || !scanner::sameNameFolded(rec.Name, report.PreviousName)) {
      beginGroup(e, rec.Name, isUse);
    } else {
      record(e - 1).RepeatMark = 'X';
      rec.RepeatMark = 'X';
    }
    addLineNumber(rec.LineText, continuation);
  }
  endGroups();
}

// printGroups on sorted keys, for keys [begin, end) of a section that ends at sectionEnd: names
// are equal folded when their ranks are, and no name is blank. Begin and end each open a group
// or begin a line of one (its numbers before them filled whole lines). Each group counts its
// first line, emits and counts each line its numbers fill, and emits its last line with the
// blank that the next group, or the end of the section, adds to it. The keys' `low` takes the
// RepeatMark (1 for "X").
template <class Lines>
void makeGroupLines(ReferenceKeys& keys, const GroupOpenings& opensGroup, std::uint32_t begin,
                    std::uint32_t end, std::uint32_t sectionEnd, Lines& made) {
  const std::size_t continuation = continuationWidth();
  std::string line(continuation, ' ');  // begin in a group: on a line of its own
  int numbersOnLine = 0;
  char lineText[scanner::LineTextWidth];
  for (std::uint32_t k = begin; k < end; ++k) {
    if (k + Ahead < end && opensGroup(k + Ahead)) fetchAhead(keys[k + Ahead]);
    SortKey& key = keys[k];
    if (opensGroup(k)) {
      if (k != begin) {
        line += ' ';
        made.emit(line);
      }
      made.count();
      made.groups += 1;
      numbersOnLine = 0;
      beginNameLine(line, nameToPrint(key));
    } else {
      // The key before is another of the group: the part before marks it when it is its own.
      if (k != begin) keys[k - 1].low = 1;
      key.low = 1;
    }
    keyLineText(key, lineText);
    addNumberToLine(line, numbersOnLine, lineText, continuation, made);
  }
  if (end < sectionEnd && !opensGroup(end)) {
    keys[end - 1].low = 1;  // the group goes on in the next part
    return;
  }
  line += ' ';
  made.emit(line);
}

void emitMadeLines(const MadeLines& made) {
  std::uint32_t from = 0;
  for (const std::uint32_t step : made.steps) {
    if (step == MadeLines::Count) {
      output::countReportLine();
      continue;
    }
    output::emitReportText(std::string_view(made.text).substr(from, step - from));
    from = step;
  }
}

// The groups of keys [begin, end), one section: printed as they are made, or, `inParts`, window
// by window, the parts of a window made on several threads, then emitted in order. Windows and
// parts are cut where a group or one of its lines begins.
void printSection(ReferenceKeys& keys, const GroupOpenings& opensGroup, std::uint32_t begin,
                  std::uint32_t end, bool inParts) {
  if (begin == end) return;
  if (!inParts) {
    EmittedLines lines;
    makeGroupLines(keys, opensGroup, begin, end, end, lines);
    report.NameCount += lines.groups;
    return;
  }
  const SortKey* const first = &keys[0];
  const std::int64_t perLine = report.NumbersPerLine;
  // The first place from k on where a group or a line of one begins: the groups are runs of
  // one name rank, in rank order within the section.
  const auto cutAt = [&](std::uint32_t k) -> std::uint32_t {
    if (k >= end || opensGroup(k)) return std::min(k, end);
    const std::uint64_t rank = keyNameRank(keys[k]);
    const auto before = [](const SortKey& key, std::uint64_t r) { return keyNameRank(key) < r; };
    const auto groupBegin = static_cast<std::uint32_t>(
        std::lower_bound(first + begin, first + k, rank, before) - first);
    const auto groupEnd = static_cast<std::uint32_t>(
        std::lower_bound(first + k, first + end, rank + 1, before) - first);
    const std::int64_t into = (k - groupBegin) % perLine;
    if (into == 0) return k;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(k + perLine - into, groupEnd));
  };
  std::vector<MadeLines> made;
  for (std::uint32_t window = begin; window < end;) {
    const std::uint32_t windowEnd =
        cutAt(window + std::min(end - window, reportTuning.printWindow));
    const std::int64_t keysInWindow = windowEnd - window;
    const std::int64_t minPart = reportTuning.printPart;
    made.resize(wordlists::partsFor(keysInWindow, minPart));
    wordlists::forEachPart(
        keysInWindow, minPart, [&](std::int64_t b, std::int64_t e, unsigned part) {
          const std::uint32_t from = cutAt(window + static_cast<std::uint32_t>(b));
          const std::uint32_t to = cutAt(window + static_cast<std::uint32_t>(e));
          made[part].clear();
          if (from < to) makeGroupLines(keys, opensGroup, from, to, end, made[part]);
        });
    for (const MadeLines& part : made) {
      emitMadeLines(part);
      report.NameCount += part.groups;
    }
    window = windowEnd;
  }
}

// The end of a section whose last group's last line is out already, or, when it has no group,
// endSection itself.
void endSectionOfKeys(bool hasGroups) {
  if (!hasGroups) {
    endSection();
    return;
  }
  output::channel.OutputLine = " ";
  output::emitLine();
  output::countReportLine();
}

// printGroups on the sorted keys (printSection), the groups printed in parts when `inParts`.
void printGroupsFromKeys(ReferenceKeys& keys, bool inParts) {
  const std::uint32_t n = keys.size;
  const GroupOpenings opensGroup(keys);
  const std::uint32_t firstUse = opensGroup.firstUse;  // n in the reserved-word report
  startGroups();
  printSection(keys, opensGroup, 0, firstUse, inParts);
  if (firstUse < n) {
    // closeLabelSection
    report.InLabelSection = false;
    report.FirstNameOfSection = true;
    endSectionOfKeys(firstUse > 0);
    report.LabelRefCount = static_cast<std::int32_t>(firstUse);
    emitTotals(report.NameCount, report.LabelRefCount);
    setSectionTitle("Variables");
    output::startReportPage();
    report.NameCount = 0;
    printSection(keys, opensGroup, firstUse, n, inParts);
  }
  // endGroups
  endSectionOfKeys(n > 0);
  emitTotals(report.NameCount, report.RefCount - report.LabelRefCount);
  report.LabelRefCount = 0;
}

// The line of a reference that is the only one of its name; the first use opens the variables
// with a blank line.
void printSingleReference(const char* lineText, const char* name40, bool isUse,
                          bool& separatorDone) {
  if (!separatorDone && isUse) {
    separatorDone = true;
    output::channel.OutputLine = " ";
    output::emitLine();
    output::countReportLine();
  }
  std::string& out = output::channel.OutputLine;
  out = state::settings.MarginText;
  out.append(lineText, scanner::LineTextWidth);
  out += " ";
  out.append(name40, scanner::NameWidth);
  output::emitLine();
  output::countReportLine();
}

void printSingleReferences() {
  setSectionTitle("1 Ref Only");
  output::startReportPage();
  bool separatorDone = false;
  for (std::int32_t e = 1; e <= report.RefCount; ++e) {
    const ReferenceRecord& rec = record(e);
    if (rec.RepeatMark != 0) continue;
    printSingleReference(rec.LineText, rec.Name, rec.GroupMark == scanner::UseMarkChar,
                         separatorDone);
  }
}

void printSingleReferencesFromKeys(const ReferenceKeys& keys) {
  setSectionTitle("1 Ref Only");
  output::startReportPage();
  bool separatorDone = false;
  char lineText[scanner::LineTextWidth];
  for (std::uint32_t k = 0; k < keys.size; ++k) {
    if (k + Ahead < keys.size && keys[k + Ahead].low == 0) fetchAhead(keys[k + Ahead]);
    const SortKey& key = keys[k];
    if (key.low != 0) continue;
    keyLineText(key, lineText);
    printSingleReference(lineText, nameToPrint(key), keyIsUse(key), separatorDone);
  }
}

// The wildcard rule for a use's name `key` whose first "?" stands at `wild`: some label name
// (distinctNames, in byte order) equals it where it holds no "?".
bool matchesWithWildcards(std::string_view key, std::size_t wild,
                          const std::vector<std::string_view>& distinctNames) {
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

// The label names of the label group, exactly as written: each once in labelNames, and all of
// them in byte order in distinctNames, where the names that share the text before a use's first
// "?" stand together.
struct LabelNames {
  std::unordered_set<std::string_view> labelNames;
  std::vector<std::string_view> distinctNames;

  explicit LabelNames(std::size_t labels) { labelNames.reserve(labels * 2); }
  void add(std::string_view name) {
    if (labelNames.insert(name).second) distinctNames.push_back(name);
  }
  void sort() { std::sort(distinctNames.begin(), distinctNames.end()); }
  // The use's name is in the label group: exactly, or by the wildcard rule when it holds "?".
  bool holds(std::string_view use) const {
    const std::size_t wild = use.find('?');
    if (wild == std::string_view::npos) return labelNames.count(use) != 0;
    return matchesWithWildcards(use, wild, distinctNames);
  }
};

std::string_view nameOf(const ReferenceRecord& rec) {
  return std::string_view(rec.Name, scanner::NameWidth);
}

// matchLabelUses on the sorted keys. A use can be a label's name only when its folded name is
// one of the labels' folded names, or by the wildcard rule when it holds "?" (then every use
// of that folded name does, the "?" being no letter): only those uses' names are read. The
// labels' names are kept by rank, each way of writing one once, so that a use is compared with
// the labels of its own rank only.
void matchLabelUsesFromKeys(ReferenceKeys& keys) {
  const std::uint32_t n = keys.size;
  const std::uint32_t firstUse = firstUseOf(keys);
  report.LastLabelIndex = static_cast<std::int32_t>(firstUse);
  if (firstUse == 0 || firstUse == n) return;

  // Each part of the sorted keys is in rank order, so the last key of each holds its highest.
  const std::uint64_t ranks =
      std::max(keyNameRank(keys[firstUse - 1]), keyNameRank(keys[n - 1])) + 1;
  // The label names of rank r: spellings[spellingsOf[r].first, + .count).
  struct Span {
    std::uint32_t first = 0, count = 0;
  };
  std::vector<Span> spellingsOf(ranks);
  // The keys of a rank lie together: each part of the label group takes the ranks whose first
  // key it holds and gathers their spellings, in key order; the parts' lists are then put one
  // after the other.
  const unsigned parts = static_cast<unsigned>(wordlists::partsFor(firstUse, 16384));
  struct PartNames {
    std::vector<std::string_view> spellings;
    std::vector<std::uint64_t> ranks;  // the ranks it took, each once
  };
  std::vector<PartNames> partNames(parts);
  const GroupOpenings opensRank(keys);  // within the label group, where a rank begins
  wordlists::forEachPart(firstUse, 16384, [&](std::int64_t begin, std::int64_t end, unsigned p) {
    PartNames& own = partNames[p];
    auto k = static_cast<std::uint32_t>(begin);
    while (k < end && !opensRank(k)) ++k;
    if (k == end) return;  // no rank begins in this part
    for (; k < firstUse && (k < end || !opensRank(k)); ++k) {
      if (k + Ahead < firstUse) __builtin_prefetch(&recordOf(keys[k + Ahead]));
      const std::string_view name = nameOf(recordOf(keys[k]));
      const std::uint64_t rank = keyNameRank(keys[k]);
      Span& span = spellingsOf[rank];
      if (span.count == 0) {
        span.first = static_cast<std::uint32_t>(own.spellings.size());
        own.ranks.push_back(rank);
      }
      const auto known = own.spellings.begin() + span.first;
      if (std::find(known, known + span.count, name) != known + span.count) continue;
      own.spellings.push_back(name);
      span.count += 1;
    }
  });
  std::vector<std::string_view> spellings;
  for (const PartNames& own : partNames) {
    const auto offset = static_cast<std::uint32_t>(spellings.size());
    spellings.insert(spellings.end(), own.spellings.begin(), own.spellings.end());
    for (const std::uint64_t rank : own.ranks) spellingsOf[rank].first += offset;
  }
  // The uses that hold "?" (rare) are matched after the others, by the wildcard rule, which
  // wants the label names in byte order.
  std::mutex wildMutex;
  std::vector<std::uint32_t> wildUses;
  wordlists::forEachPart(n - firstUse, 16384, [&](std::int64_t begin, std::int64_t end, unsigned) {
    std::uint64_t lastRank = UINT64_MAX;
    std::size_t wild = std::string_view::npos;  // the first "?" of the names of this rank
    for (std::int64_t k = firstUse + begin; k < firstUse + end; ++k) {
      SortKey& key = keys[static_cast<std::size_t>(k)];
      const std::uint64_t rank = keyNameRank(key);
      const Span& span = spellingsOf[rank];
      if (rank != lastRank) {
        lastRank = rank;
        wild = nameOf(recordOf(key)).find('?');
      }
      if (wild != std::string_view::npos) {
        std::lock_guard<std::mutex> lock(wildMutex);
        wildUses.push_back(static_cast<std::uint32_t>(k));
        continue;
      }
      if (span.count == 0) continue;
      const std::string_view name = nameOf(recordOf(key));
      const auto known = spellings.begin() + span.first;
      if (std::find(known, known + span.count, name) != known + span.count) keyToLabelGroup(key);
    }
  });
  if (wildUses.empty()) return;
  std::vector<std::string_view> distinctNames = spellings;
  std::sort(distinctNames.begin(), distinctNames.end());
  for (const std::uint32_t k : wildUses) {
    const std::string_view name = nameOf(recordOf(keys[k]));
    if (matchesWithWildcards(name, name.find('?'), distinctNames)) keyToLabelGroup(keys[k]);
  }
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
  LabelNames labels(static_cast<std::size_t>(report.LastLabelIndex));
  for (std::int32_t i = 1; i <= report.LastLabelIndex; ++i) labels.add(nameOf(record(i)));
  labels.sort();
  // Each use is looked up on its own and changes only its own record, so the uses are shared
  // among threads; the two name lists are only read meanwhile.
  const std::int64_t uses = report.RefCount - firstUse + 1;
  wordlists::forEachPart(uses, 16384, [&](std::int64_t begin, std::int64_t end, unsigned) {
    for (std::int64_t e = firstUse + begin; e < firstUse + end; ++e) {
      ReferenceRecord& rec = record(static_cast<std::int32_t>(e));
      if (labels.holds(nameOf(rec))) rec.GroupMark = scanner::DefinitionMarkChar;
    }
  });
}

namespace {

// Byte budget per key for names taken out of the table: with the table and the keys this keeps
// the report within the memory it is allowed.
constexpr std::size_t NameBytesPerKey = 16;

// Takes the names the printing needs out of the table, so that the next pass may fill the table
// while this report is printed: the Name of each key that opens a group (the first key, each
// new name rank and, in the user-label report, the first use, which closes the label section;
// the single references are such keys too), in key order; such a key's index becomes the place
// of its name in `names`. False, with nothing changed, when the names would take more than
// NameBytesPerKey a key.
bool takeNamesOutOfTable(ReferenceKeys& keys, std::unique_ptr<char[]>& names) {
  const std::uint32_t n = keys.size;
  const GroupOpenings opensGroup(keys);
  constexpr std::int64_t Part = 16384;
  std::vector<std::size_t> first(wordlists::partsFor(n, Part) + 1, 0);
  wordlists::forEachPart(n, Part, [&](std::int64_t b, std::int64_t e, unsigned part) {
    std::size_t count = 0;
    for (std::int64_t k = b; k < e; ++k) count += opensGroup(static_cast<std::uint32_t>(k));
    first[part + 1] = count;
  });
  for (std::size_t part = 1; part < first.size(); ++part) first[part] += first[part - 1];
  const std::size_t opening = first.back();
  if (opening * scanner::NameWidth > NameBytesPerKey * n) return false;
  // Left uninitialised: its pages are first touched by the threads that fill it.
  names.reset(new char[std::max<std::size_t>(opening, 1) * scanner::NameWidth]);
  wordlists::forEachPart(n, Part, [&](std::int64_t b, std::int64_t e, unsigned part) {
    std::size_t place = first[part];
    for (std::int64_t k = b; k < e; ++k) {
      SortKey& key = keys[static_cast<std::size_t>(k)];
      if (!opensGroup(static_cast<std::uint32_t>(k))) continue;
      std::memcpy(names.get() + place * scanner::NameWidth, recordOf(key).Name, scanner::NameWidth);
      key.index = static_cast<std::uint32_t>(place++);
    }
  });
  return true;
}

// The end of a report: the progress texts of rows 22 and 23 cleared when `clearProgress` (a
// report printed behind leaves the screen alone), the end line, the file closed.
void endReport(bool clearProgress) {
  const state::Settings& s = state::settings;
  if (clearProgress) console::clearBlock(22, 1, 23, 80, s.NormalColour);
  output::channel.OutputLine = s.DocumentEndString;
  output::emitLine();
  if (output::channel.OutputToFile) output::closeOutput();
  output::channel.ReportFileMode = false;
}

// The printing of a report from its sorted keys, from its first page to its end, its groups
// printed in parts when `inParts`.
void printFromKeys(ReferenceKeys& keys, bool clearProgress, bool inParts) {
  // A report printed at once has its blocks written behind too: everything it printed is
  // written by its end, by any message or key wait, and a failed write shows at the next flush.
  if (clearProgress && output::channel.OutputToFile) output::writeBlocksBehind();
  output::startReportPage();
  printGroupsFromKeys(keys, inParts && reportTuning.printInParts && output::channel.OutputToFile);
  if (!report.ReservedPass) printSingleReferencesFromKeys(keys);
  endReport(clearProgress);
}

// The user-label report is printed behind the program when the reserved-word pass follows it
// and it goes to a file.
bool printsBehind() {
  return reportTuning.printBehind && output::channel.OutputToFile && !report.ReservedPass &&
         state::program.ReservedXrefWanted;
}

}  // namespace

void printCrossReference() {
  const state::Settings& s = state::settings;
  output::awaitReportBehind();
  printedNames.names = nullptr;
  if (refs.ScanAborted) return;
  report.NameWidth = refs.LongestNameLength;
  report.ReservedPass = refs.ReservedWordPass;
  output::channel.ReportNameWidth = refs.LongestNameLength;
  report.NumbersPerLine = (s.ListWidth - report.NameWidth + 3) / 5 + 1;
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
  // A table of the scanner's records is sorted, matched and printed on its keys; any other is
  // sorted itself.
  ReferenceKeys keys;
  const bool keyed = reportTuning.fromKeys && makeReferenceKeys(&record(1), report.RefCount, keys);
  if (keyed)
    sortReferenceKeys(keys);
  else
    sortReferences();
  if (!report.ReservedPass) {
    console::writeAt("Matching..", 23, 30, s.NormalColour);
    console::refresh();
    if (keyed)
      matchLabelUsesFromKeys(keys);
    else
      matchLabelUses();
    console::writeAt("Sorting...", 23, 40, s.NormalColour);
    console::refresh();
    if (keyed)
      sortReferenceKeys(keys);
    else
      sortReferences();
  }
  console::writeAt("Printing...", 23, 51, s.NormalColour);
  console::refresh();

  if (keyed && printsBehind()) {
    // The keys and the names go with the printing, which the next pass does not wait for.
    struct Held {
      ReferenceKeys keys;
      std::unique_ptr<char[]> names;
    };
    auto held = std::make_shared<Held>();
    held->keys = std::move(keys);
    if (takeNamesOutOfTable(held->keys, held->names)) {
      printedNames.names = held->names.get();
      // Printed on its own thread alone, unless the next pass replays what the first one kept
      // (and so has little to do): a pass that reads and scans the program again is slowed
      // down more by the printing's threads than they speed the printing up.
      const bool inParts = state::program.WordsKept;
      output::printReportBehind([held, inParts] { printFromKeys(held->keys, false, inParts); });
      console::clearBlock(22, 1, 23, 80, s.NormalColour);
      return;
    }
    keys = std::move(held->keys);
  }
  if (keyed) {
    printFromKeys(keys, true, true);
    return;
  }
  output::startReportPage();
  printGroups();
  if (!report.ReservedPass) printSingleReferences();
  endReport(true);
}

}  // namespace xref
