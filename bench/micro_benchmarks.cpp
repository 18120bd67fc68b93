// Micro-benchmarks of the hot paths of a cross-reference run: reading source lines, the
// tokenizer on one line, the reserved-word lookup, storing a reference, sorting a million
// references, matching label uses, and printing a report. Each works on the program's own
// state, set up here as a batch run would.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "output/channel.h"
#include "output/text_file.h"
#include "run/startup.h"
#include "scanner/capture.h"
#include "scanner/reference_table.h"
#include "scanner/tokenizer.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/record_routines.h"
#include "wordlists/reserved_words.h"
#include "xref/cross_reference.h"
#include "xref/reference_sort.h"

namespace {

// Lines of the kind a structured BASIC program holds.
const std::vector<std::string> SampleLines = {
    "    Total% = Total% + Count%(Index%) * 2",
    "    PRINT \"Customer: \"; CustName$; TAB(40); Balance#",
    "    IF Amount! > Limit! THEN GOSUB ShowError ELSE Amount! = 0",
    "ReadNext: LINE INPUT #1, Record$",
    "    CALL UpdateTotals(Invoice&, Rate!, \"a:b\")",
    "SUB PrintReport (Page%, Heading$) STATIC",
    "    FOR Row% = 1 TO MaxRows%: Grid%(Row%) = &HFF: NEXT Row%",
    "DECLARE FUNCTION Area! (W!, H!)",
    "    x = 1.5E+10 / rec.Field - Fnx(3)  ' scaled value",
    "    DATA 12, 7, \"red\", 3.5",
};

// A batch run's settings with a table of `maxRefs` slots and the built-in word list.
void setUp(std::int32_t maxRefs) {
  run::resetAllState();
  state::Settings& s = state::settings;
  s.DateTimeStamp = state::makeDateTimeStamp(2026, 12, 22, 12, 0);
  state::makeScreenLines(s);
  const state::CommandLineResult parsed = state::parseCommandLine("", s);
  state::makeMarginTexts(s);
  s.Mode = state::printModeFrom(parsed);
  state::derivePrintSettings(s);
  state::applyMemoryRule(s, static_cast<std::int64_t>(maxRefs) * 64 + 6000);
  scanner::allocateReferenceTable(s.MaxRefs);
  wordlists::loadBuiltInWordList();
  state::program.SourceFileName = "BENCH.BAS";
  state::program.HeaderName = "BENCH.BAS";
  state::program.LineNumberText = "  42";
}

// A source file of `lines` lines in a directory of its own.
std::string writeSource(std::size_t lines) {
  char dir[] = "/tmp/quernax-micro-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  const std::string path = std::string(dir) + "/BENCH.BAS";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (std::size_t k = 0; k < lines; ++k) {
    const std::string& line = SampleLines[k % SampleLines.size()];
    std::fwrite(line.data(), 1, line.size(), f);
    std::fwrite("\r\n", 1, 2, f);
  }
  std::fclose(f);
  return path;
}

void BM_ReadLines(benchmark::State& state) {
  setUp(1000);
  const std::string path = writeSource(100000);
  std::int64_t lines = 0;
  for (auto _ : state) {
    bool atEnd = false;
    for (;;) {
      const std::string& line = output::readTextLine(path, atEnd);
      if (atEnd) break;
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
  }
  state.SetItemsProcessed(lines);
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

// The same lines found by splitLines in the file's bytes, as each worker of the source pass
// finds the lines of its chunk.
void BM_SplitLines(benchmark::State& state) {
  std::string bytes;
  for (std::size_t k = 0; k < 100000; ++k) bytes += SampleLines[k % SampleLines.size()] + "\r\n";
  std::int64_t lines = 0;
  for (auto _ : state) {
    output::splitLines(bytes, 64 * 1024, true, [&lines](std::size_t offset, std::size_t length) {
      benchmark::DoNotOptimize(offset + length);
      ++lines;
    });
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);

// removeStringLiterals, checkPlainAscii and scanLine on one line, as the source pass runs them.
void BM_TokenizeLine(benchmark::State& state) {
  setUp(1 << 20);
  std::size_t k = 0;
  for (auto _ : state) {
    scanner::tokenizer.SourceLine = SampleLines[k++ % SampleLines.size()];
    scanner::removeStringLiterals();
    scanner::checkPlainAscii();
    scanner::scanLine();
    if (scanner::refs.NextRefIndex > (1 << 20) - 64) scanner::refs.NextRefIndex = 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TokenizeLine);

void BM_IsReservedWord(benchmark::State& state) {
  setUp(1000);
  std::vector<std::string> keys;
  for (const char* word : {"PRINT", "TOTAL%", "GOSUB", "CUSTNAME$", "NEXT", "X", "A?", "LINE"}) {
    std::string key(word);
    key.resize(16, ' ');
    keys.push_back(key);
  }
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(wordlists::isReservedWord(keys[k++ % keys.size()]));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_IsReservedWord);

void BM_CaptureReference(benchmark::State& state) {
  setUp(1 << 20);
  const std::vector<std::string> tokens = {"Total%", "CustName$", "ReadNext", "x", "Index%"};
  std::size_t k = 0;
  for (auto _ : state) {
    scanner::captureReference(tokens[k++ % tokens.size()], false);
    if (scanner::refs.NextRefIndex > (1 << 20) - 2) scanner::refs.NextRefIndex = 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CaptureReference);

// `count` references as a program gives them: names from a vocabulary of `names` words in
// varied letter case, mostly uses, in line order with a few per line.
std::vector<scanner::ReferenceRecord> makeReferences(std::size_t count, std::size_t names) {
  std::mt19937 random(1991);
  std::vector<std::string> vocabulary;
  for (std::size_t k = 0; k < names; ++k)
    vocabulary.push_back("Name" + std::to_string(k * 7919 % 100003) + "%");
  std::vector<scanner::ReferenceRecord> table(count);
  for (std::size_t i = 0; i < count; ++i) {
    scanner::ReferenceRecord& r = table[i];
    std::memset(&r, 0, sizeof r);
    r.GroupMark = r.DefinitionMark = random() % 20 == 0 ? ' ' : 'x';
    std::string name = vocabulary[random() % names];
    if (random() % 10 == 0) name = state::upperCased(name);
    std::memset(r.Name, ' ', sizeof r.Name);
    std::memcpy(r.Name, name.data(), name.size());
    char line[6];
    std::snprintf(line, sizeof line, "%4d ", static_cast<int>((i / 3 + 1) % 10000));
    std::memcpy(r.LineText, line, 5);
  }
  return table;
}

void BM_SortReferences(benchmark::State& state) {
  const std::vector<scanner::ReferenceRecord> original = makeReferences(1000000, 50000);
  std::vector<scanner::ReferenceRecord> table;
  for (auto _ : state) {
    state.PauseTiming();
    table = original;
    state.ResumeTiming();
    xref::sortReferenceRecords(table.data(), static_cast<std::int64_t>(table.size()));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * original.size()));
}
BENCHMARK(BM_SortReferences)->Unit(benchmark::kMillisecond);

// The two steps of the report's sort on keys: making the keys of a table, and sorting them.
// Keys of a table of 50,000 names (a user-label pass) and of 50 (a reserved-word pass).
void BM_MakeReferenceKeys(benchmark::State& state) {
  const std::vector<scanner::ReferenceRecord> table =
      makeReferences(1000000, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    xref::ReferenceKeys keys;
    benchmark::DoNotOptimize(
        xref::makeReferenceKeys(table.data(), static_cast<std::int64_t>(table.size()), keys));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * table.size()));
}
BENCHMARK(BM_MakeReferenceKeys)->Arg(50000)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_SortReferenceKeys(benchmark::State& state) {
  const std::vector<scanner::ReferenceRecord> table = makeReferences(1000000, 50000);
  xref::ReferenceKeys original, keys;
  xref::makeReferenceKeys(table.data(), static_cast<std::int64_t>(table.size()), original);
  keys.keys.reset(new xref::SortKey[original.size]);
  keys.size = original.size;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(&original[0], &original[0] + original.size, &keys[0]);
    state.ResumeTiming();
    xref::sortReferenceKeys(keys);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size));
}
BENCHMARK(BM_SortReferenceKeys)->Unit(benchmark::kMillisecond);

// The record routine on the records themselves, for comparison with the keyed sort above.
void BM_SortReferencesOnRecords(benchmark::State& state) {
  const std::vector<scanner::ReferenceRecord> original = makeReferences(1000000, 50000);
  std::vector<scanner::ReferenceRecord> table;
  for (auto _ : state) {
    state.PauseTiming();
    table = original;
    state.ResumeTiming();
    wordlists::sortFixedRecordsNoCase(reinterpret_cast<char*>(table.data()),
                                      static_cast<std::int64_t>(table.size()), 0, 64, 0, 64);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * original.size()));
}
BENCHMARK(BM_SortReferencesOnRecords)->Unit(benchmark::kMillisecond);

// A sorted table of 300,000 references in the program's table, ready for matching or printing.
void loadSortedTable() {
  const std::int32_t count = 300000;
  setUp(count + 10);
  std::vector<scanner::ReferenceRecord> records = makeReferences(count, 20000);
  xref::sortReferenceRecords(records.data(), count);
  std::memcpy(&scanner::refs.ReferenceTable[1], records.data(), records.size() * sizeof records[0]);
  xref::report.RefCount = count;
  scanner::refs.NextRefIndex = count + 1;
  scanner::refs.LongestNameLength = 10;
}

void BM_MatchLabelUses(benchmark::State& state) {
  loadSortedTable();
  std::vector<scanner::ReferenceRecord> saved(&scanner::refs.ReferenceTable[1],
                                              &scanner::refs.ReferenceTable[1] + 300000);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(&scanner::refs.ReferenceTable[1], saved.data(), saved.size() * sizeof saved[0]);
    state.ResumeTiming();
    xref::matchLabelUses();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * saved.size()));
}
BENCHMARK(BM_MatchLabelUses)->Unit(benchmark::kMillisecond);

// printCrossReference of the reserved-word kind (sort and print, no matching) into a file.
void BM_PrintReport(benchmark::State& state) {
  loadSortedTable();
  std::vector<scanner::ReferenceRecord> saved(&scanner::refs.ReferenceTable[1],
                                              &scanner::refs.ReferenceTable[1] + 300000);
  char dir[] = "/tmp/quernax-micro-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  const std::string path = std::string(dir) + "/BENCH.RWD";
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(&scanner::refs.ReferenceTable[1], saved.data(), saved.size() * sizeof saved[0]);
    scanner::refs.NextRefIndex = 300001;
    scanner::refs.ReservedWordPass = true;
    output::channel.OutputToFile = true;
    output::channel.ReportFileName = path;
    output::channel.SectionTitle = "Res Words";
    state.ResumeTiming();
    xref::printCrossReference();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * saved.size()));
  std::remove(path.c_str());
  rmdir(dir);
}
BENCHMARK(BM_PrintReport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
