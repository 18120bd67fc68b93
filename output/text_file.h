// Whole text files: readTextLine hands out the lines of one file, reading it in blocks of 4096
// bytes; writeBuffered creates one output file and collects its text in blocks of 64 KB.
// The word-list loader reads through readTextLine; the source pass reads the program with a
// RawReader and finds the same lines with splitLines; the reports are written here.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

namespace output {

constexpr std::size_t ReadBufferSize = 4096;
// The report writer collects text in blocks of WriteBlockSize bytes and writes each out whole;
// a text longer than LongestText is cut to its first LongestText bytes.
constexpr std::size_t WriteBlockSize = 65536;
constexpr std::size_t LongestText = 4096;

struct ReaderState {
  bool open = false;           // a file is open
  int handle = -1;             // its descriptor
  std::vector<char> buffer;    // the current block (held while a file is open)
  std::size_t fill = 0;        // bytes in the current block
  std::size_t position = 0;    // next unread byte of the block
  bool lineFound = false;      // the last call handed out a line ended in the block
  std::uint64_t fileRest = 0;  // bytes from the start of the block to the end of the file
  std::uint64_t unread = 0;    // bytes of the file not yet read into memory
  std::string line;            // the line handed out by the last call
  int openErrorNumber = 0;     // DOS error number of the last failed open, 0 when it opened
  bool skipNext = false;       // a line ended at a CR that was the block's last byte: the
                               // byte after it, first of the next block, is skipped
  std::size_t blockSize = ReadBufferSize;  // bytes per block (only lines longer than a block
                                           // read differently)
  // The file sourceOpenError opened, by the name it was asked for, until it is read.
  int heldHandle = -1;
  struct stat heldStatus {};
  std::string heldName;
};

struct WriterState {
  int handle = 0;               // 0 = no file open
  std::uint64_t oldLength = 0;  // of the file written over
  std::uint64_t written = 0;    // bytes written to the file so far
  std::vector<char> buffer;     // collected text (kept from one file to the next)
  std::size_t used = 0;         // bytes held in the buffer
  int errorNumber = 0;          // DOS error number of the first failed create or write, 0 none
  bool failed = false;          // create or write failed: text is dropped until the closing call
};

extern ReaderState reader;
extern WriterState writer;

// The next line of the named file, without its line end; "" with atEnd TRUE after the last line.
// An empty name closes the file and ends the reading. The text stays valid until the next call.
// A file that cannot be opened reads as empty; reader.openErrorNumber then tells why.
const std::string& readTextLine(std::string_view name, bool& atEnd);

// The same with a reader of the caller's own.
const std::string& readTextLine(ReaderState& r, std::string_view name, bool& atEnd);

// A whole file read as it stands, a block at a time (the source pass finds its lines itself,
// with splitLines): the bytes up to the size the file had when it was opened.
struct RawReader {
  int handle = -1;
  platform::FileIdentity identity;  // the file as it was opened
  std::uint64_t length = 0;         // bytes to read: the file's size when it was opened
  std::uint64_t position = 0;       // bytes read so far
};

// The DOS error number of opening the named file for reading, 0 when it opens (its identity
// then in `identity`). With `hold` the file is held open for the next openRawReader of that name
// (when nothing waits between the two, so that the file read is the one checked, opened once);
// else it is closed again at once.
int sourceOpenError(std::string_view name, platform::FileIdentity& identity, bool hold);

// Opens the named file; false when it cannot be opened or is no regular file with bytes in it
// (the reader then reads as empty).
bool openRawReader(RawReader& r, std::string_view name);

// Closes the file sourceOpenError holds, if any.
void releaseHeldSource();

// Appends up to `count` more bytes of the file to `into` (fewer at its end, none after it);
// returns how many. A read that comes back short makes the file end there.
std::size_t readRawBytes(RawReader& r, std::string& into, std::size_t count);
// The same into into[0, count).
std::size_t readRawBytes(RawReader& r, char* into, std::size_t count);

void closeRawReader(RawReader& r);

// The lines of `bytes`, which begin at a line start of a file, by the rules of readTextLine
// reading in blocks of blockSize: line(offset, length) is called for each in order, and the
// end of the last line handed out (with its line end) is returned. With atFileEnd the bytes
// reach the end of the file and all of them are taken; without, the lines stop where a line
// could go on past the bytes given (at the latest at the last LF, after which a line always
// starts).
// The place of the first CR or LF in data[0, n), or n when there is none.
inline std::size_t firstLineEnd(const char* data, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t EveryByte = 0x0101010101010101ull;
    constexpr std::uint64_t High = 0x80 * EveryByte;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x;
      std::memcpy(&x, data + i, 8);
      const std::uint64_t cr = x ^ ('\r' * EveryByte), lf = x ^ ('\n' * EveryByte);
      const std::uint64_t found = ((cr - EveryByte) & ~cr & High) | ((lf - EveryByte) & ~lf & High);
      if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found) / 8);
    }
  }
  for (; i < n; ++i)
    if (data[i] == '\r' || data[i] == '\n') return i;
  return n;
}

template <class OnLine>
std::size_t splitLines(std::string_view bytes, std::size_t blockSize, bool atFileEnd,
                       OnLine&& line) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t p = 0;
  while (p < size) {
    // The block read from the line's start, and whether all of it is given.
    const std::size_t end = blockSize < size - p ? p + blockSize : size;
    const bool wholeBlock = atFileEnd || blockSize < size - p;
    const std::size_t n = end - p;
    // The first CR or LF: a CR with a byte after it in the block ends the line (that byte is
    // skipped); a LF ends it when no CR comes before.
    const std::size_t at = firstLineEnd(data + p, n);
    if (at < n && (data[p + at] == '\n' || at + 1 < n)) {
      line(p, at);
      p += at + (data[p + at] == '\r' ? 2 : 1);
      continue;
    }
    const bool crLast = at < n;  // a CR as the block's last byte
    if (!wholeBlock) break;
    if (end == size) {
      // The file's last line: cut before a Ctrl-Z, without a trailing CR.
      std::string_view rest(data + p, n);
      rest = rest.substr(0, rest.find('\x1a'));
      if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
      if (!rest.empty()) line(p, rest.size());
      return size;
    }
    // A block without a line end is a line of its own; a CR as its last byte ends it, and the
    // byte after it is skipped.
    line(p, crLast ? n - 1 : n);
    p = crLast ? end + 1 : end;
  }
  return std::min(p, size);
}

// The lines of a whole file read in large blocks, the same lines readTextLine hands out: what
// the source pass reads a program with.
class LineSource {
 public:
  // Reads `readBytes` at a time (more only for a line longer than that).
  explicit LineSource(std::size_t readBytes = 256 * 1024) : readBytes_(readBytes) {}

  // Opens the named file; false when it reads as empty (it cannot be opened, or is no regular
  // file with bytes in it).
  bool open(std::string_view name);
  // The lines of the next block read, in order, each without its line end, valid until the
  // next call; false (and no lines) after the last.
  bool nextLines(std::vector<std::string_view>& lines);
  void close();
  const platform::FileIdentity& identity() const { return raw_.identity; }
  // The bytes the source reads: the file's size when it was opened.
  std::uint64_t size() const { return raw_.length; }
  // Lines of any length: a line is handed out whole however long it is, instead of a block
  // without a line end making a line of its own (set before the first nextLines).
  void setWholeLines(bool whole) { blockSize_ = whole ? WholeLines : ReadBufferSize; }
  // The number of lines nextLines will hand out, found by reading the whole file once; called
  // right after open, it leaves the source at the file's start.
  std::uint64_t countLines();
  // The first read takes the whole file when it has at most `bytes` (set after open): the
  // first nextLines then hands out every line of it at once.
  void readWholeUpTo(std::size_t bytes) { firstRead_ = raw_.length <= bytes ? raw_.length : 0; }
  // The number of digits of that number, at least `fewest`: the same as
  // max(fewest, digitCount(countLines())), but most files are read only once, with a count of
  // their line ends, and are cut into lines only when that count leaves the digits open.
  int countLineDigits(int fewest);

 private:
  static constexpr std::size_t WholeLines = ~std::size_t{0};  // no block limits a line

  void rewind();

  std::size_t readBytes_;
  std::size_t firstRead_ = 0;               // bytes the next read takes when more than readBytes_
  std::size_t blockSize_ = ReadBufferSize;  // the reader's block: a longer line is cut there
  RawReader raw_;
  std::unique_ptr<char[]> block_;  // bytes read and not yet cut into lines, from a line start
  std::size_t room_ = 0;           // bytes block_ holds
  std::size_t used_ = 0;           // bytes of block_ filled
  std::size_t taken_ = 0;          // bytes of block_ the lines handed out last take
  std::size_t searched_ = 0;       // bytes of block_ known to hold no line end (a long line)
  bool atEnd_ = true;              // the whole file is in block_
};

// The first call with a name creates the file; later calls append the two texts; the call with
// an empty name writes out the buffer and closes the file. writer.errorNumber records the first
// failure (create, write, short write or close).
void writeBuffered(std::string_view name, std::string_view first, std::string_view second);

}  // namespace output
