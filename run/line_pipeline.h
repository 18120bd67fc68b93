// Lines of the source pass read ahead and prepared on worker threads: tab expansion, trimming,
// the comment and line-number tests, literal removal, the ASCII check and the tokens that the
// pass would capture, each with its definition flag and the reference record it makes, and the
// line's listing lines as the listing prints them. The pass consumes the lines strictly in
// order and does everything that shows (keys, messages, screen, listing, captures) itself, so
// work done ahead of the point where a pass stops is simply dropped. The workers read no shared
// state but the reserved-word table, which nothing changes during a pass, and write nothing
// shared but the reference records of their chunk into the table slots it took (a thread of
// the pipeline makes the table's pages resident ahead of them); they are joined when the
// pipeline goes (also when the run ends inside the pass).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "output/text_file.h"
#include "platform/dos_files.h"
#include "scanner/reference_table.h"
#include "scanner/tokenizer.h"

namespace run {

// What the pass needs of one line besides its text.
struct PreparedLine {
  enum Flag : std::uint8_t {
    TooLong = 1,        // longer than the longest line a program may hold
    Apostrophe = 2,     // SourceLine begins with an apostrophe: a comment line
    LongerThanOne = 4,  // SourceLine has more than one character
    DigitFirst = 8,     // SourceLine begins with a digit
    RemComment = 16,    // REM note, or REM alone
    NotAscii = 32,      // the ASCII check rejects the line
  };
  std::uint32_t textOffset;  // the line as read, at PreparedChunk::text[textOffset, + textLength)
  std::uint32_t textLength;
  std::uint32_t firstToken;  // its captures, at PreparedChunk::tokens[firstToken, + tokenCount)
  std::uint32_t tokenCount;
  std::int16_t codeSeen;  // the code BadCharCode takes, -1 when it keeps its value
  std::uint8_t flags;
  // The line's listing lines, each with its CR LF, at PreparedChunk::listing[listingOffset,
  // + listingLength): more than one when the line is folded.
  std::uint32_t listingOffset;
  std::uint32_t listingLength;
  std::uint16_t listingLines;
  std::uint8_t marks;        // ListingMark bits of the listing copy
  std::uint8_t longestName;  // longest name the line's captures store
  char lineNumberText[4];    // LineNumberText of the line
};

// How the listing copy of a line (leading TABs expanded) begins.
enum ListingMark : std::uint8_t {
  StopsListing = 1,   // "'<"
  StartsListing = 2,  // "'>"
  NewPageMark = 4,    // "''"
};

// The reserved words of one chunk's lines, kept by the user-label pass for the reserved-word
// pass after it (see KeptWordStore).
struct KeptChunk {
  static constexpr std::uint16_t DefinitionWord = 0x8000;  // set in a word: a definition
  static constexpr std::size_t MostSpellings = 4096;       // kept per chunk
  std::vector<std::uint16_t> lines;  // per line: its PreparedLine flags << 8 | its word count
  std::vector<std::uint16_t> words;  // per word, in line order: its spelling | DefinitionWord
  std::vector<std::uint32_t> spellingEnds;  // spelling k is spellings[end of k - 1, end of k)
  std::string spellings;
  std::int32_t codeLine = -1;  // the last line whose codeSeen is not -1, and that code
  std::int16_t code = -1;
  bool failed = false;  // too many spellings: the chunk could not be kept

  std::string_view spelling(std::uint16_t k) const {
    const std::uint32_t begin = k == 0 ? 0 : spellingEnds[k - 1];
    return std::string_view(spellings).substr(begin, spellingEnds[k] - begin);
  }

  // Empty, its room kept for the next chunk.
  void clear() {
    lines.clear();
    words.clear();
    spellingEnds.clear();
    spellings.clear();
    codeLine = -1;
    code = -1;
    failed = false;
  }
};

// What the reserved-word pass needs of the program, kept by the user-label pass before it so
// that the second pass neither reads nor scans the file again: the chunks as the first pass
// found them, each line's flags and reserved words. It stands for the file only when the first
// pass went to the end of it and the file is still the one it read (`source`).
struct KeptWordStore {
  std::vector<KeptChunk> chunks;
  bool complete = false;          // the first pass read and kept every line
  platform::FileIdentity source;  // the file as the first pass opened it
};

extern KeptWordStore keptWords;

struct PreparedChunk {
  std::size_t sequence = 0;    // place of the chunk in the file: 0 for the first
  std::int32_t firstLine = 1;  // number of the chunk's first line in the file
  std::string text;            // the chunk's bytes as read, whole lines with their line ends
  std::vector<PreparedLine> lines;
  std::vector<scanner::ScannedToken> tokens;  // offsets into tokenText
  std::string tokenText;
  std::int64_t firstSlot = 1;   // table slot of the chunk's first token, captured in order
  bool recordsInTable = false;  // the records of lines whose last slot is below MaxRefs are in
                                // the table already
  std::string listing;          // listing lines (made when the rule asks)
  bool endOfFile = false;       // the reader reported the end after these lines
  bool ready = false;           // prepared (guarded by the pipeline's lock)
  KeptChunk kept;               // the reserved words of the lines, when the rule keeps them

  std::string_view lineText(const PreparedLine& line) const {
    return std::string_view(text).substr(line.textOffset, line.textLength);
  }
  std::string_view tokenOf(const scanner::ScannedToken& token) const {
    return std::string_view(tokenText).substr(token.offset, token.length);
  }
};

// How lines are prepared in this pass.
struct PreparationRule {
  bool scan = false;          // a cross-reference is made: the tokens are wanted
  bool reservedPass = false;  // the reserved words are captured (else the other names)
  bool listing = false;       // lines may be listed: their listing lines are made
  std::string marginText;     // the listing's MarginText, LeftMargin and ListWidth
  int leftMargin = 0;
  std::size_t listWidth = 70;
  // The reference table, when the workers are to put the records there themselves: slots
  // 1..maxRefs - 1, from slot 1 on in capture order.
  scanner::ReferenceRecord* table = nullptr;
  std::int64_t maxRefs = 0;
  // The user-label pass keeps the reserved words of its lines in keptWords (`keepWords`); the
  // reserved-word pass after it takes its lines from there instead of the file (`replay`).
  bool keepWords = false;
  bool replay = false;
};

// Sizes of the read-ahead: bytes read per chunk (a chunk then ends after its last LF, where a
// line always starts), worker threads (0: the lines are prepared on the calling thread as they
// are read). Tests make them small to cross many chunk boundaries.
struct PipelineTuning {
  std::size_t chunkBytes = 64 * 1024;
  int workers = -1;  // -1: chosen from the number of processors
};

extern PipelineTuning pipelineTuning;

// The reference records of the line's captures, as storeReference makes them, into
// into[0..tokenCount).
void makeRecords(const PreparedChunk& chunk, const PreparedLine& line,
                 scanner::ReferenceRecord* into);

// Working space of the thread that prepares a chunk.
struct PrepareScratch {
  std::string line;
  std::vector<scanner::ScannedToken> reservedTokens;
  std::string reservedText;
  std::vector<std::uint16_t> spellingIndex;  // open addressing: spelling + 1, 0 when free
  std::vector<std::uint32_t> indexUsed;      // the places of spellingIndex in use
};

// Prepares the lines read into chunk (what the pass works out of a line before it acts on it),
// or in a replay the lines kept for it.
void prepareChunk(const PreparationRule& rule, PreparedChunk& chunk, PrepareScratch& scratch);

// Reads the file with a reader of its own (the shared reader stays closed): the workers take
// turns at reading the bytes of the next chunk; each then finds the lines of its chunk, takes
// the number of its first line once the chunk before has counted its lines, and prepares them
// while the next workers read on.
class LinePipeline {
 public:
  LinePipeline(std::string fileName, PreparationRule rule);
  ~LinePipeline();
  LinePipeline(const LinePipeline&) = delete;
  LinePipeline& operator=(const LinePipeline&) = delete;

  // The next chunk in file order, prepared; valid until the next call. The chunk that holds
  // the end of the file has endOfFile set; next is not called after it.
  const PreparedChunk& next();

 private:
  void readChunk(PreparedChunk& chunk);
  void findLines(PreparedChunk& chunk);
  void putRecords(PreparedChunk& chunk) const;
  void keepWordsOf(const PreparedChunk& chunk) const;

  // A count the chunks take their shares of in file order: the numbers of their lines, the
  // table slots of their tokens.
  struct RunningCount {
    std::size_t chunks = 0;  // chunks that have taken their share
    std::int64_t next = 1;   // the first of the next chunk's share
  };
  // The first of the chunk's share (`amount` long) of count, once the chunks before it have
  // taken theirs; false when the pipeline stops meanwhile.
  bool takeShare(const PreparedChunk& chunk, RunningCount& count, std::size_t amount,
                 std::int64_t& first);
  // Asks the populator (with the lock held) for the pages of the table up to some way past
  // slot `next`, the first slot no chunk has taken yet; true when there is a new request.
  bool askPopulation(std::int64_t next);
  // Finds the lines of the chunk just read and prepares them, taking its shares of the line
  // numbers and table slots in file order (called without the lock); false when the pipeline
  // stops meanwhile.
  bool prepareInTurn(PreparedChunk& chunk, PrepareScratch& scratch);
  void work();
  void populate();

  std::string fileName_;
  PreparationRule rule_;
  std::size_t chunkBytes_;
  // Used by one thread at a time (the one reading_): the reader, whether the file was opened
  // (or found not to open), the bytes read after the last chunk's last line.
  output::RawReader reader_;
  bool opened_ = false;
  std::string carried_;
  std::vector<std::unique_ptr<PreparedChunk>> ring_;  // chunk k of the file in ring_[k % size]
  PrepareScratch scratch_;                            // for lines prepared on this thread

  std::mutex mutex_;  // guards what follows, and the ready flags of the chunks
  std::condition_variable workWaiting_, chunkReady_, populateWaiting_;
  // turns_[k % ring size]: where the worker of chunk k waits for its turn at a share. A
  // wake-up costs the thread that sends it a system call: each goes to the one thread that
  // can go on, sent after the lock is let go.
  std::unique_ptr<std::condition_variable[]> turns_;
  std::size_t claimed_ = 0;  // chunks taken for reading
  std::size_t busy_ = 0;     // workers with a chunk they have not finished
  RunningCount lineNumbers_, tableSlots_;
  std::size_t released_ = 0;  // chunks the pass is done with
  bool headTaken_ = false;    // chunk released_ was handed out by next
  bool reading_ = false;      // a worker is reading a chunk
  bool endRead_ = false;      // the reader reported the end of the file
  bool stopping_ = false;
  // The pages of the reference table ahead of the slots the chunks have taken are made
  // resident by a thread of its own (populator_), so that the first write to a page, by a
  // worker or by the pass, never waits while the kernel clears it.
  char* populated_ = nullptr;     // pages below this were asked for
  char* populateFrom_ = nullptr;  // a range waiting for populator_; none when the two are equal
  char* populateTo_ = nullptr;
  std::vector<std::thread> workers_;
  std::thread populator_;
};

}  // namespace run
