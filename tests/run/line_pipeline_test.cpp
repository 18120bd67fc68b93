// Lines read ahead for the source pass: what is worked out of each line (the comment and
// line-number tests, the ASCII check, the tokens each pass captures with their definition
// marks), the same for every chunk size and number of workers, in file order, with the end of
// the file on the last chunk only; and a pipeline given up after its first chunk.
#include "run/line_pipeline.h"
#include "state/program_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output/text_file.h"
#include "run/startup.h"
#include "tests/support/test_support.h"
#include "wordlists/reserved_words.h"

namespace run {

using state::program;
namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// A line as the pass sees it: its text, flags, the code BadCharCode takes, and its tokens
// ("+" before a definition).
struct Seen {
  std::string text;
  int flags;
  int codeSeen;
  std::vector<std::string> tokens;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  os << "[" << s.text << "] flags " << s.flags << " code " << s.codeSeen << " tokens";
  for (const std::string& t : s.tokens) os << " " << t;
  return os;
}

constexpr int TooLong = PreparedLine::TooLong, Apostrophe = PreparedLine::Apostrophe,
              Longer = PreparedLine::LongerThanOne, Digit = PreparedLine::DigitFirst,
              Rem = PreparedLine::RemComment, NotAscii = PreparedLine::NotAscii;

const std::string LongLine(249, 'A');

// The program, and what each line gives in the user-label pass and in the reserved-word pass.
struct Case {
  std::string line;
  int flags;
  int codeSeen;
  std::vector<std::string> userTokens;
  std::vector<std::string> reservedTokens;
};

const std::vector<Case> Cases = {
    {"Start: PRINT X", Longer, 'X', {"+Start", "X"}, {"PRINT"}},
    {"' comment", Apostrophe, -1, {}, {}},
    {"", 0, -1, {}, {}},
    {"10 PRINT X", Longer | Digit, 'X', {"X"}, {"PRINT"}},
    {"5", Digit, '5', {}, {}},
    {"rem note", Longer | Rem, -1, {}, {}},
    {"A$ = \"x:y\" + B$", Longer, '$', {"A$", "B$"}, {}},
    {"\tX = 1 'note", Longer, '\'', {"X"}, {}},
    {"PRINT \xE9", Longer | NotAscii, 0xE9, {}, {}},
    {LongLine, TooLong, -1, {}, {}},
    {"SUB Report (Total%)", Longer, ')', {"+Report", "Total%"}, {}},
    {"CLS:PRINT", Longer, 'T', {}, {"+CLS", "PRINT"}},
    {"DATA red, green", Longer, 'n', {}, {"DATA"}},
    {"  'indented", Apostrophe, -1, {}, {}},
};

PreparationRule ruleFor(bool scan, bool reservedPass) {
  PreparationRule rule;
  rule.scan = scan;
  rule.reservedPass = reservedPass;
  return rule;
}

Seen seen(const PreparedChunk& chunk, const PreparedLine& line) {
  Seen s{std::string(chunk.lineText(line)), line.flags, line.codeSeen, {}};
  for (std::uint32_t k = 0; k < line.tokenCount; ++k) {
    const scanner::ScannedToken& t = chunk.tokens[line.firstToken + k];
    s.tokens.push_back((t.isDefinition ? "+" : "") + std::string(chunk.tokenOf(t)));
  }
  return s;
}

class LinePipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAllState();
    wordlists::reservedWords.ReservedWordCount = wordlists::BuiltInWordCount;
    wordlists::loadBuiltInWordList();
    std::string text;
    for (const Case& c : Cases) text += c.line + "\r\n";
    writeFile("T.BAS", text);
  }
  void TearDown() override {
    bool atEnd = false;
    output::readTextLine("", atEnd);
    pipelineTuning = PipelineTuning{};
    resetAllState();
  }
  TempDir dir;
};

TEST_F(LinePipelineTest, EveryLineInOrderForEveryChunkSizeAndWorkerCount) {
  for (bool reservedPass : {false, true}) {
    std::vector<Seen> expected;
    for (const Case& c : Cases)
      expected.push_back(
          {c.line, c.flags, c.codeSeen, reservedPass ? c.reservedTokens : c.userTokens});
    for (std::size_t chunkBytes : {1, 2, 3, 5, 100, 4096}) {
      for (int workers : {0, 1, 3}) {
        pipelineTuning = PipelineTuning{chunkBytes, workers};
        wordlists::isReservedWord(std::string_view("                ", 16));
        std::vector<Seen> got;
        {
          LinePipeline pipeline("T.BAS", ruleFor(true, reservedPass));
          while (true) {
            const PreparedChunk& chunk = pipeline.next();
            // A chunk ends where a line starts: after a LF, or at the end of the file.
            EXPECT_TRUE(chunk.endOfFile || chunk.text.back() == '\n');
            for (const PreparedLine& line : chunk.lines) got.push_back(seen(chunk, line));
            if (chunk.endOfFile) break;
            ASSERT_LE(got.size(), Cases.size());
          }
        }
        bool atEnd = false;
        output::readTextLine("", atEnd);
        EXPECT_EQ(got, expected) << "chunk " << chunkBytes << ", workers " << workers
                                 << ", reserved pass " << reservedPass;
      }
    }
  }
}

// The user-label pass that keeps the reserved words gives its own tokens as before; the
// reserved-word pass that replays them gives, line for line, the flags and tokens of the
// reserved-word pass, in the chunks of the first pass, and the code BadCharCode takes on the
// last line of each chunk that sets it. Nothing is read: the file is gone by then.
TEST_F(LinePipelineTest, KeptReservedWordsReplayTheReservedWordPass) {
  std::vector<const Case*> program;  // the cases six times over
  std::string text;
  for (int copy = 0; copy < 6; ++copy)
    for (const Case& c : Cases) {
      program.push_back(&c);
      text += c.line + "\r\n";
    }
  writeFile("R.BAS", text);
  for (std::size_t chunkBytes : {1, 3, 5, 100, 4096}) {
    for (int workers : {0, 1, 3}) {
      SCOPED_TRACE("chunk " + std::to_string(chunkBytes) + ", workers " + std::to_string(workers));
      pipelineTuning = PipelineTuning{chunkBytes, workers};
      wordlists::isReservedWord(std::string_view("                ", 16));
      keptWords = KeptWordStore{};
      PreparationRule keep = ruleFor(true, false);
      keep.keepWords = true;
      std::vector<std::size_t> chunkEnds;  // the line after each chunk of the first pass
      std::vector<int> codes;              // what each line of the replay sets BadCharCode to
      std::size_t n = 0;
      {
        LinePipeline pipeline("R.BAS", keep);
        while (true) {
          const PreparedChunk& chunk = pipeline.next();
          std::size_t lastCode = n + chunk.lines.size();
          for (const PreparedLine& line : chunk.lines) {
            ASSERT_LT(n, program.size());
            const Case& c = *program[n];
            EXPECT_EQ(seen(chunk, line), (Seen{c.line, c.flags, c.codeSeen, c.userTokens}));
            if (c.codeSeen >= 0) lastCode = n;
            codes.push_back(-1);
            ++n;
          }
          if (lastCode < n) codes[lastCode] = program[lastCode]->codeSeen;
          chunkEnds.push_back(n);
          if (chunk.endOfFile) break;
        }
      }
      bool atEnd = false;
      output::readTextLine("", atEnd);
      ASSERT_EQ(keptWords.chunks.size(), chunkEnds.size());
      EXPECT_TRUE(keptWords.source.known);
      std::rename("R.BAS", "GONE.BAS");

      PreparationRule replay = ruleFor(true, true);
      replay.replay = true;
      n = 0;
      std::size_t chunks = 0;
      {
        LinePipeline pipeline("R.BAS", replay);
        while (true) {
          const PreparedChunk& chunk = pipeline.next();
          ASSERT_LE(n + chunk.lines.size(), program.size());
          for (std::size_t i = 0; i < chunk.lines.size(); ++i, ++n) {
            const Case& c = *program[n];
            const PreparedLine& line = chunk.lines[i];
            EXPECT_EQ(seen(chunk, line), (Seen{"", c.flags, codes[n], c.reservedTokens})) << c.line;
            char number[5];
            std::snprintf(number, sizeof number, "%4zu", n + 1);
            EXPECT_EQ(std::string(line.lineNumberText, 4), number);
          }
          ASSERT_LT(chunks, chunkEnds.size());
          EXPECT_EQ(n, chunkEnds[chunks]);
          ++chunks;
          EXPECT_EQ(chunk.endOfFile, chunks == chunkEnds.size());
          if (chunk.endOfFile) break;
        }
      }
      EXPECT_EQ(n, program.size());
      EXPECT_EQ(chunks, chunkEnds.size());
      std::rename("GONE.BAS", "R.BAS");
    }
  }
  keptWords = KeptWordStore{};
}

TEST_F(LinePipelineTest, NoTokensWhenNoCrossReferenceIsMade) {
  pipelineTuning = PipelineTuning{4, 2};
  LinePipeline pipeline("T.BAS", ruleFor(false, false));
  std::size_t n = 0;
  while (true) {
    const PreparedChunk& chunk = pipeline.next();
    for (const PreparedLine& line : chunk.lines) {
      EXPECT_EQ(line.tokenCount, 0u) << Cases[n].line;
      EXPECT_EQ(line.flags, Cases[n].flags) << Cases[n].line;
      ++n;
    }
    if (chunk.endOfFile) break;
  }
  EXPECT_EQ(n, Cases.size());
}

// What is made ahead for the pass: each line's number text, the reference records of its
// tokens as storeReference makes them, the marks of its listing copy and its listing lines with
// a margin of 2 and a text width of 10 (margin, number, two blanks and ten characters, then
// LeftMargin + 4 blanks, two blanks and the next ten), the same for every chunk size and number of
// workers.
TEST_F(LinePipelineTest, NumbersRecordsAndListingLinesAreMadeAheadForEveryChunkSize) {
  struct Line {
    std::string text;
    std::string listing;
    int marks;
    std::vector<std::string> records;  // group mark, name to its last letter, line text
  };
  const std::string longName(45, 'N');
  const std::vector<Line> lines = {
      {"Top: X = 1", "     1  Top: X = 1\r\n", 0, {" Top|   1 ", "xX|   1 "}},
      {"'<", "     2  '<\r\n", StopsListing, {}},
      {"\t'>on", "     3     '>on\r\n", 0, {}},
      {"'>", "     4  '>\r\n", StartsListing, {}},
      {"''", "     5  ''\r\n", NewPageMark, {}},
      {"", "     6   \r\n", 0, {}},
      // The rest " Abc12345678" keeps its leading blank.
      {"GOTO Top + Abc12345678",
       "     7  GOTO Top +\r\n         Abc123456\r\n        78\r\n",
       0,
       {"xTop|   7 ", "xAbc12345678|   7 "}},
      {longName + " = 2",
       "     8  NNNNNNNNNN\r\n        NNNNNNNNNN\r\n        NNNNNNNNNN\r\n"
       "        NNNNNNNNNN\r\n        NNNNN = 2\r\n",
       0,
       {"x" + longName.substr(0, 40) + "|   8 "}},
  };
  std::string text;
  for (const Line& l : lines) text += l.text + "\r\n";
  writeFile("M.BAS", text);
  PreparationRule rule = ruleFor(true, false);
  rule.listing = true;
  rule.marginText = "  ";
  rule.leftMargin = 2;
  rule.listWidth = 10;
  // A table whose slots hold old bytes; with MaxRefs 5 the records of line 8 (slot 5) are left
  // to the pass.
  std::vector<scanner::ReferenceRecord> table(8);
  rule.table = table.data();
  rule.maxRefs = 5;
  for (std::size_t chunkBytes : {1, 7, 4096}) {
    for (int workers : {0, 2}) {
      std::memset(table.data(), 'z', table.size() * sizeof table[0]);
      pipelineTuning = PipelineTuning{chunkBytes, workers};
      LinePipeline pipeline("M.BAS", rule);
      std::size_t n = 0;
      std::int64_t slot = 1;
      while (true) {
        const PreparedChunk& chunk = pipeline.next();
        for (const PreparedLine& line : chunk.lines) {
          ASSERT_LT(n, lines.size());
          SCOPED_TRACE("line " + std::to_string(n + 1) + ", chunk " + std::to_string(chunkBytes) +
                       ", workers " + std::to_string(workers));
          char number[5];
          std::snprintf(number, sizeof number, "%4zu", n + 1);
          EXPECT_EQ(std::string(line.lineNumberText, 4), number);
          EXPECT_EQ(chunk.listing.substr(line.listingOffset, line.listingLength), lines[n].listing);
          EXPECT_EQ(line.marks, lines[n].marks);
          std::vector<scanner::ReferenceRecord> made(line.tokenCount);
          makeRecords(chunk, line, made.data());
          std::vector<std::string> records;
          for (const scanner::ReferenceRecord& r : made) {
            std::string name(r.Name, scanner::NameWidth);
            name.erase(name.find_last_not_of(' ') + 1);
            EXPECT_EQ(r.DefinitionMark, r.GroupMark);
            EXPECT_EQ(std::string(&r.RepeatMark, 17), std::string(17, '\0'));
            records.push_back(r.GroupMark + name + "|" + std::string(r.LineText, 5));
          }
          EXPECT_EQ(records, lines[n].records);
          // In the table already, in the slots that follow on, unless they reach MaxRefs.
          EXPECT_TRUE(chunk.recordsInTable);
          EXPECT_EQ(chunk.firstSlot + line.firstToken, slot);
          for (std::uint32_t k = 0; k < line.tokenCount; ++k) {
            const char* inTable = reinterpret_cast<const char*>(&table[slot + k]);
            if (slot + line.tokenCount - 1 < 5)
              EXPECT_EQ(std::memcmp(inTable, &made[k], sizeof made[k]), 0) << "slot " << slot + k;
            else
              EXPECT_EQ(inTable[0], 'z') << "slot " << slot + k;
          }
          slot += line.tokenCount;
          ++n;
        }
        if (chunk.endOfFile) break;
      }
      EXPECT_EQ(n, lines.size());
    }
  }
}

// Open descriptors of this process.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

TEST_F(LinePipelineTest, GivenUpAfterItsFirstChunkItClosesItsFile) {
  for (int workers : {0, 1, 3}) {
    // 28 bytes: the first two lines (16 and 11 bytes) and the CR of the third.
    pipelineTuning = PipelineTuning{28, workers};
    const std::size_t before = openDescriptors();
    {
      LinePipeline pipeline("T.BAS", ruleFor(true, false));
      const PreparedChunk& chunk = pipeline.next();
      ASSERT_EQ(chunk.lines.size(), 2u);
      EXPECT_FALSE(chunk.endOfFile);
      EXPECT_EQ(seen(chunk, chunk.lines[0]),
                (Seen{"Start: PRINT X", Longer, 'X', {"+Start", "X"}}));
      EXPECT_GT(openDescriptors(), before) << "workers " << workers;
    }
    EXPECT_EQ(openDescriptors(), before) << "workers " << workers;
    EXPECT_FALSE(output::reader.open);  // the shared reader is not used
  }
}

TEST_F(LinePipelineTest, EmptyFileIsOneChunkWithTheEnd) {
  writeFile("E.BAS", "");
  LinePipeline pipeline("E.BAS", ruleFor(true, false));
  const PreparedChunk& chunk = pipeline.next();
  EXPECT_TRUE(chunk.lines.empty());
  EXPECT_TRUE(chunk.endOfFile);
}

}  // namespace
}  // namespace run
