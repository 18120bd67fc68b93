// The text the writers produce, made in large blocks: a buffer written to its file a megabyte
// at a time, with the escapes of HTML and JSON. Program text is code page 437 and goes out as
// UTF-8; file names are taken as UTF-8 when they are, byte by byte as code page 437 otherwise.
// Owns no program-wide state; each writer makes its own BlockFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "scanner/capture.h"
#include "state/settings.h"

namespace writers {

// Writes the decimal digits of n at p (room for 20 bytes) and returns their end: two digits at
// a time from the table of pairs, which stays in the cache.
inline char* putDecimalAt(char* p, std::uint64_t n) {
  char* const end = p + state::digitCount(n);
  char* at = end;
  for (; n >= 100; n /= 100) {
    at -= 2;
    std::memcpy(at, &scanner::DigitPairs[2 * (n % 100)], 2);
  }
  if (n >= 10)
    std::memcpy(at - 2, &scanner::DigitPairs[2 * n], 2);
  else
    at[-1] = static_cast<char>('0' + n);
  return end;
}

// A document being written: bytes gather in a block and go to the file whenever the block is
// full and at finish(). The first failure is kept as the program's error number; later bytes are
// dropped. The file is created by open(), an existing one written over and cut where the writing
// ended at finish(). The puts are inline and copy straight into the block: a page of many small
// pieces costs little per piece.
class BlockFile {
 public:
  static constexpr std::size_t BlockSize = std::size_t{1} << 20;
  // Writes before the last are whole multiples of this: a multiple of any page size in use.
  static constexpr std::size_t WriteUnit = 65536;

  BlockFile();
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Creates the file; false (and errorNumber set) when it cannot be made. A BlockFile never
  // opened gathers its bytes in memory only (text() holds them all).
  bool open(const std::string& path);
  // The same for a new file that takes a document's place once written (createNewFile).
  bool openNew(const std::string& path);
  // Writes what is gathered and closes the file; the error number of the document, 0 when all
  // of it was written.
  int finish();

  void put(const char* s, std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) makeRoom(n);
    std::memcpy(at_, s, n);
    at_ += n;
  }
  void put(std::string_view s) { put(s.data(), s.size()); }
  void put(char c) {
    if (at_ == end_) makeRoom(1);
    *at_++ = c;
  }
  // The decimal digits of n.
  void number(std::uint64_t n) {
    if (static_cast<std::size_t>(end_ - at_) < 20) makeRoom(20);
    at_ = putDecimalAt(at_, n);
  }
  // Room for n more bytes at once, written by the caller through cursor() and advance().
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) makeRoom(n);
    return at_;
  }
  void advance(char* to) { at_ = to; }

  // Writes the block when it is full: called between pieces of a document.
  void mayFlush() {
    if (opened_ && static_cast<std::size_t>(at_ - block_.get()) >= BlockSize) flush(false);
  }
  // The bytes gathered and not yet written.
  std::string_view text() const {
    return std::string_view(block_.get(), static_cast<std::size_t>(at_ - block_.get()));
  }

  int errorNumber = 0;

 private:
  bool started(const std::string& path, int handle);
  void makeRoom(std::size_t n);
  void flush(bool all);
  std::unique_ptr<char[]> block_;
  std::size_t capacity_ = 0;
  char* at_ = nullptr;
  char* end_ = nullptr;
  int handle_ = -1;
  std::uint64_t oldLength_ = 0;  // of the file written over
  std::uint64_t written_ = 0;    // bytes written to the file so far
  bool opened_ = false;
  std::string path_;
};

// Program text (code page 437) as HTML character data and attribute text: &, <, >, " and '
// escaped, the codes from 128 up and the control codes as the glyphs the screen shows, code 0
// as a blank; a TAB stays a TAB. With utf8Text, the text is well-formed UTF-8 (a program saved
// by an editor of today) and its codes from 128 up are kept as they are.
void putHtmlText(BlockFile& out, std::string_view cp437Text, bool utf8Text = false);

// The same straight into room taken from a BlockFile: at least htmlTextRoom(size) bytes at p.
// Returns the end of what was written.
constexpr std::size_t htmlTextRoom(std::size_t size) {
  return 8 * size + 8;
}
char* putHtmlTextAt(char* p, std::string_view cp437Text, bool utf8Text = false);

// A file name for HTML: UTF-8 kept when it is valid, each byte as code page 437 otherwise,
// escaped as putHtmlText does.
void putHtmlName(BlockFile& out, std::string_view name);

// A JSON string with its quotes: ", \ and control codes escaped, program text (code page 437)
// as UTF-8.
void putJsonString(BlockFile& out, std::string_view cp437Text);

// A file name as a JSON string: UTF-8 kept when valid, else code page 437 byte by byte.
void putJsonName(BlockFile& out, std::string_view name);

// The text as UTF-8: kept when it is valid UTF-8, else each byte as code page 437.
std::string nameAsUtf8(std::string_view name);

// True when every byte sequence of text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The decimal digits of n.
void putNumber(std::string& out, std::uint64_t n);

}  // namespace writers
