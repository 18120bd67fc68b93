#include "xref/cross_reference.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "console/screen.h"
#include "output/channel.h"
#include "scanner/capture.h"
#include "state/program_state.h"
#include "state/settings.h"

namespace xref {

ReportState report;

namespace {

// ---- Order ----

// The words of a name's 40-character field (blank-padded) with a..z folded, as numbers whose
// order is the byte order of the field.
void foldedWords(std::string_view name, std::uint64_t* words) {
  char field[scanner::NameWidth];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, name.data(), name.size());
  for (std::size_t w = 0; w < scanner::NameWidth / 8; ++w) {
    std::uint64_t v;
    std::memcpy(&v, field + 8 * w, 8);
    v = state::foldEightBytes(v);
    words[w] = std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
  }
}

// The first of those words alone. `name` lies in a NameTable entry, whose NameWidth bytes can
// all be read whatever its length.
std::uint64_t foldedHead(std::string_view name) {
  if constexpr (std::endian::native != std::endian::little) {
    std::uint64_t words[scanner::NameWidth / 8];
    foldedWords(name, words);
    return words[0];
  } else {
    std::uint64_t v;
    std::memcpy(&v, name.data(), 8);
    if (name.size() < 8) {
      const std::uint64_t kept = (std::uint64_t{1} << (8 * name.size())) - 1;
      v = (v & kept) | (0x2020202020202020ull & ~kept);
    }
    return __builtin_bswap64(state::foldEightBytes(v));
  }
}

// A spelling as the sort of the names sees it: its first eight folded bytes; and, for the few
// that share those, all of its folded field.
struct NameKey {
  std::uint64_t head;
  std::uint32_t position;  // in the spellings being ranked
};

struct FullKey {
  std::uint64_t words[scanner::NameWidth / 8];
  std::uint32_t position;
};

// Sorts the keys by their first word in passes of Bits bits, each stable, skipping a digit that
// every key shares; `room` is working room of the same size, `count` that of the counts.
template <unsigned Bits>
void radixSortByHead(std::vector<NameKey>& keys, std::vector<NameKey>& room,
                     std::vector<std::uint32_t>& count) {
  constexpr std::uint64_t Digit = (std::uint64_t{1} << Bits) - 1;
  room.resize(keys.size());
  for (unsigned shift = 0; shift < 64; shift += Bits) {
    count.assign(std::size_t{1} << Bits, 0);
    for (const NameKey& k : keys) ++count[k.head >> shift & Digit];
    if (count[keys[0].head >> shift & Digit] == keys.size()) continue;
    std::uint32_t total = 0;
    for (std::uint32_t& c : count) total += std::exchange(c, total);
    for (const NameKey& k : keys) room[count[k.head >> shift & Digit]++] = k;
    keys.swap(room);
  }
}

// Sorts the keys by their first word, stable. A few are sorted in place, their positions
// (all different) breaking ties as a stable sort would. Digits of sixteen bits take fewer
// passes but 65,536 counts each, which only pays for many names.
void sortByFirstWord(std::vector<NameKey>& keys, std::vector<NameKey>& room,
                     std::vector<std::uint32_t>& count) {
  if (keys.size() < 256) {
    std::sort(keys.begin(), keys.end(), [](const NameKey& a, const NameKey& b) {
      return a.head != b.head ? a.head < b.head : a.position < b.position;
    });
  } else if (keys.size() < 32768) {
    radixSortByHead<8>(keys, room, count);
  } else {
    radixSortByHead<16>(keys, room, count);
  }
}

// The use `use` (holding "?") names the definition `label` when their 40-character fields
// agree wherever the use holds no "?".
bool matchesWithWildcards(std::string_view use, std::string_view label) {
  for (std::size_t k = 0; k < scanner::NameWidth; ++k) {
    const char u = k < use.size() ? use[k] : ' ';
    const char l = k < label.size() ? label[k] : ' ';
    if (u != '?' && u != l) return false;
  }
  return true;
}

// Working room of makeCrossReference, kept from one report to the next.
struct OrderRoom {
  std::vector<std::uint32_t> rank;        // per spelling: rank of its folded name + 1, 0 unused
  std::vector<std::uint8_t> marks;        // per spelling: Defined, Matched
  std::vector<std::uint32_t> used;        // the spellings the pass used
  std::vector<std::uint32_t> numeric;     // those of them that are numeric labels
  std::vector<NameKey> keys;              // of the others, sorted by folded name
  std::vector<NameKey> keysSorted;        // working room of the radix sort
  std::vector<std::uint32_t> counts;      // and its counts
  std::vector<FullKey> run;               // the names that share their first eight bytes
  std::vector<std::uint32_t> labelPlace;  // per rank: its place among the label group's ranks
  std::vector<std::uint32_t> labelRanks;  // the label group's ranks, in order
  std::vector<std::uint32_t> bucket;      // per spelling: bucket of its uses, of its definitions
  std::vector<std::uint32_t> buckets;     // counting sort
};

OrderRoom orderRoom;

enum : std::uint8_t { Defined = 1, Matched = 2 };

}  // namespace

void makeCrossReference(const std::vector<scanner::Reference>& references,
                        const scanner::NameTable& names, bool reservedWords, int nameWidth,
                        CrossReference& into) {
  OrderRoom& room = orderRoom;
  into.reservedWords = reservedWords;
  into.nameWidth = nameWidth;
  into.names = &names;
  into.occurrences.clear();
  into.groups.clear();
  into.labelGroups = into.numericLabelGroups = into.labelReferences = into.largestLine = 0;

  // The spellings used, and which of them are defined.
  room.rank.assign(names.size(), 0);
  room.marks.assign(names.size(), 0);
  room.used.clear();
  room.used.reserve(names.size());
  for (const scanner::Reference& r : references) {
    const std::uint32_t k = r.spelling;
    if (room.rank[k] == 0) {
      room.rank[k] = 1;
      room.used.push_back(k);
    }
    if (r.isDefinition()) room.marks[k] |= Defined;
    into.largestLine = std::max(into.largestLine, r.line());
  }

  // Numeric labels rank first, in numeric order: by their number of digits, then digit by
  // digit (they are stored without leading zeros). The others rank by their folded names:
  // spellings that differ only in letter case share one. One walk over the spellings takes
  // the numeric labels aside and the others' keys, positions in `used`.
  room.numeric.clear();
  room.keys.clear();
  room.keys.reserve(room.used.size());  // taken at once, not grown into
  for (std::uint32_t i = 0; i < room.used.size(); ++i) {
    const std::uint32_t k = room.used[i];
    if (names.isNumeric(k))
      room.numeric.push_back(k);
    else
      room.keys.push_back(NameKey{foldedHead(names.spelling(k)), i});
  }
  std::sort(room.numeric.begin(), room.numeric.end(), [&names](std::uint32_t a, std::uint32_t b) {
    const std::string_view x = names.spelling(a), y = names.spelling(b);
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  for (std::uint32_t i = 0; i < room.numeric.size(); ++i) room.rank[room.numeric[i]] = i + 1;
  const auto numericRanks = static_cast<std::uint32_t>(room.numeric.size());

  // A radix sort of the keys by the first eight folded bytes, then the runs that share them
  // by their whole fields.
  sortByFirstWord(room.keys, room.keysSorted, room.counts);
  std::uint32_t ranks = numericRanks;
  for (std::size_t run = 0; run < room.keys.size();) {
    std::size_t end = run + 1;
    while (end < room.keys.size() && room.keys[end].head == room.keys[run].head) ++end;
    if (end - run == 1) {
      room.rank[room.used[room.keys[run].position]] = ++ranks;
    } else {
      room.run.clear();
      // The names of a run stand in the name table in no order: each is asked for ahead.
      constexpr std::size_t Ahead = CrossReference::NamesAhead;
      for (std::size_t k = run; k < end && k < run + Ahead; ++k)
        names.prefetch(room.used[room.keys[k].position]);
      for (std::size_t k = run; k < end; ++k) {
        if (k + Ahead < end) names.prefetch(room.used[room.keys[k + Ahead].position]);
        FullKey full;
        foldedWords(names.spelling(room.used[room.keys[k].position]), full.words);
        full.position = room.keys[k].position;
        room.run.push_back(full);
      }
      std::sort(room.run.begin(), room.run.end(), [](const FullKey& a, const FullKey& b) {
        return std::lexicographical_compare(a.words, a.words + scanner::NameWidth / 8, b.words,
                                            b.words + scanner::NameWidth / 8);
      });
      for (std::size_t k = 0; k < room.run.size(); ++k) {
        if (k == 0 || !std::equal(room.run[k].words, room.run[k].words + scanner::NameWidth / 8,
                                  room.run[k - 1].words))
          ++ranks;
        room.rank[room.used[room.run[k].position]] = ranks;
      }
    }
    run = end;
  }

  // Matching: a use whose spelling is that of a definition exactly, or by the wildcard rule
  // when it holds "?", joins the label group.
  if (!reservedWords) {
    std::vector<std::uint32_t> defined;
    for (const std::uint32_t k : room.used)
      if (room.marks[k] & Defined) defined.push_back(k);
    for (const std::uint32_t k : room.used) {
      if (room.marks[k] & Defined) {
        room.marks[k] |= Matched;
        continue;
      }
      const std::string_view use = names.spelling(k);
      if (use.find('?') == std::string_view::npos) continue;
      for (const std::uint32_t d : defined) {
        if (matchesWithWildcards(use, names.spelling(d))) {
          room.marks[k] |= Matched;
          break;
        }
      }
    }
  }

  // The ranks of the label group, numbered in their order: those of a spelling that is defined
  // (in either report) or matched (in the user-label report).
  const auto inLabelGroup = [&](std::uint32_t k) {
    return (room.marks[k] & Defined) || (!reservedWords && (room.marks[k] & Matched));
  };
  room.labelPlace.assign(ranks, 0);
  for (const std::uint32_t k : room.used)
    if (inLabelGroup(k)) room.labelPlace[room.rank[k] - 1] = 1;
  room.labelRanks.clear();
  for (std::uint32_t r = 0; r < ranks; ++r) {
    if (room.labelPlace[r] == 0) continue;
    room.labelPlace[r] = static_cast<std::uint32_t>(room.labelRanks.size());
    room.labelRanks.push_back(r);
  }
  const auto labelBuckets = static_cast<std::uint32_t>(2 * room.labelRanks.size());

  // One counting sort on (group, rank, definition), stable: within a bucket the references
  // stay in capture order, which is line order. The label group's buckets come first, a
  // definition and a use for each of its ranks; then one for each rank, the uses of the
  // variable group, which holds no definition.
  room.bucket.resize(2 * names.size());
  for (const std::uint32_t k : room.used) {
    const std::uint32_t rank = room.rank[k] - 1;
    const bool labelUse = !reservedWords && (room.marks[k] & Matched);
    const std::uint32_t place = inLabelGroup(k) ? room.labelPlace[rank] : 0;
    room.bucket[2 * k] = labelUse ? place * 2 + 1 : labelBuckets + rank;
    room.bucket[2 * k + 1] = place * 2;
  }
  const auto bucketOf = [&](const scanner::Reference& r) {
    return room.bucket[2 * r.spelling + (r.isDefinition() ? 1 : 0)];
  };
  room.buckets.assign(std::size_t{labelBuckets} + ranks + 1, 0);
  for (const scanner::Reference& r : references) ++room.buckets[bucketOf(r) + 1];
  for (std::size_t b = 1; b < room.buckets.size(); ++b) room.buckets[b] += room.buckets[b - 1];
  into.occurrences.resize(references.size());
  Occurrence* const occurrences = into.occurrences.data();
  for (const scanner::Reference& r : references) {
    const std::uint32_t b = bucketOf(r);
    occurrences[room.buckets[b]++] =
        Occurrence{r.line(), r.isDefinition(), r.spelling, b < labelBuckets};
  }

  // The groups: runs of one folded name, read from the buckets (each holds references of one
  // rank, in the label group or not), which the sort has left at the end of each; in the
  // user-label report the first use of the variable group opens a group of its own even under a
  // label's name. There is at most a group for each label rank and one for each rank: their
  // room is taken at once rather than grown into.
  into.groups.reserve(std::min<std::size_t>(references.size(), room.labelRanks.size() + ranks));
  std::uint32_t lastRank = 0;
  bool lastLabel = true;
  for (std::size_t b = 0; b + 1 < room.buckets.size(); ++b) {
    const std::uint32_t begin = b == 0 ? 0 : room.buckets[b - 1];
    const std::uint32_t end = room.buckets[b];
    if (begin == end) continue;
    const bool label = b < labelBuckets;
    // The rank as room.rank holds it (from 1).
    const std::uint32_t rank = (label ? room.labelRanks[b / 2] : b - labelBuckets) + 1;
    const bool sectionEnds = !reservedWords && lastLabel && !label;
    if (into.groups.empty() || rank != lastRank || sectionEnds)
      into.groups.push_back(Group{begin, 0, rank <= numericRanks, rank});
    into.groups.back().count += end - begin;
    if (!reservedWords && label) {
      into.labelGroups = static_cast<std::uint32_t>(into.groups.size());
      into.labelReferences = end;
      if (rank <= numericRanks) into.numericLabelGroups = into.labelGroups;
    }
    lastRank = rank;
    lastLabel = label;
  }
}

namespace {

// ---- Printing ----

// The totals line of a section.
void emitTotals(std::int32_t names, std::int32_t references) {
  const state::Settings& s = state::settings;
  std::string& line = output::channel.OutputLine;
  line.assign(s.MarginText);
  line += state::numberText(names);
  line += ' ';
  line += output::channel.SectionTitle;
  line += "     ";
  line += state::numberText(references);
  line += " References     ";
  line += state::numberText(s.MaxRefs);
  line += " Total Ref Limit";
  output::emitLine();
}

// SectionTitle keeps the width of "Line Labels" in the user-label report.
void setSectionTitle(std::string_view title) {
  std::string text(title);
  if (text.size() < 11) text.resize(11, ' ');
  output::channel.SectionTitle = text;
}

// A report line being made. The longest a report line can be (margin, name and the line
// numbers of ListWidth) fits with room to spare; more is never written.
struct LineBuilder {
  static constexpr std::size_t Room = 512;
  char text[Room];
  std::size_t size = 0;

  void clear() { size = 0; }
  void append(std::string_view s) {
    const std::size_t n = std::min(s.size(), Room - size);
    if (n != 0) std::memcpy(text + size, s.data(), n);
    size += n;
  }
  void blanks(std::size_t n) {
    n = std::min(n, Room - size);
    std::memset(text + size, ' ', n);
    size += n;
  }
  // The line text of a reference: its line number right-aligned in the report's field (four
  // places, or as many as the largest line number of the report takes) and a blank.
  [[gnu::always_inline]] void lineText(std::uint32_t number) {
    const std::size_t field = static_cast<std::size_t>(report.LineFieldWidth);
    if (Room - size < field + 1) return;
    if (field == 4)
      scanner::formatFourInto(text + size, number);
    else
      scanner::formatNumberInto(text + size, static_cast<int>(field), number);
    text[size + field] = ' ';
    size += field + 1;
  }
  std::string_view view() const { return std::string_view(text, size); }
};

// The line being built, the previous group's last line with its closing blank, then the
// section end line.
void endSection(LineBuilder& line) {
  line.append(" ");
  output::emitText(line.view());
  line.clear();
  output::channel.OutputLine = " ";
  output::emitLine();
  output::countReportLine();
}

void closeLabelSection(LineBuilder& line, std::int32_t e) {
  report.InLabelSection = false;
  report.FirstNameOfSection = true;
  endSection(line);
  report.LabelRefCount = e - 1;
  emitTotals(report.NameCount, report.LabelRefCount);
  setSectionTitle("Variables");
  output::startReportPage();
  report.NameCount = 0;
}

void printGroups(const CrossReference& x) {
  const state::Settings& s = state::settings;
  report.NameCount = 0;
  report.InLabelSection = true;
  report.FirstNameOfSection = true;
  report.LabelRefCount = 0;
  const auto continuation = static_cast<std::size_t>(s.LeftMargin + x.nameWidth + 1);
  LineBuilder line;
  for (std::uint32_t g = 0; g < x.groups.size(); ++g) {
    const Group& group = x.groups[g];
    x.prefetchNameAhead(g);
    if (!x.reservedWords && g == x.labelGroups && report.InLabelSection)
      closeLabelSection(line, static_cast<std::int32_t>(group.first) + 1);
    report.NameCount += 1;
    if (report.FirstNameOfSection) {
      report.FirstNameOfSection = false;
    } else {
      line.append(" ");
      output::emitText(line.view());
      // The numeric labels' part of the label section ends with a line holding one blank.
      if (g == x.numericLabelGroups && report.InLabelSection) {
        output::channel.OutputLine = " ";
        output::emitLine();
        output::countReportLine();
      }
    }
    output::countReportLine();
    const std::string_view name = x.name(group);
    line.clear();
    line.append(s.MarginText);
    line.append(name);
    line.blanks(
        static_cast<std::size_t>(std::max<int>(x.nameWidth - static_cast<int>(name.size()), 0)) +
        1);
    int numbersOnLine = 0;
    for (std::uint32_t e = group.first; e < group.first + group.count; ++e) {
      line.lineText(x.occurrences[e].line);
      if (++numbersOnLine == report.NumbersPerLine) {
        numbersOnLine = 0;
        output::emitText(line.view());
        output::countReportLine();
        line.clear();
        line.blanks(continuation);
      }
    }
  }
  endSection(line);
  emitTotals(report.NameCount,
             static_cast<std::int32_t>(x.occurrences.size()) - report.LabelRefCount);
  report.LabelRefCount = 0;
}

// The single-reference list: the occurrences of the groups of one, the labels first, then one
// blank line, then the variables.
void printSingleReferences(const CrossReference& x) {
  setSectionTitle("1 Ref Only");
  output::startReportPage();
  bool separatorDone = false;
  LineBuilder line;
  // The names stand in the name table in no order: each is asked for NamesAhead groups of
  // one before it is printed.
  const std::size_t groups = x.groups.size();
  std::size_t ahead = 0;
  const auto askAhead = [&] {
    while (ahead < groups && x.groups[ahead].count != 1) ++ahead;
    if (ahead < groups) x.prefetchName(static_cast<std::uint32_t>(ahead++));
  };
  for (std::uint32_t k = 0; k < CrossReference::NamesAhead; ++k) askAhead();
  for (const Group& group : x.groups) {
    if (group.count != 1) continue;
    askAhead();
    const Occurrence& o = x.occurrences[group.first];
    if (!separatorDone && !o.labelGroup) {
      separatorDone = true;
      output::channel.OutputLine = " ";
      output::emitLine();
      output::countReportLine();
    }
    line.clear();
    line.append(state::settings.MarginText);
    line.lineText(o.line);
    line.append(" ");
    const std::string_view name = x.spelling(o);
    line.append(name);
    line.blanks(scanner::NameWidth - name.size());
    output::emitText(line.view());
    output::countReportLine();
  }
}

}  // namespace

void printCrossReference() {
  const state::Settings& s = state::settings;
  scanner::ReferenceStore& refs = scanner::refs;
  if (refs.ScanAborted) return;
  const int nameWidth = refs.LongestNameLength;
  const bool reservedPass = refs.ReservedWordPass;
  output::channel.ReportNameWidth = nameWidth;
  output::channel.FirstPageOfDocument = true;
  output::channel.ReportFileMode = true;
  output::channel.OutputLine = s.PrinterSetupString;
  output::emitLine();
  refs.NextRefIndex -= 1;

  console::writeAt(" Matching and Sorting stuff .... ", 22, 10, s.ReverseColour);
  console::writeAt("Sorting...", 23, 20, s.NormalColour);
  console::refresh();
  if (!reservedPass) {
    console::writeAt("Matching..", 23, 30, s.NormalColour);
    console::refresh();
    console::writeAt("Sorting...", 23, 40, s.NormalColour);
    console::refresh();
  }
  CrossReference& x = reservedPass ? report.reservedWords : report.userLabels;
  // Without the documents that read the values after the printing, the user-label report's
  // occurrences are done with once printed: the reserved-word report takes their room, whose
  // pages are already the program's, rather than fresh memory.
  if (reservedPass && report.userLabelsMade && !s.writesBrowsableDocuments()) {
    x.occurrences.swap(report.userLabels.occurrences);
    x.groups.swap(report.userLabels.groups);
    report.userLabels.occurrences.clear();
    report.userLabels.groups.clear();
    report.userLabelsMade = false;
  }
  makeCrossReference(refs.ReferenceTable, refs.names, reservedPass, nameWidth, x);
  console::writeAt("Printing...", 23, 51, s.NormalColour);
  console::refresh();

  // The reference fields are as wide as the report's largest line number needs (four places
  // and a blank up to line 9999), with as many of them on a line as fit in the width that
  // five-character fields have: the name column and the fields take at most ListWidth + 9
  // characters, which for fields of five is (ListWidth - N + 3) \ 5 + 1 of them.
  report.LineFieldWidth = std::max(4, state::digitCount(x.largestLine));
  report.NumbersPerLine = (s.ListWidth + 8 - nameWidth) / (report.LineFieldWidth + 1);
  output::startReportPage();
  printGroups(x);
  if (!reservedPass) printSingleReferences(x);
  console::clearBlock(22, 1, 23, 80, s.NormalColour);
  output::channel.OutputLine = s.DocumentEndString;
  output::emitLine();
  if (output::channel.OutputToFile) output::closeOutput();
  output::channel.ReportFileMode = false;
  (reservedPass ? report.reservedWordsMade : report.userLabelsMade) = true;
}

}  // namespace xref
