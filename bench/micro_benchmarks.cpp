// Micro-benchmarks of the hot paths of a cross-reference run: reading source lines, the
// tokenizer on one line, the reserved-word lookup, storing a reference, ordering a million
// references, and printing a report. Each works on the program's own state, set up here as a
// batch run would.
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
#include "scanner/references.h"
#include "scanner/tokenizer.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/record_routines.h"
#include "wordlists/reserved_words.h"
#include "xref/cross_reference.h"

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
    if (scanner::refs.NextRefIndex > (1 << 20) - 64) scanner::startPassReferences();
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
    if (scanner::refs.NextRefIndex > (1 << 20) - 2) scanner::startPassReferences();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CaptureReference);

// `count` references as a program gives them, in the program's NameTable: names from a
// vocabulary of `names` words in varied letter case, mostly uses, in line order with a few per
// line.
std::vector<scanner::Reference> makeReferences(std::size_t count, std::size_t names) {
  std::mt19937 random(1991);
  std::vector<std::uint32_t> vocabulary;
  for (std::size_t k = 0; k < names; ++k) {
    std::string name = "Name" + std::to_string(k * 7919 % 100003) + "%";
    if (k % 10 == 0) name = state::upperCased(name);
    name.resize(name.size() + scanner::NameTable::Slack, '\0');
    vocabulary.push_back(scanner::refs.names.intern(
        std::string_view(name.data(), name.size() - scanner::NameTable::Slack)));
  }
  std::vector<scanner::Reference> table;
  for (std::size_t i = 0; i < count; ++i)
    table.push_back(
        scanner::Reference{vocabulary[random() % vocabulary.size()],
                           static_cast<std::uint32_t>(1 + i / 3) |
                               (random() % 20 == 0 ? scanner::Reference::DefinitionBit : 0)});
  return table;
}

// Looking up a spelling among 50,000, as the pass does for every token.
void BM_InternSpelling(benchmark::State& state) {
  setUp(1 << 20);
  makeReferences(0, 50000);
  std::vector<std::string> tokens;
  for (std::size_t k = 0; k < 50000; k += 7) {
    std::string name = "Name" + std::to_string(k * 7919 % 100003) + "%";
    tokens.push_back(name + std::string(scanner::NameTable::Slack, '\0'));
  }
  std::size_t k = 0;
  for (auto _ : state) {
    const std::string& t = tokens[k++ % tokens.size()];
    benchmark::DoNotOptimize(scanner::refs.names.intern(
        std::string_view(t.data(), t.size() - scanner::NameTable::Slack)));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_InternSpelling);

// Spellings that share their first sixteen characters, as CustomerAddressLine1 and ...Line2.
void BM_InternSharedPrefix(benchmark::State& state) {
  setUp(1 << 20);
  std::vector<std::string> tokens;
  for (int k = 0; k < 50000; ++k)
    tokens.push_back("LongVariableName" + std::to_string(100000 + k) + "%" +
                     std::string(scanner::NameTable::Slack, '\0'));
  std::size_t k = 0;
  for (auto _ : state) {
    const std::string& t = tokens[k++ % tokens.size()];
    benchmark::DoNotOptimize(scanner::refs.names.intern(
        std::string_view(t.data(), t.size() - scanner::NameTable::Slack)));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_InternSharedPrefix);

// The order of a million references of 50,000 names: ranks, matching, the counting sort.
void BM_MakeCrossReference(benchmark::State& state) {
  setUp(1 << 21);
  const std::vector<scanner::Reference> table = makeReferences(1000000, 50000);
  xref::CrossReference x;
  for (auto _ : state) xref::makeCrossReference(table, scanner::refs.names, false, 12, x);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * table.size()));
}
BENCHMARK(BM_MakeCrossReference)->Unit(benchmark::kMillisecond);

// printCrossReference of the reserved-word kind (order and print, no matching) into a file.
void BM_PrintReport(benchmark::State& state) {
  setUp(1 << 20);
  const std::vector<scanner::Reference> saved = makeReferences(300000, 200);
  char dir[] = "/tmp/quernax-micro-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  const std::string path = std::string(dir) + "/BENCH.RWD";
  for (auto _ : state) {
    state.PauseTiming();
    scanner::refs.ReferenceTable = saved;
    scanner::refs.NextRefIndex = static_cast<std::int32_t>(saved.size()) + 1;
    scanner::refs.ReservedWordPass = true;
    scanner::refs.LongestNameLength = 12;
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
