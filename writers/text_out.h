// The text the writers produce, made in large blocks: a buffer written to its file a megabyte
// at a time, with the escapes of HTML and JSON. Program text is code page 437 and goes out as
// UTF-8; file names are taken as UTF-8 when they are, byte by byte as code page 437 otherwise.
// Owns no program-wide state; each writer makes its own BlockFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace writers {

// A document being written: bytes gather in `text` and go to the file whenever a block is full
// and at finish(). The first failure is kept as the program's error number; later writes are
// dropped. The file is created (an existing one cut to length 0) by open().
class BlockFile {
 public:
  static constexpr std::size_t BlockSize = std::size_t{1} << 20;

  BlockFile() { text.reserve(BlockSize + 4096); }
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Creates the file; false (and errorNumber set) when it cannot be made.
  bool open(const std::string& path);
  // Writes what is gathered and closes the file; the error number of the document, 0 when all
  // of it was written.
  int finish();

  void put(std::string_view s) {
    text.append(s);
    if (text.size() >= BlockSize) flush();
  }
  void put(char c) { text.push_back(c); }
  // Call after a run of small puts: writes a full block.
  void mayFlush() {
    if (text.size() >= BlockSize) flush();
  }
  void number(std::uint64_t n);

  std::string text;  // gathered bytes not yet written
  int errorNumber = 0;

 private:
  void flush();
  int handle_ = -1;
  std::string path_;
};

// Program text (code page 437) as HTML character data and attribute text: &, <, >, " and '
// escaped, the codes from 128 up and the control codes as the glyphs the screen shows, code 0
// as a blank; a TAB stays a TAB.
void putHtmlText(std::string& out, std::string_view cp437Text);

// A file name for HTML: UTF-8 kept when it is valid, each byte as code page 437 otherwise,
// escaped as putHtmlText does.
void putHtmlName(std::string& out, std::string_view name);

// A JSON string with its quotes: ", \ and control codes escaped, program text (code page 437)
// as UTF-8.
void putJsonString(std::string& out, std::string_view cp437Text);

// A file name as a JSON string: UTF-8 kept when valid, else code page 437 byte by byte.
void putJsonName(std::string& out, std::string_view name);

// The text as UTF-8: kept when it is valid UTF-8, else each byte as code page 437.
std::string nameAsUtf8(std::string_view name);

// True when every byte sequence of text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The decimal digits of n.
void putNumber(std::string& out, std::uint64_t n);

// The program's error message for a document that could not be written, as the other documents
// show it ("    DOS Error # 5  Access denied").
std::string writeFailureMessage(int errorNumber);

}  // namespace writers
