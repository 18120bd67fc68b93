#include "output/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "output/file_ops.h"
#include "platform/dos_files.h"
#include "platform/ending_signal.h"
#include "state/end_run.h"

namespace output {

ReaderState reader;
WriterState writer;

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char CtrlZ = '\x1a';
constexpr int OutOfMemoryNumber = 7;

// ---- Reader ----

// Finish: close the file, give back the buffer, report the end.
const std::string& finishReading(ReaderState& r, bool& atEnd) {
  if (r.handle >= 0) close(r.handle);
  r.handle = -1;
  std::vector<char>().swap(r.buffer);
  r.open = false;
  r.lineFound = false;
  r.skipNext = false;
  r.fill = 0;
  r.position = 0;
  r.fileRest = 0;
  r.unread = 0;
  r.line.clear();
  atEnd = true;
  return r.line;
}

// Opens the file at path read-only: its handle and status, or -1 with the DOS error number.
int openForReading(const std::string& path, struct stat& st, int& errorNumber) {
  const int handle = platform::openDescriptor(path, O_RDONLY, true);
  if (handle < 0) {
    errorNumber = errorNumberFromErrno(errno, path);
    return -1;
  }
  const int err = fstat(handle, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err != 0) {  // a directory opens on Unix, but it is no text file
    close(handle);
    errorNumber = errorNumberFromErrno(err, path);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) platform::endNonblocking(handle);
  errorNumber = 0;
  return handle;
}

// The opening call: open read-only, find the length, take the buffer. False when the reading
// is over at once (failed open, empty file, no buffer).
bool openSource(ReaderState& r, std::string_view name) {
  struct stat st;
  const int handle = openForReading(std::string(name), st, r.openErrorNumber);
  if (handle < 0) return false;
  r.handle = handle;
  r.open = true;
  // Devices and pipes have no length to go by; they read as empty.
  std::uint64_t length = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  r.fileRest = length;
  r.unread = length;
  if (length == 0) return false;
  try {
    r.buffer.assign(r.blockSize, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Fill: read the next block, which starts at the current file position. A read that fails or
// comes back short (the file shrank) makes this the file's last block.
bool fillBlock(ReaderState& r) {
  std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(r.blockSize, r.fileRest));
  if (wanted == 0) return false;
  long got = platform::readFully(r.handle, r.buffer.data(), wanted);
  if (got <= 0) return false;
  r.fill = static_cast<std::size_t>(got);
  r.position = 0;
  if (r.fill < wanted) {
    r.fileRest = r.fill;
    r.unread = 0;
  } else {
    r.unread -= r.fill;
  }
  return true;
}

// Advance: go past the current block (and past the byte after a CR that ended it).
bool advanceBlock(ReaderState& r) {
  r.fileRest -= r.fill;
  if (r.skipNext) {
    r.skipNext = false;
    if (r.fileRest > 0) {
      r.fileRest -= 1;
      r.unread -= 1;
      lseek(r.handle, 1, SEEK_CUR);
    }
  }
  if (r.fileRest == 0) return false;
  return fillBlock(r);
}

const std::string& handOut(ReaderState& r, std::size_t from, std::size_t count) {
  r.line.assign(r.buffer.data() + from, count);
  return r.line;
}

// Scan: a line ends at the first LF, or at the first CR with a byte after it in the block
// (that byte is skipped), whichever comes first. Returns the line, or nullptr when the block
// holds none from position on.
const std::string* scanBlock(ReaderState& r) {
  r.lineFound = false;
  const char* data = r.buffer.data();
  const char* begin = data + r.position;
  const char* end = data + r.fill;
  // The first LF, then the first CR before it: two byte searches instead of a test per byte.
  const auto* lf = static_cast<const char*>(std::memchr(begin, LineFeed, end - begin));
  const auto* cr =
      static_cast<const char*>(std::memchr(begin, CarriageReturn, (lf ? lf : end) - begin));
  const std::size_t from = r.position;
  if (cr != nullptr) {
    const std::size_t i = static_cast<std::size_t>(cr - data);
    if (i + 1 == r.fill) return nullptr;  // its partner is in the next block, if any
    r.position = i + 2;
    r.lineFound = true;
    return &handOut(r, from, i - from);
  }
  if (lf != nullptr) {
    const std::size_t i = static_cast<std::size_t>(lf - data);
    r.position = i + 1;
    r.lineFound = true;
    return &handOut(r, from, i - from);
  }
  return nullptr;
}

// The rest of the file's last block holds no line end (at most a CR as its last byte): it is
// the last line, cut before a Ctrl-Z, without a trailing CR. nullptr when nothing remains.
const std::string* lastPiece(ReaderState& r) {
  std::string_view rest(r.buffer.data() + r.position, r.fill - r.position);
  rest = rest.substr(0, rest.find(CtrlZ));
  if (!rest.empty() && rest.back() == CarriageReturn) rest.remove_suffix(1);
  r.position = r.fill;
  if (rest.empty()) return nullptr;
  r.line.assign(rest);
  return &r.line;
}

// A whole block without a line end: hand it out as a line of its own so that the reading goes
// on. A CR as its last byte ends this line, and the byte after it is skipped.
const std::string& blockAsLine(ReaderState& r) {
  std::size_t count = r.fill;
  if (r.buffer[count - 1] == CarriageReturn) {
    --count;
    r.skipNext = true;
  }
  r.position = r.fill;
  r.lineFound = true;
  return handOut(r, 0, count);
}

// ---- Writer ----

void noteWriteError(int number) {
  if (writer.errorNumber == 0) writer.errorNumber = number;
  writer.failed = true;
}

// Writes a block to the file, adding the bytes written to `total`: 0, or the DOS error number of
// the failure.
int writeBlock(int handle, std::string_view bytes, std::uint64_t& total) {
  int err = 0;
  const std::size_t written = platform::writeAll(handle, bytes, err);
  total += written;
  if (err != 0) return errorNumberFromErrno(err, "");
  if (written < bytes.size()) return dosErrorNumber(platform::DosShortWrite);
  return 0;
}

// Flush: write out the collected bytes. After a failure nothing more is written, so the file
// ends where the failure happened instead of having a gap.
void flushWriter() {
  if (writer.used > 0 && !writer.failed) {
    const int number =
        writeBlock(writer.handle, {writer.buffer.data(), writer.used}, writer.written);
    if (number != 0) noteWriteError(number);
  }
  writer.used = 0;
}

// Copies text into the block (a text longer than LongestText cut), writing the block out whole
// each time it fills: every write but the last covers whole pages of the file, so that a report
// written over an old one that is no longer cached never has its old pages read back first.
// True when a block was written.
bool appendText(std::string_view text) {
  if (writer.failed) return false;
  text = text.substr(0, LongestText);
  bool written = false;
  while (!text.empty()) {
    const std::size_t count = std::min(text.size(), WriteBlockSize - writer.used);
    std::memcpy(writer.buffer.data() + writer.used, text.data(), count);
    writer.used += count;
    text.remove_prefix(count);
    if (writer.used == WriteBlockSize) {
      flushWriter();
      written = true;
    }
  }
  return written;
}

// The file is cut where the writing ended (it was written over) and closed; it is given up even
// when that reports an error: the descriptor is gone either way.
void closeWriter() {
  if (platform::closeCreated(writer.handle, writer.oldLength, writer.written) != 0)
    noteWriteError(errorNumberFromErrno(errno, ""));
  writer.handle = 0;
  writer.used = 0;
  writer.failed = false;
}

}  // namespace

const std::string& readTextLine(ReaderState& r, std::string_view name, bool& atEnd) {
  if (name.empty()) return finishReading(r, atEnd);
  atEnd = false;
  if (!r.open) {
    if (!openSource(r, name) || !fillBlock(r)) return finishReading(r, atEnd);
  } else if (!r.lineFound) {
    if (!advanceBlock(r)) return finishReading(r, atEnd);
  }
  for (;;) {
    if (const std::string* line = scanBlock(r)) return *line;
    if (r.unread == 0) {
      if (const std::string* line = lastPiece(r)) return *line;
      return finishReading(r, atEnd);
    }
    std::size_t unfinished = r.fill - r.position;
    if (unfinished == r.fill) return blockAsLine(r);
    // Read the unfinished line again from its start, at the start of the next block.
    if (unfinished > 0) {
      r.fileRest += unfinished;
      r.unread += unfinished;
      lseek(r.handle, -static_cast<off_t>(unfinished), SEEK_CUR);
    }
    if (!advanceBlock(r)) return finishReading(r, atEnd);
  }
}

const std::string& readTextLine(std::string_view name, bool& atEnd) {
  return readTextLine(reader, name, atEnd);
}

void writeBuffered(std::string_view name, std::string_view first, std::string_view second) {
  if (writer.handle == 0) {
    if (name.empty()) {  // nothing open to end (the create failed, or nothing was written)
      writer.failed = false;
      return;
    }
    if (writer.failed) return;  // the create failed: the rest of this file is dropped
    const std::string path(name);
    int handle = platform::createHandle(path, writer.oldLength);
    if (handle < 0) {
      noteWriteError(createErrorNumber(errno, path));
      return;
    }
    writer.handle = handle;
    writer.written = 0;
    writer.used = 0;
    try {
      if (writer.buffer.size() < WriteBlockSize) writer.buffer.resize(WriteBlockSize);
    } catch (const std::bad_alloc&) {
      noteWriteError(OutOfMemoryNumber);  // the file stays empty
      return;
    }
  } else if (name.empty()) {
    flushWriter();
    closeWriter();
    return;
  }
  const bool firstWritten = appendText(first);
  const bool written = appendText(second) || firstWritten;
  // A batch run that got an ending signal stops once a block is written; the rest of this line
  // goes out as the file is closed.
  if (written && platform::endingSignal() != 0) state::endRun();
}

void releaseHeldSource() {
  if (reader.heldHandle >= 0) close(reader.heldHandle);
  reader.heldHandle = -1;
  reader.heldName.clear();
}

int sourceOpenError(std::string_view name, platform::FileIdentity& identity, bool hold) {
  releaseHeldSource();
  int errorNumber = 0;
  reader.heldHandle = openForReading(std::string(name), reader.heldStatus, errorNumber);
  identity = {};
  if (reader.heldHandle >= 0) {
    reader.heldName = name;
    identity = platform::identityOf(reader.heldStatus);
    if (!hold) releaseHeldSource();
  }
  return errorNumber;
}

bool openRawReader(RawReader& r, std::string_view name) {
  r = RawReader{};
  struct stat st;
  int handle = -1;
  if (reader.heldHandle >= 0 && reader.heldName == name) {
    handle = std::exchange(reader.heldHandle, -1);
    st = reader.heldStatus;
    reader.heldName.clear();
  } else {
    int errorNumber = 0;
    handle = openForReading(std::string(name), st, errorNumber);
  }
  if (handle < 0) return false;
  r.handle = handle;
  r.identity = platform::identityOf(st);
  // Devices and pipes have no length to go by; they read as empty.
  r.length = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

std::size_t readRawBytes(RawReader& r, char* into, std::size_t count) {
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, r.length - r.position));
  if (wanted == 0 || r.handle < 0) return 0;
  const long got = platform::readFully(r.handle, into, wanted);
  const std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
  r.position += read;
  if (read < wanted) r.length = r.position;  // the file shrank: it ends here
  return read;
}

std::size_t readRawBytes(RawReader& r, std::string& into, std::size_t count) {
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, r.length - r.position));
  const std::size_t had = into.size();
  into.resize(had + wanted);
  const std::size_t read = readRawBytes(r, into.data() + had, wanted);
  into.resize(had + read);
  return read;
}

void closeRawReader(RawReader& r) {
  if (r.handle >= 0) close(r.handle);
  r = RawReader{};
}

bool LineSource::open(std::string_view name) {
  close();
  if (!openRawReader(raw_, name)) return false;
  atEnd_ = raw_.length == 0;
  return !atEnd_;
}

void LineSource::close() {
  closeRawReader(raw_);
  used_ = taken_ = 0;
  firstRead_ = 0;
  atEnd_ = true;
}

void LineSource::rewind() {
  // Back to the start, as open left it; a file that came back short ends where it did.
  used_ = taken_ = 0;
  raw_.position = 0;
  if (raw_.handle < 0 || lseek(raw_.handle, 0, SEEK_SET) != 0) raw_.length = 0;
  atEnd_ = raw_.length == 0;
}

std::uint64_t LineSource::countLines() {
  std::uint64_t lines = 0;
  std::vector<std::string_view> block;
  while (nextLines(block)) lines += block.size();
  rewind();
  return lines;
}

namespace {

// What bounds the number of lines of a file, counted over its bytes: every LF is the end of a
// line or the byte skipped after the CR that ended one, so there are at least `lf` lines; the
// other ends are a CR followed by something else than a LF (`crAlone`), a reader's block
// without any line end, and the file's last piece. A block without a line end holds at least
// one whole piece of the at most 1024 bytes the bytes are counted in, so there are no more of
// them than `quiet` pieces without CR and LF.
struct LineEndCount {
  std::uint64_t lf = 0;
  std::uint64_t crAlone = 0;
  std::uint64_t quiet = 0;
};

// Counts the line ends of one piece of 1024 bytes, data[0, 1025) readable, sixteen bytes at a
// time: each of the sixteen lanes counts in a byte (at most 64 a piece), summed at the end.
void countPieceEnds(const unsigned char* data, LineEndCount& c) {
  using Lanes = unsigned char __attribute__((vector_size(16)));
  Lanes lf{}, crAlone{}, ends{};
  for (int k = 0; k < 1024; k += 16) {
    Lanes b, next;
    std::memcpy(&b, data + k, 16);
    std::memcpy(&next, data + k + 1, 16);
    const auto isLf = reinterpret_cast<Lanes>(b == '\n');  // 0xFF where true
    const auto isCr = reinterpret_cast<Lanes>(b == '\r');
    lf -= isLf;
    crAlone -= isCr & ~reinterpret_cast<Lanes>(next == '\n');
    ends |= isLf | isCr;
  }
  unsigned lfSum = 0, crAloneSum = 0, anyEnd = 0;
  for (int lane = 0; lane < 16; ++lane) {
    lfSum += lf[lane];
    crAloneSum += crAlone[lane];
    anyEnd |= ends[lane];
  }
  c.lf += lfSum;
  c.crAlone += crAloneSum;
  c.quiet += anyEnd == 0;
}

// Counts over data[0, n) with next = the byte after it (-1: the end of the file).
void countLineEnds(const char* data, std::size_t n, int next, LineEndCount& c) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 1025 <= n; i += 1024) countPieceEnds(bytes + i, c);
  bool ends = false;
  for (std::size_t k = i; k < n; ++k) {
    const unsigned char b = bytes[k];
    if (b != '\n' && b != '\r') continue;
    ends = true;
    if (b == '\n') ++c.lf;
    const int after = k + 1 < n ? bytes[k + 1] : next;
    if (b == '\r' && after != '\n') ++c.crAlone;
  }
  if (i < n && !ends) ++c.quiet;
}

}  // namespace

int LineSource::countLineDigits(int fewest) {
  LineEndCount c;
  // Read straight into a buffer of its own (nothing to clear first); the last byte of each
  // block waits for the next one, which tells whether a CR is followed by a LF.
  const auto buffer = std::make_unique_for_overwrite<char[]>(readBytes_ + 1);
  std::size_t held = 0;
  while (raw_.handle >= 0 && raw_.position < raw_.length) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(readBytes_, raw_.length - raw_.position));
    const long got = platform::readFully(raw_.handle, buffer.get() + held, wanted);
    const std::size_t read = got > 0 ? static_cast<std::size_t>(got) : 0;
    raw_.position += read;
    if (read < wanted) raw_.length = raw_.position;  // the file shrank: it ends here
    const std::size_t size = held + read;
    if (raw_.position >= raw_.length) {
      countLineEnds(buffer.get(), size, -1, c);
      held = 0;
      break;
    }
    countLineEnds(buffer.get(), size - 1, static_cast<unsigned char>(buffer[size - 1]), c);
    buffer[0] = buffer[size - 1];
    held = 1;
  }
  if (held != 0) countLineEnds(buffer.get(), held, -1, c);
  rewind();
  const auto digits = [fewest](std::uint64_t lines) {
    int d = 1;
    for (; lines >= 10; lines /= 10) ++d;
    return std::max(fewest, d);
  };
  const std::uint64_t blocks = blockSize_ == WholeLines ? 0 : c.quiet;
  const std::uint64_t most = c.lf + c.crAlone + blocks + 1;
  if (digits(c.lf) == digits(most)) return digits(c.lf);
  return digits(countLines());
}

// The lines of the bytes left over from the last block (the start of an unfinished line) and
// more read after them.
bool LineSource::nextLines(std::vector<std::string_view>& lines) {
  lines.clear();
  if (taken_ != 0) std::memmove(block_.get(), block_.get() + taken_, used_ - taken_);
  used_ -= taken_;
  taken_ = 0;
  searched_ = 0;
  while (lines.empty()) {
    if (!atEnd_) {
      const std::size_t bytes = std::max(readBytes_, std::exchange(firstRead_, 0));
      if (room_ < used_ + bytes) {  // taken at the first block, larger only for a long line
        std::size_t room = std::max(room_ * 2, used_ + bytes);
        auto larger = std::make_unique_for_overwrite<char[]>(room);
        if (used_ != 0) std::memcpy(larger.get(), block_.get(), used_);
        block_ = std::move(larger);
        room_ = room;
      }
      const std::size_t read = readRawBytes(raw_, block_.get() + used_, bytes);
      if (read == 0) atEnd_ = true;
      used_ += read;
    }
    if (raw_.position >= raw_.length) atEnd_ = true;
    if (used_ == 0) return false;
    const char* const data = block_.get();
    // A line longer than what was read: it is read on until its end, and only the bytes added
    // are searched for that end (searching from its start each time took the square of its
    // length).
    if (!atEnd_ && used_ < blockSize_ &&
        firstLineEnd(data + searched_, used_ - searched_) == used_ - searched_) {
      searched_ = used_;
      continue;
    }
    taken_ = splitLines(
        std::string_view(data, used_), blockSize_, atEnd_,
        [&](std::size_t offset, std::size_t n) { lines.emplace_back(data + offset, n); });
    if (lines.empty() && atEnd_) return false;
    searched_ = used_ - 1;  // a CR as the last byte ends the line only with a byte after it
  }
  return true;
}

}  // namespace output
