#include "output/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "output/file_ops.h"
#include "platform/dos_files.h"

namespace output {

ReaderState reader;
WriterState writer;

namespace {

constexpr std::size_t NameLimit = 79;  // names are cut to this many characters
constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char CtrlZ = '\x1a';
constexpr int OutOfMemoryNumber = 7;

std::string pathFor(std::string_view name) { return std::string(name.substr(0, NameLimit)); }

// ---- Reader ----

// Finish: close the file, give back the buffer, report the end.
const std::string& finishReading(bool& atEnd) {
  if (reader.handle >= 0) close(reader.handle);
  reader.handle = -1;
  std::vector<char>().swap(reader.buffer);
  reader.open = false;
  reader.lineFound = false;
  reader.skipNext = false;
  reader.fill = 0;
  reader.position = 0;
  reader.fileRest = 0;
  reader.unread = 0;
  reader.line.clear();
  atEnd = true;
  return reader.line;
}

// The opening call: open read-only, find the length, take the buffer. False when the reading
// is over at once (failed open, empty file, no buffer).
bool openSource(std::string_view name) {
  std::string path = pathFor(name);
  int handle = platform::openHandle(path, O_RDONLY);
  if (handle < 0) {
    reader.openErrorNumber = errorNumberFromErrno(errno, path);
    return false;
  }
  struct stat st;
  int err = fstat(handle, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err != 0) {  // a directory opens on Unix, but it is no text file
    close(handle);
    reader.openErrorNumber = errorNumberFromErrno(err, path);
    return false;
  }
  reader.openErrorNumber = 0;
  reader.handle = handle;
  reader.open = true;
  // Devices and pipes have no length to go by; they read as empty.
  std::uint64_t length = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  reader.fileRest = length;
  reader.unread = length;
  if (length == 0) return false;
  try {
    reader.buffer.assign(ReadBufferSize, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Fill: read the next block, which starts at the current file position. A read that fails or
// comes back short (the file shrank) makes this the file's last block.
bool fillBlock() {
  std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(ReadBufferSize, reader.fileRest));
  if (wanted == 0) return false;
  long got = platform::readFully(reader.handle, reader.buffer.data(), wanted);
  if (got <= 0) return false;
  reader.fill = static_cast<std::size_t>(got);
  reader.position = 0;
  if (reader.fill < wanted) {
    reader.fileRest = reader.fill;
    reader.unread = 0;
  } else {
    reader.unread -= reader.fill;
  }
  return true;
}

// Advance: go past the current block (and past the byte after a CR that ended it).
bool advanceBlock() {
  reader.fileRest -= reader.fill;
  if (reader.skipNext) {
    reader.skipNext = false;
    if (reader.fileRest > 0) {
      reader.fileRest -= 1;
      reader.unread -= 1;
      lseek(reader.handle, 1, SEEK_CUR);
    }
  }
  if (reader.fileRest == 0) return false;
  return fillBlock();
}

const std::string& handOut(std::size_t from, std::size_t count) {
  reader.line.assign(reader.buffer.data() + from, count);
  return reader.line;
}

// Scan: a line ends at the first LF, or at the first CR with a byte after it in the block
// (that byte is skipped), whichever comes first. Returns the line, or nullptr when the block
// holds none from position on.
const std::string* scanBlock() {
  reader.lineFound = false;
  const char* data = reader.buffer.data();
  const char* begin = data + reader.position;
  const char* end = data + reader.fill;
  // The first LF, then the first CR before it: two byte searches instead of a test per byte.
  const auto* lf = static_cast<const char*>(std::memchr(begin, LineFeed, end - begin));
  const auto* cr =
      static_cast<const char*>(std::memchr(begin, CarriageReturn, (lf ? lf : end) - begin));
  const std::size_t from = reader.position;
  if (cr != nullptr) {
    const std::size_t i = static_cast<std::size_t>(cr - data);
    if (i + 1 == reader.fill) return nullptr;  // its partner is in the next block, if any
    reader.position = i + 2;
    reader.lineFound = true;
    return &handOut(from, i - from);
  }
  if (lf != nullptr) {
    const std::size_t i = static_cast<std::size_t>(lf - data);
    reader.position = i + 1;
    reader.lineFound = true;
    return &handOut(from, i - from);
  }
  return nullptr;
}

// The rest of the file's last block holds no line end (at most a CR as its last byte): it is
// the last line, cut before a Ctrl-Z, without a trailing CR. nullptr when nothing remains.
const std::string* lastPiece() {
  std::string_view rest(reader.buffer.data() + reader.position, reader.fill - reader.position);
  rest = rest.substr(0, rest.find(CtrlZ));
  if (!rest.empty() && rest.back() == CarriageReturn) rest.remove_suffix(1);
  reader.position = reader.fill;
  if (rest.empty()) return nullptr;
  reader.line.assign(rest);
  return &reader.line;
}

// A whole block without a line end: hand it out as a line of its own so that the reading goes
// on. A CR as its last byte ends this line, and the byte after it is skipped.
const std::string& blockAsLine() {
  std::size_t count = reader.fill;
  if (reader.buffer[count - 1] == CarriageReturn) {
    --count;
    reader.skipNext = true;
  }
  reader.position = reader.fill;
  reader.lineFound = true;
  return handOut(0, count);
}

// ---- Writer ----

void noteWriteError(int number) {
  if (writer.errorNumber == 0) writer.errorNumber = number;
  writer.failed = true;
}

// Flush: write out the collected bytes. After a failure nothing more is written, so the file
// ends where the failure happened instead of having a gap.
void flushWriter() {
  if (writer.used > 0 && !writer.failed) {
    int err = 0;
    std::string_view bytes(writer.buffer.data(), writer.used);
    std::size_t written = platform::writeAll(writer.handle, bytes, err);
    if (err != 0) {
      noteWriteError(errorNumberFromErrno(err, ""));
    } else if (written < bytes.size()) {
      noteWriteError(dosErrorNumber(platform::DosShortWrite));
    }
  }
  writer.used = 0;
}

void appendText(std::string_view text) {
  if (text.empty() || writer.failed) return;
  if (text.size() > WriteBufferSize - writer.used) flushWriter();
  std::size_t count = std::min(text.size(), WriteBufferSize - writer.used);
  std::memcpy(writer.buffer.data() + writer.used, text.data(), count);
  writer.used += count;
}

// The file is given up even when close reports an error: the descriptor is gone either way.
void closeWriter() {
  if (close(writer.handle) != 0 && errno != EINTR) noteWriteError(errorNumberFromErrno(errno, ""));
  writer.handle = 0;
  std::vector<char>().swap(writer.buffer);
  writer.used = 0;
  writer.failed = false;
}

}  // namespace

const std::string& readTextLine(std::string_view name, bool& atEnd) {
  if (name.empty()) return finishReading(atEnd);
  atEnd = false;
  if (!reader.open) {
    if (!openSource(name) || !fillBlock()) return finishReading(atEnd);
  } else if (!reader.lineFound) {
    if (!advanceBlock()) return finishReading(atEnd);
  }
  for (;;) {
    if (const std::string* line = scanBlock()) return *line;
    if (reader.unread == 0) {
      if (const std::string* line = lastPiece()) return *line;
      return finishReading(atEnd);
    }
    std::size_t unfinished = reader.fill - reader.position;
    if (unfinished == reader.fill) return blockAsLine();
    // Read the unfinished line again from its start, at the start of the next block.
    if (unfinished > 0) {
      reader.fileRest += unfinished;
      reader.unread += unfinished;
      lseek(reader.handle, -static_cast<off_t>(unfinished), SEEK_CUR);
    }
    if (!advanceBlock()) return finishReading(atEnd);
  }
}

void writeBuffered(std::string_view name, std::string_view first, std::string_view second) {
  if (writer.handle == 0) {
    if (name.empty()) {  // nothing open to end (the create failed, or nothing was written)
      writer.failed = false;
      return;
    }
    if (writer.failed) return;  // the create failed: the rest of this file is dropped
    std::string path = pathFor(name);
    int handle = platform::createHandle(path);
    if (handle < 0) {
      noteWriteError(createErrorNumber(errno, path));
      return;
    }
    writer.handle = handle;
    writer.used = 0;
    try {
      writer.buffer.assign(WriteBufferSize, 0);
    } catch (const std::bad_alloc&) {
      noteWriteError(OutOfMemoryNumber);  // the file stays empty
      return;
    }
  } else if (name.empty()) {
    flushWriter();
    closeWriter();
    return;
  }
  appendText(first);
  appendText(second);
}

}  // namespace output
