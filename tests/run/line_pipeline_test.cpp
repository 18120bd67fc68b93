// Lines read ahead for the source pass: what is worked out of each line (the comment and
// line-number tests, the ASCII check, the tokens each pass captures with their definition
// marks), the same for every chunk size and number of workers, in file order, with the end of
// the file on the last chunk only; and a pipeline given up after its first chunk.
#include "run/line_pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/text_file.h"
#include "run/startup.h"
#include "tests/support/test_support.h"
#include "wordlists/reserved_words.h"

namespace run {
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
    for (std::size_t chunkLines : {1, 2, 3, 5, 100}) {
      for (int workers : {0, 1, 3}) {
        pipelineTuning = PipelineTuning{chunkLines, workers};
        wordlists::isReservedWord(std::string_view("                ", 16));
        std::vector<Seen> got;
        {
          LinePipeline pipeline("T.BAS", PreparationRule{true, reservedPass});
          while (true) {
            const PreparedChunk& chunk = pipeline.next();
            EXPECT_LE(chunk.lines.size(), chunkLines);
            for (const PreparedLine& line : chunk.lines) got.push_back(seen(chunk, line));
            if (chunk.endOfFile) break;
            ASSERT_LE(got.size(), Cases.size());
          }
        }
        bool atEnd = false;
        output::readTextLine("", atEnd);
        EXPECT_EQ(got, expected) << "chunk " << chunkLines << ", workers " << workers
                                 << ", reserved pass " << reservedPass;
      }
    }
  }
}

TEST_F(LinePipelineTest, NoTokensWhenNoCrossReferenceIsMade) {
  pipelineTuning = PipelineTuning{4, 2};
  LinePipeline pipeline("T.BAS", PreparationRule{false, false});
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

// Open descriptors of this process.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

TEST_F(LinePipelineTest, GivenUpAfterItsFirstChunkItClosesItsFile) {
  for (int workers : {0, 1, 3}) {
    pipelineTuning = PipelineTuning{2, workers};
    const std::size_t before = openDescriptors();
    {
      LinePipeline pipeline("T.BAS", PreparationRule{true, false});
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
  LinePipeline pipeline("E.BAS", PreparationRule{true, false});
  const PreparedChunk& chunk = pipeline.next();
  EXPECT_TRUE(chunk.lines.empty());
  EXPECT_TRUE(chunk.endOfFile);
}

}  // namespace
}  // namespace run
