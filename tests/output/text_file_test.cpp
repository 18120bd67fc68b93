// The line reader on small files and across its 4096-byte blocks, and the buffered writer.
#include "output/text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tests/support/test_support.h"

namespace output {
namespace {

using testing_support::readFile;
using testing_support::runningAsRoot;
using testing_support::TempDir;
using testing_support::writeFile;

class TextFileTest : public ::testing::Test {
 protected:
  TextFileTest() {
    reader = ReaderState{};
    writer = WriterState{};
  }
  ~TextFileTest() override {
    bool atEnd = false;
    readTextLine("", atEnd);
    if (writer.handle != 0) writeBuffered("", "", "");
  }
  TempDir dir_;
};

// Every line up to the end; each line must come with atEnd FALSE and the end as "" with
// atEnd TRUE.
std::vector<std::string> readLines(const std::string& name) {
  std::vector<std::string> lines;
  for (int calls = 0; calls < 100000; ++calls) {
    bool atEnd = false;
    std::string line = readTextLine(name, atEnd);
    if (atEnd) {
      EXPECT_EQ(line, "") << name;
      return lines;
    }
    lines.push_back(line);
  }
  ADD_FAILURE() << name << ": no end";
  return lines;
}

using Lines = std::vector<std::string>;

// Every line of the file read whole with a RawReader and found by splitLines, with blocks of
// 4096 bytes.
Lines splitFile(const std::string& name) {
  RawReader r;
  std::string bytes;
  if (openRawReader(r, name))
    while (readRawBytes(r, bytes, 1000) > 0) {
    }
  closeRawReader(r);
  Lines lines;
  splitLines(bytes, 4096, true, [&](std::size_t offset, std::size_t length) {
    lines.push_back(bytes.substr(offset, length));
  });
  return lines;
}

TEST_F(TextFileTest, SmallFiles) {
  const struct {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CrLfEnds", "ABC\r\nDEF\r\n", {"ABC", "DEF"}},
      {"LastLineWithoutEnd", "ABC\r\nDEF", {"ABC", "DEF"}},
      {"CtrlZAfterLastLine", "ABC\r\n\x1a", {"ABC"}},
      {"CtrlZEndsLastLine", "ABC\r\nDEF\x1a", {"ABC", "DEF"}},
      {"CrEndsLastLine", "ABC\r\nDEF\r", {"ABC", "DEF"}},
      {"ByteAfterCrSkipped", "A\rB\r\n", {"A", ""}},
      {"CtrlZInsideALine",
       "AB\x1a"
       "C\r\nD",
       {"AB\x1a"
        "C",
        "D"}},
      {"BytesAfterCtrlZNeverRead", "ABC\r\n\x1aXYZ\r", {"ABC"}},
      {"OnlyCtrlZ", "\x1a", {}},
      {"EmptyLines", "\r\n\r\nX", {"", "", "X"}},
      // Files with LF line ends, and mixed ones.
      {"LfEnds", "ABC\nDEF\n", {"ABC", "DEF"}},
      {"LfLastLineWithoutEnd", "ABC\nDEF", {"ABC", "DEF"}},
      {"LfEmptyLines", "\n\nX\n", {"", "", "X"}},
      {"LfThenCrLf", "A\nB\r\n", {"A", "B"}},
      {"Mixed", "A\nB\r\nC\rXD\r\nE\nF\x1a", {"A", "B", "C", "D", "E", "F"}},
      {"LfCrEndsTwoLines", "A\n\rB", {"A", ""}},
  };
  for (const auto& c : cases) {
    writeFile("SRC.BAS", c.bytes);
    EXPECT_EQ(readLines("SRC.BAS"), c.lines) << c.name;
    EXPECT_FALSE(reader.open) << c.name;
    EXPECT_EQ(splitFile("SRC.BAS"), c.lines) << c.name;
  }
}

// The lines splitLines finds in bytes[from, to).
Lines splitPart(const std::string& bytes, std::size_t from, std::size_t to, std::size_t blockSize,
                bool atFileEnd, std::size_t& end) {
  Lines lines;
  const std::string_view part = std::string_view(bytes).substr(from, to - from);
  end = from + splitLines(part, blockSize, atFileEnd, [&](std::size_t offset, std::size_t length) {
          lines.emplace_back(part.substr(offset, length));
        });
  return lines;
}

// splitLines on a whole file gives the lines of readTextLine; on the file cut anywhere, the
// lines of the first part up to where it stops and then those of the rest make the same, and a
// part that ends after a LF is taken whole.
TEST_F(TextFileTest, SplitLinesFindsTheLinesOfReadTextLineInAnyPartOfAFile) {
  std::mt19937 random(29);
  const std::string bytes = "ab\r\n\x1a";
  for (std::size_t blockSize : {2, 3, 5, 16, 64}) {
    for (int round = 0; round < 300; ++round) {
      std::string text;
      const int length = static_cast<int>(random() % (blockSize == 64 ? 300 : 60));
      for (int k = 0; k < length; ++k) {
        const unsigned pick = random() % 10;
        text += pick < 5 ? 'a' : bytes[pick % bytes.size()];
      }
      writeFile("SRC.BAS", text);
      reader = ReaderState{};
      reader.blockSize = blockSize;
      const Lines expected = readLines("SRC.BAS");
      const std::string trace =
          "block " + std::to_string(blockSize) + ", text " + testing::PrintToString(text);
      std::size_t end = 0;
      ASSERT_EQ(splitPart(text, 0, text.size(), blockSize, true, end), expected) << trace;
      EXPECT_EQ(end, text.size()) << trace;
      const std::size_t cut = text.empty() ? 0 : random() % text.size();
      Lines lines = splitPart(text, 0, cut, blockSize, false, end);
      ASSERT_LE(end, cut) << trace;
      const std::size_t lastLf = text.rfind('\n', cut == 0 ? 0 : cut - 1);
      if (cut > 0 && lastLf != std::string::npos && lastLf < cut) {
        std::size_t wholeEnd = 0;
        splitPart(text, 0, lastLf + 1, blockSize, false, wholeEnd);
        EXPECT_EQ(wholeEnd, lastLf + 1) << trace << ", cut after the LF at " << lastLf;
      }
      const Lines rest = splitPart(text, end, text.size(), blockSize, true, end);
      lines.insert(lines.end(), rest.begin(), rest.end());
      ASSERT_EQ(lines, expected) << trace << ", cut at " << cut;
    }
  }
  reader = ReaderState{};
}

// The lines a LineSource hands out, block by block; with `counted`, the number countLines gave
// before them (-1 without).
Lines sourceLines(const std::string& name, std::size_t readBytes, long* counted = nullptr) {
  LineSource source(readBytes);
  Lines lines;
  std::vector<std::string_view> block;
  if (counted) *counted = -1;
  if (source.open(name)) {
    if (counted) *counted = static_cast<long>(source.countLines());
    while (source.nextLines(block))
      for (const std::string_view line : block) lines.emplace_back(line);
  }
  return lines;
}

// A LineSource reading any number of bytes at a time hands out the lines of readTextLine, also
// lines longer than a block of the reader and lines cut at the end of what was read.
TEST_F(TextFileTest, LineSourceGivesTheLinesOfReadTextLineWhateverItReadsAtATime) {
  std::mt19937 random(31);
  const std::string bytes = "ab\r\n\x1a";
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % (round % 10 == 0 ? 12000 : 400));
    for (int k = 0; k < length; ++k) {
      const unsigned pick = random() % (round % 10 == 0 ? 4000 : 10);
      text += pick < 5 || pick > 9 ? 'a' : bytes[pick % bytes.size()];
    }
    writeFile("SRC.BAS", text);
    reader = ReaderState{};
    const Lines expected = readLines("SRC.BAS");
    for (std::size_t readBytes : {1, 7, 100, 5000, 256 * 1024}) {
      ASSERT_EQ(sourceLines("SRC.BAS", readBytes), expected)
          << "round " << round << ", reading " << readBytes;
      // Counted first, the source still hands out every line, as many as it counted.
      long counted = 0;
      ASSERT_EQ(sourceLines("SRC.BAS", readBytes, &counted), expected)
          << "round " << round << ", counted, reading " << readBytes;
      if (!text.empty()) {
        EXPECT_EQ(counted, static_cast<long>(expected.size())) << round;
      }
      LineSource source(readBytes);
      if (source.open("SRC.BAS")) {
        EXPECT_EQ(source.countLineDigits(1), std::to_string(expected.size()).size())
            << "round " << round << ", reading " << readBytes;
      }
    }
  }
  EXPECT_EQ(sourceLines("NONE.BAS", 100), Lines{});
}

// Lines of any length, read a part at a time: the lines are those of the whole file split at
// once, also where a line end (a CR and the byte after it above all) falls between two reads.
TEST_F(TextFileTest, WholeLinesReadInPartsAreTheLinesOfTheWholeFile) {
  std::mt19937 random(47);
  const std::string ends[] = {"\r\n", "\n", "\r", "\rX", "\r\r", "\x1a"};
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const int lines = static_cast<int>(random() % 6);
    for (int k = 0; k < lines; ++k) {
      text.append(random() % (round % 4 == 0 ? 30000 : 300), 'a');
      text += ends[random() % std::size(ends)];
    }
    if (random() % 2 != 0) text.append(random() % 3000, 'b');  // a last line without its end
    writeFile("SRC.BAS", text);
    Lines expected;
    splitLines(text, ~std::size_t{0}, true,
               [&](std::size_t at, std::size_t n) { expected.emplace_back(text, at, n); });
    for (const std::size_t readBytes : {1, 7, 100, 4096, 256 * 1024}) {
      LineSource source(readBytes);
      source.setWholeLines(true);
      Lines got;
      std::vector<std::string_view> block;
      if (source.open("SRC.BAS"))
        while (source.nextLines(block))
          for (const std::string_view line : block) got.emplace_back(line);
      ASSERT_EQ(got, expected) << "round " << round << ", reading " << readBytes;
    }
  }
}

// The digits of the line count around the widths where the count of line ends alone leaves
// them open: lines ended by CR LF, by LF, by a CR alone, by the end of a 4096-byte block, the
// last line with or without its end, after a Ctrl-Z.
TEST_F(TextFileTest, LineDigitsAreThoseOfTheLinesHandedOut) {
  struct Case {
    const char* name;
    int lines;
    std::string line;   // each line with its end
    std::string last;   // after them
    std::size_t count;  // the lines the reader hands out
  };
  const std::string block(4096, 'b');
  const Case cases[] = {
      {"9999 CR LF", 9999, "A\r\n", "", 9999},
      {"9999 CR LF and one without", 9999, "A\r\n", "B", 10000},
      {"10000 LF", 10000, "A\n", "", 10000},
      {"CR followed by CR", 9998, "A\r\r", "\r\r", 9999},
      {"9998 and a Ctrl-Z", 9999, "A\r\n", "\x1a", 9999},
      {"CR ends a line with the byte after it", 4999, "A\rB", "\r\n", 5000},
      {"blocks without line ends", 9998, "A\r\n", block + block, 10000},
      {"99 and a CR", 99, "AB\n", "\r", 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (int k = 0; k < c.lines; ++k) text += c.line;
    text += c.last;
    writeFile("SRC.BAS", text);
    ASSERT_EQ(sourceLines("SRC.BAS", 1000).size(), c.count);
    for (const int fewest : {1, 4}) {
      LineSource source(1000);
      ASSERT_TRUE(source.open("SRC.BAS"));
      EXPECT_EQ(source.countLineDigits(fewest),
                std::max<int>(fewest, static_cast<int>(std::to_string(c.count).size())));
      // The source is back at the start.
      std::vector<std::string_view> lines;
      ASSERT_TRUE(source.nextLines(lines));
      EXPECT_EQ(lines.front(), c.line.substr(0, c.line.find_first_of("\r\n")));
    }
  }
}

TEST_F(TextFileTest, RawReaderOfAMissingOrEmptyFileReadsNothing) {
  RawReader r;
  EXPECT_FALSE(openRawReader(r, "NONE.BAS"));
  writeFile("E.BAS", "");
  EXPECT_EQ(splitFile("E.BAS"), Lines{});
  EXPECT_FALSE(openRawReader(r, "."));  // a directory is no text file
  EXPECT_EQ(splitFile("."), Lines{});
}

TEST_F(TextFileTest, AnEmptyOrMissingFileEndsAtOnce) {
  writeFile("EMPTY.BAS", "");
  bool atEnd = false;
  EXPECT_EQ(readTextLine("EMPTY.BAS", atEnd), "");
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(reader.openErrorNumber, 0);

  atEnd = false;
  EXPECT_EQ(readTextLine("MISSING.BAS", atEnd), "");
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(reader.openErrorNumber, 53);  // File not found
  EXPECT_FALSE(reader.open);
}

TEST_F(TextFileTest, EmptyNameEndsTheReading) {
  bool atEnd = false;
  EXPECT_EQ(readTextLine("", atEnd), "");  // nothing open: only the end flag
  EXPECT_TRUE(atEnd);

  writeFile("ONE.BAS", "L1\r\nL2\r\nL3\r\n");
  writeFile("TWO.BAS", "OTHER\r\n");
  EXPECT_EQ(readTextLine("ONE.BAS", atEnd), "L1");
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(readTextLine("TWO.BAS", atEnd), "L2");  // the open file goes on
  EXPECT_EQ(readTextLine("", atEnd), "");
  EXPECT_TRUE(atEnd);
  EXPECT_FALSE(reader.open);
  // The next reading starts afresh.
  EXPECT_EQ(readLines("TWO.BAS"), Lines{"OTHER"});
  EXPECT_EQ(readLines("ONE.BAS"), (Lines{"L1", "L2", "L3"}));
}

// A line of `n` characters that differ from their neighbours, with no CR, LF or Ctrl-Z.
std::string pattern(std::size_t n, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 23);
  return s;
}

TEST_F(TextFileTest, LinesAtTheBlockBoundary) {
  const std::string a = pattern(4090);
  // CR at index 4095 (the last byte of the first block), its LF the first of the next.
  const std::string b = pattern(100, 'A');
  const std::string c = pattern(4095 - 102, 'B');
  const struct {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"LineAcrossTheBoundary", a + "\r\n0123456789\r\nEND", {a, "0123456789", "END"}},
      {"CrLastOfBlockLfFirstOfNext", b + "\r\n" + c + "\r\nEND\r\n", {b, c, "END"}},
      {"LfLastOfBlock",
       b + "\n" + pattern(4095 - 101, 'C') + "\nEND",
       {b, pattern(4095 - 101, 'C'), "END"}},
      {"Line4094AtTheStart", pattern(4094) + "\r\nX", {pattern(4094), "X"}},
      {"Line4094AfterALine",
       "abc\r\n" + pattern(4094) + "\r\n" + pattern(4094, 'B') + "\r\nX",
       {"abc", pattern(4094), pattern(4094, 'B'), "X"}},
      {"ManyBlocks",
       [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += std::to_string(i) + "\r\n";
         return s;
       }(),
       [] {
         Lines l;
         for (int i = 0; i < 3000; ++i) l.push_back(std::to_string(i));
         return l;
       }()},
  };
  for (const auto& cs : cases) {
    writeFile("BIG.BAS", cs.bytes);
    EXPECT_EQ(readLines("BIG.BAS"), cs.lines) << cs.name;
  }
}

// Lines longer than a block come out in pieces: every byte once, in order, and the line after
// them whole.
TEST_F(TextFileTest, LinesLongerThan4094KeepEveryByte) {
  for (std::size_t length : {4095u, 4096u, 4097u, 5000u, 8192u, 9000u}) {
    for (const char* end : {"\r\n", "\n"}) {
      const std::string longLine = pattern(length);
      writeFile("LONG.BAS", "x\r\n" + longLine + end + "tail\r\n");
      const Lines lines = readLines("LONG.BAS");
      ASSERT_GE(lines.size(), 3u) << length;
      EXPECT_EQ(lines.front(), "x");
      EXPECT_EQ(lines.back(), "tail") << length;
      std::string joined;
      for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), ReadBufferSize);
        joined += lines[i];
      }
      EXPECT_EQ(joined, longLine) << length << (end[0] == '\r' ? " CR LF" : " LF");
    }
  }
}

TEST_F(TextFileTest, WriterWritesWholeBlocks) {
  // Lines of 4,000 bytes: the block fills in the middle of a line.
  const std::string line(3998, 'a');
  const std::size_t fit = WriteBlockSize / 4000;
  writeFile("R.XRF", "old content");
  std::string expected;
  for (std::size_t k = 0; k < fit; ++k) {
    writeBuffered("R.XRF", line, "\r\n");
    expected += line + "\r\n";
  }
  // Nothing written yet: the old file is written over in place, the text still in the block.
  EXPECT_EQ(readFile("R.XRF"), "old content");
  const std::string last(WriteBlockSize - expected.size() + 1, 'b');  // one byte too many
  writeBuffered("R.XRF", last, "");
  expected += last;
  // The block is written out full: the text up to the block's end, and not its last byte.
  EXPECT_EQ(readFile("R.XRF"), expected.substr(0, WriteBlockSize));
  writeBuffered("R.XRF", "c", "\r\n");
  expected += "c\r\n";
  writeBuffered("", "", "");
  EXPECT_EQ(readFile("R.XRF"), expected);
  EXPECT_EQ(writer.handle, 0);
  EXPECT_EQ(writer.errorNumber, 0);
}

// A report made over a longer old one: the old bytes past the new end are gone at the close.
TEST_F(TextFileTest, WriterLeavesOnlyTheNewTextOverALongerOldFile) {
  writeFile("R.XRF", std::string(3 * WriteBlockSize + 5, 'o'));
  const std::string line(3998, 'a');
  std::string expected;
  for (std::size_t k = 0; k <= WriteBlockSize / 4000; ++k) {  // one block written out, and more
    writeBuffered("R.XRF", line, "\r\n");
    expected += line + "\r\n";
  }
  writeBuffered("", "", "");
  EXPECT_EQ(writer.errorNumber, 0);
  EXPECT_EQ(readFile("R.XRF"), expected);
}

TEST_F(TextFileTest, WriterCutsATextLongerThanLongestText) {
  const std::string text = pattern(5000);
  writeBuffered("R.XRF", "ab", "\r\n");
  writeBuffered("R.XRF", text, "\r\n");
  writeBuffered("", "", "");
  EXPECT_EQ(readFile("R.XRF"), "ab\r\n" + text.substr(0, 4096) + "\r\n");
}

TEST_F(TextFileTest, WriterDetectsAFailingWrite) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full cannot be written here";
  ASSERT_EQ(symlink("/dev/full", "FULL.XRF"), 0);
  writeBuffered("FULL.XRF", "line", "\r\n");
  EXPECT_EQ(writer.errorNumber, 0);  // nothing written yet
  // One line of 4,000 bytes more than the block holds after "line": the block is written out.
  for (std::size_t k = 0; k <= WriteBlockSize / 4000; ++k)
    writeBuffered("FULL.XRF", std::string(3998, 'x'), "\r\n");
  EXPECT_EQ(writer.errorNumber, 61);  // Disk is full
  writeBuffered("", "", "");
  EXPECT_EQ(writer.handle, 0);

  writer = WriterState{};
  writeBuffered("FULL.XRF", "line", "\r\n");
  writeBuffered("", "", "");  // the failure shows when the buffer is written out at the end
  EXPECT_EQ(writer.errorNumber, 61);
}

TEST_F(TextFileTest, WriterReportsAFailedCreate) {
  writeBuffered("NODIR/R.XRF", "x", "\r\n");
  writeBuffered("", "", "");
  EXPECT_EQ(writer.errorNumber, 76);  // Path not found

  writer = WriterState{};
  writeFile("RO.XRF", "kept");
  ASSERT_EQ(chmod("RO.XRF", 0444), 0);
  writeBuffered("RO.XRF", "x", "\r\n");
  writeBuffered("", "", "");
  EXPECT_EQ(writer.errorNumber, 87);  // Read-only conflict, whoever runs the program
  EXPECT_EQ(readFile("RO.XRF"), "kept");
}

}  // namespace
}  // namespace output
