// Whole text files: readTextLine hands out the lines of one file, reading it in blocks of 4096
// bytes; writeBuffered creates one output file and collects its text in a 4096-byte buffer.
// The listing pass and the word-list loader read through here; the reports are written here.
#pragma once

#include <cstdint>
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
  std::size_t blockSize = ReadBufferSize;  // bytes per block; a reader of its own may take
                                           // larger ones (only lines longer than a block read
                                           // differently, and the pass refuses those anyway)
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

// The next line of the named file, without its line end; "" with atEnd TRUE after the last line.
// An empty name closes the file and ends the reading. The text stays valid until the next call.
// A file that cannot be opened reads as empty; reader.openErrorNumber then tells why.
const std::string& readTextLine(std::string_view name, bool& atEnd);

// The same with a reader of the caller's own (the source pass reads ahead on another thread).
const std::string& readTextLine(ReaderState& r, std::string_view name, bool& atEnd);

// The lines of a whole file taken many at a time (the source pass reads ahead this way): the
// same lines as readTextLine hands out with a reader of the same block size, found in a buffer
// of the reader's own and handed out as views into it, without a copy each.
struct BlockLineReader {
  int handle = -1;
  std::size_t blockSize = 0;
  std::uint64_t length = 0;       // bytes of the file read, as its size was when it was opened
  std::uint64_t position = 0;     // file offset of the next line
  std::uint64_t bufferStart = 0;  // file offset of buffer[0]
  std::size_t filled = 0;         // bytes held in the buffer
  std::vector<char> buffer;
};

// Opens the named file for reading in blocks of blockSize (at least 2) bytes; false when it
// cannot be opened (the reader then reads as empty).
bool openBlockLines(BlockLineReader& r, std::string_view name, std::size_t blockSize);

// The next line, valid until the next call; false after the last line.
bool nextBlockLine(BlockLineReader& r, std::string_view& line);

void closeBlockLines(BlockLineReader& r);

// The first call with a name creates the file; later calls append the two texts; the call with
// an empty name writes out the buffer and closes the file. writer.errorNumber records the first
// failure (create, write, short write or close).
void writeBuffered(std::string_view name, std::string_view first, std::string_view second);

}  // namespace output
