// Whole text files: readTextLine hands out the lines of one file, reading it in blocks of 4096
// bytes; writeBuffered creates one output file and collects its text in a 4096-byte buffer.
// The word-list loader reads through readTextLine; the source pass reads the program with a
// RawReader and finds the same lines with splitLines; the reports are written here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace output {

constexpr std::size_t ReadBufferSize = 4096;
constexpr std::size_t WriteBufferSize = 4096;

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
};

struct WriterState {
  int handle = 0;            // 0 = no file open
  std::vector<char> buffer;  // collected text
  std::size_t used = 0;      // bytes held in the buffer
  int errorNumber = 0;       // DOS error number of the first failed create or write, 0 none
  bool failed = false;       // create or write failed: text is dropped until the closing call
};

extern ReaderState reader;
extern WriterState writer;

// From here on the blocks of the file the writer has open are written by a thread of their
// own, in order and each as it would have been written here, while the text goes on being
// collected; a failed write is noticed at a later flush or at the close (no write after it is
// made). The close of the file ends it.
void writeBlocksBehind();

// Waits until the blocks collected so far are written, when they are written behind; a failure
// among them is noted as the writer's (errorNumber) for the next write to report.
void settleWriter();

// The next line of the named file, without its line end; "" with atEnd TRUE after the last line.
// An empty name closes the file and ends the reading. The text stays valid until the next call.
// A file that cannot be opened reads as empty; reader.openErrorNumber then tells why.
const std::string& readTextLine(std::string_view name, bool& atEnd);

// The same with a reader of the caller's own (the source pass reads ahead on another thread).
const std::string& readTextLine(ReaderState& r, std::string_view name, bool& atEnd);

// A whole file read as it stands, a block at a time (the source pass finds its lines itself,
// with splitLines): the bytes up to the size the file had when it was opened.
struct RawReader {
  int handle = -1;
  std::uint64_t length = 0;    // bytes to read: the file's size when it was opened
  std::uint64_t position = 0;  // bytes read so far
};

// Opens the named file; false when it cannot be opened or is no regular file with bytes in it
// (the reader then reads as empty).
bool openRawReader(RawReader& r, std::string_view name);

// Appends up to `count` more bytes of the file to `into` (fewer at its end, none after it);
// returns how many. A read that comes back short makes the file end there.
std::size_t readRawBytes(RawReader& r, std::string& into, std::size_t count);

void closeRawReader(RawReader& r);

// The lines of `bytes`, which begin at a line start of a file, by the rules of readTextLine
// reading in blocks of blockSize: line(offset, length) is called for each in order, and the
// end of the last line handed out (with its line end) is returned. With atFileEnd the bytes
// reach the end of the file and all of them are taken; without, the lines stop where a line
// could go on past the bytes given (at the latest at the last LF, after which a line always
// starts).
template <class OnLine>
std::size_t splitLines(std::string_view bytes, std::size_t blockSize, bool atFileEnd,
                       OnLine&& line) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t p = 0;
  while (p < size) {
    // The block read from the line's start, and whether all of it is given.
    const std::size_t end = std::min(p + blockSize, size);
    const bool wholeBlock = atFileEnd || p + blockSize < size;
    const std::size_t n = end - p;
    const auto* lf = static_cast<const char*>(std::memchr(data + p, '\n', n));
    const std::size_t beforeLf = lf ? static_cast<std::size_t>(lf - (data + p)) : n;
    const auto* cr = static_cast<const char*>(std::memchr(data + p, '\r', beforeLf));
    if (cr != nullptr && static_cast<std::size_t>(cr - (data + p)) + 1 < n) {
      const std::size_t at = static_cast<std::size_t>(cr - (data + p));
      line(p, at);  // ended by a CR; the byte after it is skipped
      p += at + 2;
      continue;
    }
    if (cr == nullptr && lf != nullptr) {
      line(p, beforeLf);
      p += beforeLf + 1;
      continue;
    }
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
    line(p, cr != nullptr ? n - 1 : n);
    p = cr != nullptr ? end + 1 : end;
  }
  return std::min(p, size);
}

// The first call with a name creates the file; later calls append the two texts; the call with
// an empty name writes out the buffer and closes the file. writer.errorNumber records the first
// failure (create, write, short write or close).
void writeBuffered(std::string_view name, std::string_view first, std::string_view second);

}  // namespace output
