#include "run/line_pipeline.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "output/text_file.h"
#include "run/source_pass.h"
#include "scanner/capture.h"
#include "state/settings.h"

namespace run {

using state::foldByte;

PipelineTuning pipelineTuning;
KeptWordStore keptWords;

namespace {

// TRUE when text begins with word (given in upper case), letter case folded.
bool startsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (foldByte(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(word[i]))
      return false;
  return true;
}

bool isRemComment(std::string_view line) {
  if (line.size() >= 4) return startsWithNoCase(line, "REM ");
  return line.size() == 3 && startsWithNoCase(line, "REM");
}

// Chunks in flight per worker: enough that a worker always has the next one to do.
constexpr std::size_t ChunksPerWorker = 2;
constexpr int MostWorkers = 12;
constexpr std::size_t PassReadBlockSize = 64 * 1024;
constexpr std::size_t FirstChunkBytes = 8 * 1024;

int workerCount() {
  if (pipelineTuning.workers >= 0) return pipelineTuning.workers;
  const unsigned processors = std::thread::hardware_concurrency();
  if (processors <= 1) return 0;
  return std::min(MostWorkers, static_cast<int>(processors) - 1);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The listing lines of the line whose listing copy is `copy`, as the pass prints them: margin,
// line number, two blanks and up to ListWidth characters, then for the rest of a longer line
// LeftMargin + 4 blanks, two blanks and the next ListWidth characters.
void makeListingLines(const PreparationRule& rule, PreparedChunk& chunk, PreparedLine& line,
                      std::string_view copy) {
  std::string& out = chunk.listing;
  line.listingOffset = static_cast<std::uint32_t>(out.size());
  line.listingLines = 1;
  out += rule.marginText;
  out.append(line.lineNumberText, 4);
  const std::size_t width = rule.listWidth;
  while (copy.size() > width) {
    out += "  ";
    out += copy.substr(0, width);
    out += "\r\n";
    out.append(static_cast<std::size_t>(rule.leftMargin) + 4, ' ');
    copy.remove_prefix(width);
    ++line.listingLines;
  }
  out += "  ";
  out += copy;
  out += "\r\n";
  line.listingLength = static_cast<std::uint32_t>(out.size()) - line.listingOffset;
}

}  // namespace

void makeRecords(const PreparedChunk& chunk, const PreparedLine& line,
                 scanner::ReferenceRecord* into) {
  const std::string_view lineNumber(line.lineNumberText, 4);
  for (std::uint32_t k = 0; k < line.tokenCount; ++k) {
    const scanner::ScannedToken& token = chunk.tokens[line.firstToken + k];
    into[k] = scanner::makeReference(chunk.tokenOf(token), token.isDefinition, lineNumber);
  }
}

namespace {

// LineNumberText of line `number`.
void setLineNumberText(PreparedLine& line, std::int32_t number) {
  char field[5];
  scanner::formatNumberInto(field, number);
  std::memcpy(line.lineNumberText, field + 1, 4);
}

// The line's tokenCount, from its firstToken to the chunk's last token, and its longestName.
void countTokens(PreparedLine& line, const PreparedChunk& chunk) {
  line.tokenCount = static_cast<std::uint32_t>(chunk.tokens.size()) - line.firstToken;
  line.longestName = 0;
  for (std::uint32_t k = line.firstToken; k < chunk.tokens.size(); ++k)
    line.longestName =
        std::max<std::uint8_t>(line.longestName, static_cast<std::uint8_t>(std::min<std::size_t>(
                                                     chunk.tokens[k].length, scanner::NameWidth)));
}

}  // namespace

static void prepareLine(PreparedLine& line, const PreparationRule& rule, PreparedChunk& chunk,
                        std::int32_t number, PrepareScratch& scratch) {
  const std::string_view text = chunk.lineText(line);
  line.firstToken = static_cast<std::uint32_t>(chunk.tokens.size());
  line.tokenCount = 0;
  line.codeSeen = -1;
  line.flags = 0;
  line.listingOffset = line.listingLength = 0;
  line.listingLines = 0;
  line.marks = 0;
  line.longestName = 0;
  if (text.size() > LongestSourceLine) {
    line.flags = PreparedLine::TooLong;
    return;
  }
  setLineNumberText(line, number);
  // The listing copy: the line (a blank when empty) with its leading TABs expanded.
  std::string& source = scratch.line;
  if (text.empty())
    source.assign(1, ' ');
  else
    source.assign(text);
  expandTabs(source);
  if (startsWith(source, "'<")) line.marks |= StopsListing;
  if (startsWith(source, "'>")) line.marks |= StartsListing;
  if (startsWith(source, "''")) line.marks |= NewPageMark;
  if (rule.listing) makeListingLines(rule, chunk, line, source);
  // SourceLine: the listing copy without blanks and NUL characters at either end.
  std::size_t begin = 0, end = source.size();
  while (begin < end && (source[begin] == ' ' || source[begin] == '\0')) ++begin;
  while (end > begin && (source[end - 1] == ' ' || source[end - 1] == '\0')) --end;
  source.erase(end).erase(0, begin);

  std::uint8_t flags = 0;
  if (!source.empty() && source[0] == '\'') {
    flags = PreparedLine::Apostrophe;
  } else {
    if (source.size() > 1) flags |= PreparedLine::LongerThanOne;
    if (!source.empty() && source[0] >= '0' && source[0] <= '9') flags |= PreparedLine::DigitFirst;
    if (isRemComment(source)) {
      flags |= PreparedLine::RemComment;
    } else {
      bool isDataLine = false;
      scanner::removeStringLiterals(source, isDataLine);
      const scanner::AsciiCheck check = scanner::checkPlainAscii(source);
      line.codeSeen = static_cast<std::int16_t>(check.codeSeen);
      if (check.notAscii)
        flags |= PreparedLine::NotAscii;
      else if (rule.keepWords)
        scanner::scanLineInto(source, isDataLine, chunk.tokens, chunk.tokenText,
                              scratch.reservedTokens, scratch.reservedText);
      else if (rule.scan)
        scanner::scanLineInto(source, isDataLine, rule.reservedPass, chunk.tokens, chunk.tokenText);
    }
  }
  line.flags = flags;
  countTokens(line, chunk);
}

namespace {

// The number of the kept spelling of a reserved word in the chunk, the spelling added when it
// is new; false when the chunk holds too many spellings to keep.
bool spellingNumber(KeptChunk& kept, PrepareScratch& scratch, std::string_view word,
                    std::uint16_t& number) {
  constexpr std::size_t Places = 2 * KeptChunk::MostSpellings;  // a power of two
  if (scratch.spellingIndex.size() != Places) scratch.spellingIndex.assign(Places, 0);
  // The hash of the word's first 16 bytes (a reserved word is found by those) and its length.
  std::uint64_t head[2] = {0, 0};
  std::memcpy(head, word.data(), std::min<std::size_t>(word.size(), sizeof head));
  const std::uint64_t mixed =
      (head[0] * 0x9E3779B97F4A7C15ull ^ head[1]) * 0xC2B2AE3D27D4EB4Full + word.size();
  for (std::size_t place = mixed >> 40 & (Places - 1);; place = (place + 1) & (Places - 1)) {
    const std::uint16_t entry = scratch.spellingIndex[place];
    if (entry == 0) {
      if (kept.spellingEnds.size() >= KeptChunk::MostSpellings) return false;
      number = static_cast<std::uint16_t>(kept.spellingEnds.size());
      kept.spellings.append(word);
      kept.spellingEnds.push_back(static_cast<std::uint32_t>(kept.spellings.size()));
      scratch.spellingIndex[place] = static_cast<std::uint16_t>(number + 1);
      scratch.indexUsed.push_back(static_cast<std::uint32_t>(place));
      return true;
    }
    if (kept.spelling(static_cast<std::uint16_t>(entry - 1)) == word) {
      number = static_cast<std::uint16_t>(entry - 1);
      return true;
    }
  }
}

// Keeps what the reserved-word pass needs of the line just prepared: its flags, and the
// reserved words the scan put in scratch.
void keepLine(const PreparedLine& line, std::size_t index, PreparedChunk& chunk,
              PrepareScratch& scratch) {
  KeptChunk& kept = chunk.kept;
  std::size_t count = 0;
  for (const scanner::ScannedToken& token : scratch.reservedTokens) {
    std::uint16_t number = 0;
    const std::string_view word =
        std::string_view(scratch.reservedText).substr(token.offset, token.length);
    if (!spellingNumber(kept, scratch, word, number)) kept.failed = true;
    kept.words.push_back(
        static_cast<std::uint16_t>(number | (token.isDefinition ? KeptChunk::DefinitionWord : 0)));
    ++count;
  }
  kept.lines.push_back(static_cast<std::uint16_t>(line.flags << 8 | count));
  if (line.codeSeen >= 0) {
    kept.codeLine = static_cast<std::int32_t>(index);
    kept.code = line.codeSeen;
  }
  scratch.reservedTokens.clear();
  scratch.reservedText.clear();
}

// The chunk's lines as the reserved-word pass would have prepared them, from what the first
// pass kept of them.
void replayLines(const KeptChunk& kept, PreparedChunk& chunk) {
  chunk.tokenText = kept.spellings;
  std::int32_t number = chunk.firstLine;
  std::size_t word = 0;
  for (std::size_t i = 0; i < chunk.lines.size(); ++i) {
    PreparedLine& line = chunk.lines[i];
    const std::uint16_t entry = kept.lines[i];
    line.flags = static_cast<std::uint8_t>(entry >> 8);
    line.codeSeen = static_cast<std::int32_t>(i) == kept.codeLine ? kept.code : -1;
    setLineNumberText(line, number++);
    line.firstToken = static_cast<std::uint32_t>(chunk.tokens.size());
    for (const std::size_t last = word + (entry & 0xFF); word < last; ++word) {
      const std::uint16_t w = kept.words[word];
      const std::string_view spelling = kept.spelling(w & ~KeptChunk::DefinitionWord);
      chunk.tokens.push_back(scanner::ScannedToken{
          static_cast<std::uint32_t>(spelling.data() - kept.spellings.data()),
          static_cast<std::uint32_t>(spelling.size()), (w & KeptChunk::DefinitionWord) != 0});
    }
    countTokens(line, chunk);
  }
}

}  // namespace

void prepareChunk(const PreparationRule& rule, PreparedChunk& chunk, PrepareScratch& scratch) {
  if (rule.replay) {
    replayLines(keptWords.chunks[chunk.sequence], chunk);
    return;
  }
  std::int32_t number = chunk.firstLine;
  if (!rule.keepWords) {
    for (PreparedLine& line : chunk.lines) prepareLine(line, rule, chunk, number++, scratch);
    return;
  }
  for (std::size_t i = 0; i < chunk.lines.size(); ++i) {
    prepareLine(chunk.lines[i], rule, chunk, number++, scratch);
    keepLine(chunk.lines[i], i, chunk, scratch);
  }
  for (const std::uint32_t place : scratch.indexUsed) scratch.spellingIndex[place] = 0;
  scratch.indexUsed.clear();
}

LinePipeline::LinePipeline(std::string fileName, PreparationRule rule)
    : fileName_(std::move(fileName)),
      rule_(rule),
      chunkBytes_(std::max<std::size_t>(pipelineTuning.chunkBytes, 1)) {
  const int workers = workerCount();
  const std::size_t chunks = workers == 0 ? 1 : ChunksPerWorker * static_cast<std::size_t>(workers);
  for (std::size_t i = 0; i < chunks; ++i) ring_.push_back(std::make_unique<PreparedChunk>());
  turns_ = std::make_unique<std::condition_variable[]>(chunks);
  if (rule_.table != nullptr && workers > 0) {
    populated_ = reinterpret_cast<char*>(rule_.table + 1);
    askPopulation(1);
  }
  workers_.reserve(static_cast<std::size_t>(workers));
  // A thread that cannot be started leaves its share to the others, or to this thread.
  try {
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    if (!workers_.empty()) populator_ = std::thread([this] { populate(); });
  } catch (const std::system_error&) {
  }
}

LinePipeline::~LinePipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workWaiting_.notify_all();
  for (std::size_t k = 0; k < ring_.size(); ++k) turns_[k].notify_all();
  populateWaiting_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  if (populator_.joinable()) populator_.join();
  output::closeRawReader(reader_);
}

void LinePipeline::work() {
  PrepareScratch scratch;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    workWaiting_.wait(lock, [this] {
      return stopping_ || (!reading_ && !endRead_ && claimed_ - released_ < ring_.size());
    });
    if (stopping_) return;
    PreparedChunk& chunk = *ring_[claimed_ % ring_.size()];
    chunk.sequence = claimed_++;
    chunk.ready = false;
    reading_ = true;
    ++busy_;
    lock.unlock();
    readChunk(chunk);
    lock.lock();
    reading_ = false;
    if (chunk.endOfFile) endRead_ = true;
    const bool moreToRead = !endRead_ && claimed_ - released_ < ring_.size();
    lock.unlock();
    if (moreToRead) workWaiting_.notify_one();  // the next chunk is read while this one is prepared
    if (!prepareInTurn(chunk, scratch)) return;
    lock.lock();
    chunk.ready = true;
    --busy_;
    // The pass waits for no chunk but the next in file order.
    const bool awaited = chunk.sequence == released_;
    lock.unlock();
    if (awaited) chunkReady_.notify_one();
    lock.lock();
  }
}

bool LinePipeline::prepareInTurn(PreparedChunk& chunk, PrepareScratch& scratch) {
  findLines(chunk);
  std::int64_t firstLine = 0;
  if (!takeShare(chunk, lineNumbers_, chunk.lines.size(), firstLine)) return false;
  chunk.firstLine = static_cast<std::int32_t>(firstLine);
  prepareChunk(rule_, chunk, scratch);
  if (!takeShare(chunk, tableSlots_, chunk.tokens.size(), chunk.firstSlot)) return false;
  putRecords(chunk);
  return true;
}

bool LinePipeline::takeShare(const PreparedChunk& chunk, RunningCount& count, std::size_t amount,
                             std::int64_t& first) {
  std::size_t turnTaken;
  bool populate = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    turns_[chunk.sequence % ring_.size()].wait(
        lock, [&] { return stopping_ || count.chunks == chunk.sequence; });
    if (stopping_) return false;
    first = count.next;
    count.next += static_cast<std::int64_t>(amount);
    turnTaken = ++count.chunks;
    if (&count == &tableSlots_ && populated_ != nullptr) populate = askPopulation(count.next);
  }
  turns_[turnTaken % ring_.size()].notify_all();  // only the next chunk can be waiting for it
  if (populate) populateWaiting_.notify_one();
  return true;
}

// Reads the bytes of the next chunk: chunkBytes_ more (less for the first chunks), up to their
// last LF (the rest waits for the next chunk), or all that is left of the file.
void LinePipeline::readChunk(PreparedChunk& chunk) {
  chunk.text.swap(carried_);
  carried_.clear();
  chunk.lines.clear();
  chunk.tokens.clear();
  chunk.tokenText.clear();
  chunk.listing.clear();
  chunk.recordsInTable = false;
  chunk.endOfFile = false;
  chunk.kept.clear();
  if (rule_.replay) {  // the chunk the first pass found here
    chunk.endOfFile = chunk.sequence + 1 >= keptWords.chunks.size();
    return;
  }
  if (!opened_) {
    opened_ = true;
    output::openRawReader(reader_, fileName_);
    if (rule_.keepWords) keptWords.source = platform::identityOf(reader_.handle);
  }
  // The first chunks are smaller, so that the pass can begin before a whole chunk is prepared:
  // each twice the one before, up to chunkBytes_.
  const std::size_t bytes =
      std::min(chunkBytes_, FirstChunkBytes << std::min<std::size_t>(chunk.sequence, 8));
  while (true) {
    const std::size_t searchFrom = chunk.text.size();
    if (output::readRawBytes(reader_, chunk.text, bytes) == 0) {
      chunk.endOfFile = true;
      return;
    }
    std::size_t cut = chunk.text.rfind('\n');
    if (cut != std::string::npos) {
      cut += 1;
    } else if (searchFrom >= PassReadBlockSize) {
      // A block and more without a LF (lines ended by CR alone): the lines that end in it.
      cut =
          output::splitLines(chunk.text, PassReadBlockSize, false, [](std::size_t, std::size_t) {});
    } else {
      continue;
    }
    if (cut == 0) continue;
    carried_.assign(chunk.text, cut);
    chunk.text.resize(cut);
    return;
  }
}

// The records of the chunk's lines whose captures do not reach slot maxRefs, into their slots
// (the captures of a line that does are left to the pass).
void LinePipeline::putRecords(PreparedChunk& chunk) const {
  chunk.recordsInTable = false;
  if (rule_.table == nullptr) return;
  for (const PreparedLine& line : chunk.lines) {
    if (line.tokenCount == 0) continue;
    const std::int64_t first = chunk.firstSlot + line.firstToken;
    if (first + line.tokenCount - 1 >= rule_.maxRefs) break;
    makeRecords(chunk, line, &rule_.table[first]);
  }
  chunk.recordsInTable = true;
}

// The lines of the chunk's bytes, as readTextLine would hand them out.
void LinePipeline::findLines(PreparedChunk& chunk) {
  if (rule_.replay) {
    chunk.lines.assign(keptWords.chunks[chunk.sequence].lines.size(), PreparedLine{});
    return;
  }
  output::splitLines(chunk.text, PassReadBlockSize, chunk.endOfFile,
                     [&chunk](std::size_t offset, std::size_t length) {
                       PreparedLine line{};
                       line.textOffset = static_cast<std::uint32_t>(offset);
                       line.textLength = static_cast<std::uint32_t>(length);
                       chunk.lines.push_back(line);
                     });
}

// The thread of its own that makes pages resident, so that a request never waits for a worker
// busy with a chunk.
void LinePipeline::populate() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    populateWaiting_.wait(lock, [this] { return stopping_ || populateFrom_ != populateTo_; });
    if (stopping_) return;
    char* const from = populateFrom_;
    char* const to = populateTo_;
    populateFrom_ = populateTo_ = nullptr;
    lock.unlock();
    // Only the kernel touches the pages; nothing is written to them from this thread. Where
    // the request is not known the captures take the faults themselves.
#ifdef MADV_POPULATE_WRITE
    madvise(from, static_cast<std::size_t>(to - from), MADV_POPULATE_WRITE);
#else
    (void)from, (void)to;
#endif
    lock.lock();
  }
}

bool LinePipeline::askPopulation(std::int64_t next) {
  // At least 1 MB past the slot, rounded up to a large page of 2 MB (the table asks for large
  // pages), so that at most 3 MB beyond the slots taken are made resident ahead of them.
  constexpr std::uintptr_t Lead = 1u << 20, LargePage = 2u << 20;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(rule_.table + next) + Lead;
  char* const tableEnd = reinterpret_cast<char*>(rule_.table + rule_.maxRefs + 1);
  char* const end =
      std::min(tableEnd, reinterpret_cast<char*>((at + LargePage - 1) & ~(LargePage - 1)));
  if (end <= populated_) return false;
  // madvise wants the start of a page.
  static const std::uintptr_t PageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  char* from =
      reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(populated_) & ~(PageSize - 1));
  if (populateFrom_ != populateTo_) from = std::min(from, populateFrom_);
  populateFrom_ = from;
  populateTo_ = end;
  populated_ = end;
  return true;
}

const PreparedChunk& LinePipeline::next() {
  if (workers_.empty()) {  // everything on this thread, one chunk at a time
    PreparedChunk& chunk = *ring_[0];
    chunk.sequence = claimed_++;
    readChunk(chunk);
    prepareInTurn(chunk, scratch_);  // nobody else takes shares: no wait, no stop
    keepWordsOf(chunk);
    return chunk;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (headTaken_) {  // the chunk handed out last is done with: its place can be read into
    ++released_;
    headTaken_ = false;
    // A worker that finishes its chunk takes the next free place itself; one is woken only
    // when the free places outnumber the busy workers by a quarter of the ring, so that the
    // pass sends a wake-up for every few chunks, not for each.
    const std::size_t free = ring_.size() - (claimed_ - released_);
    if (!endRead_ && free >= busy_ + std::max<std::size_t>(1, ring_.size() / 4)) {
      lock.unlock();
      workWaiting_.notify_one();
      lock.lock();
    }
  }
  PreparedChunk& chunk = *ring_[released_ % ring_.size()];
  chunkReady_.wait(lock, [this, &chunk] { return claimed_ > released_ && chunk.ready; });
  headTaken_ = true;
  lock.unlock();
  keepWordsOf(chunk);
  return chunk;
}

// The chunk handed to the pass: its kept words join keptWords in file order, copied at their
// size by the pass's thread (the chunk's room is used again; the copies are made where the
// memory the workers free in between is not held up by them).
void LinePipeline::keepWordsOf(const PreparedChunk& chunk) const {
  if (!rule_.keepWords) return;
  keptWords.chunks.push_back(chunk.kept);
}

}  // namespace run
