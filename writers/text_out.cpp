#include "writers/text_out.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "output/dos_errors.h"
#include "output/file_ops.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "state/settings.h"

namespace writers {

namespace {

// What each code becomes in HTML: empty for a byte that goes out as it is.
struct HtmlTable {
  std::array<std::string_view, 256> text{};
  std::array<bool, 256> plain{};
};

const HtmlTable& htmlTable() {
  static const HtmlTable table = [] {
    HtmlTable t;
    for (int c = 0; c < 256; ++c) {
      const bool ascii = c >= 32 && c < 127;
      t.plain[static_cast<std::size_t>(c)] = ascii || c == '\t';
      if (!t.plain[static_cast<std::size_t>(c)])
        t.text[static_cast<std::size_t>(c)] = platform::cp437Glyph(static_cast<std::uint8_t>(c));
    }
    for (const auto& [c, escaped] : {std::pair<char, std::string_view>{'&', "&amp;"},
                                     {'<', "&lt;"},
                                     {'>', "&gt;"},
                                     {'"', "&quot;"},
                                     {'\'', "&#39;"}}) {
      t.plain[static_cast<unsigned char>(c)] = false;
      t.text[static_cast<unsigned char>(c)] = escaped;
    }
    return t;
  }();
  return table;
}

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned lowest, low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  lowest = byte(i + 1);
  if (lowest < low || lowest > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

BlockFile::BlockFile() : block_(new char[BlockSize + 65536]), capacity_(BlockSize + 65536) {
  at_ = block_.get();
  end_ = at_ + capacity_;
}

BlockFile::~BlockFile() {
  if (handle_ >= 0) platform::closeCreated(handle_, oldLength_, written_);
}

bool BlockFile::open(const std::string& path) {
  return started(path, platform::createHandle(path, oldLength_));
}

bool BlockFile::openNew(const std::string& path) {
  oldLength_ = 0;
  return started(path, platform::createNewFile(path));
}

bool BlockFile::started(const std::string& path, int handle) {
  path_ = path;
  opened_ = true;
  handle_ = handle;
  if (handle_ < 0) {
    errorNumber = output::createErrorNumber(errno, path);
    return false;
  }
  return true;
}

void BlockFile::makeRoom(std::size_t n) {
  if (opened_) flush(false);
  if (static_cast<std::size_t>(end_ - at_) >= n) return;
  // A block that only gathers (or a piece larger than the room) grows.
  const std::size_t used = static_cast<std::size_t>(at_ - block_.get());
  const std::size_t capacity = std::max(2 * capacity_, used + n + 65536);
  std::unique_ptr<char[]> larger(new char[capacity]);
  std::memcpy(larger.get(), block_.get(), used);
  block_ = std::move(larger);
  capacity_ = capacity;
  at_ = block_.get() + used;
  end_ = block_.get() + capacity_;
}

void BlockFile::flush(bool all) {
  const std::size_t used = static_cast<std::size_t>(at_ - block_.get());
  // Whole units only until the end: every write but the last covers whole pages of the file,
  // so that a document written over an old one that is no longer cached never has its old
  // pages read back first. The rest (less than a unit) moves to the block's start.
  const std::size_t count = all ? used : used / WriteUnit * WriteUnit;
  if (handle_ >= 0 && errorNumber == 0 && count != 0) {
    int err = 0;
    const std::size_t written = platform::writeAll(handle_, {block_.get(), count}, err);
    written_ += written;
    if (written != count)
      errorNumber = err != 0 ? output::errorNumberFromErrno(err, path_)
                             : output::dosErrorNumber(platform::DosShortWrite);
  }
  if (count != used) std::memmove(block_.get(), block_.get() + count, used - count);
  at_ = block_.get() + (used - count);
}

int BlockFile::finish() {
  flush(true);
  if (handle_ >= 0) {
    if (platform::closeCreated(handle_, oldLength_, written_) != 0 && errorNumber == 0)
      errorNumber = output::errorNumberFromErrno(errno, path_);
    handle_ = -1;
  }
  return errorNumber;
}

void putNumber(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

namespace {

// What each code becomes in HTML as one word of up to eight bytes and its length, so that a
// code goes out with one store whatever it is.
struct HtmlCodes {
  std::array<std::uint64_t, 256> bytes{};
  std::array<std::uint8_t, 256> length{};
};

// utf8Text keeps the codes from 128 up as they are: the bytes of well-formed UTF-8 text.
HtmlCodes makeHtmlCodes(bool utf8Text) {
  const HtmlTable& table = htmlTable();
  HtmlCodes codes;
  for (std::size_t c = 0; c < 256; ++c) {
    const char plain = static_cast<char>(c);
    const bool kept = table.plain[c] || (utf8Text && c >= 128);
    const std::string_view s = kept ? std::string_view(&plain, 1) : table.text[c];
    std::memcpy(&codes.bytes[c], s.data(), s.size());
    codes.length[c] = static_cast<std::uint8_t>(s.size());
  }
  return codes;
}

const HtmlCodes htmlCodes = makeHtmlCodes(false);
const HtmlCodes htmlUtf8Codes = makeHtmlCodes(true);

// Bit 7 of each byte of x that may need an escape: a control code, DEL, a code from 128 up, or
// one of & < > " '. A plain byte may be marked too (after a marked one); a byte that needs an
// escape never goes unmarked.
std::uint64_t mayNeedEscape(std::uint64_t x) {
  constexpr std::uint64_t EveryByte = 0x0101010101010101ull;
  constexpr std::uint64_t High = 0x80 * EveryByte;
  const auto hasZero = [](std::uint64_t v) { return (v - EveryByte) & ~v & High; };
  return (x & High) | ((x - 0x20 * EveryByte) & ~x & High) | hasZero(x ^ (0x7F * EveryByte)) |
         hasZero(x ^ ('&' * EveryByte)) | hasZero(x ^ ('<' * EveryByte)) |
         hasZero(x ^ ('>' * EveryByte)) | hasZero(x ^ ('"' * EveryByte)) |
         hasZero(x ^ ('\'' * EveryByte));
}

}  // namespace

char* putHtmlTextAt(char* p, std::string_view text, bool utf8Text) {
  const HtmlCodes& codes = utf8Text ? htmlUtf8Codes : htmlCodes;
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Eight bytes at a time while none of them needs an escape; each code is stored as a word of
  // eight.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, s + i, 8);
    if (mayNeedEscape(x) == 0) {
      std::memcpy(p, &x, 8);
      p += 8;
      continue;
    }
    for (std::size_t k = i; k < i + 8; ++k) {
      const auto u = static_cast<unsigned char>(s[k]);
      std::memcpy(p, &codes.bytes[u], 8);
      p += codes.length[u];
    }
  }
  for (; i < n; ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    std::memcpy(p, &codes.bytes[u], 8);
    p += codes.length[u];
  }
  return p;
}

void putHtmlText(BlockFile& out, std::string_view text, bool utf8Text) {
  out.advance(putHtmlTextAt(out.room(htmlTextRoom(text.size())), text, utf8Text));
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Eight bytes at a time while they are ASCII.
    if (i + 8 <= text.size()) {
      std::uint64_t x;
      std::memcpy(&x, text.data() + i, 8);
      if ((x & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t n = utf8SequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string nameAsUtf8(std::string_view name) {
  if (isValidUtf8(name)) return std::string(name);
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 128)
      out.push_back(c);
    else
      out.append(platform::cp437Glyph(u));
  }
  return out;
}

void putHtmlName(BlockFile& out, std::string_view name) {
  const std::string utf8 = nameAsUtf8(name);
  const HtmlTable& table = htmlTable();
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    // A code from 128 up is part of a UTF-8 character here; the others as in program text.
    if (u >= 128 || table.plain[u])
      out.put(c);
    else
      out.put(table.text[u]);
  }
}

namespace {

void putJsonBytes(BlockFile& out, std::string_view text, bool cp437) {
  static constexpr char Hex[] = "0123456789abcdef";
  out.put('"');
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '"' || u == '\\') {
      out.put('\\');
      out.put(c);
    } else if (u < 32 || u == 127) {
      out.put("\\u00");
      out.put(Hex[u >> 4]);
      out.put(Hex[u & 15]);
    } else if (u >= 128 && cp437) {
      out.put(platform::cp437Glyph(u));
    } else {
      out.put(c);
    }
  }
  out.put('"');
}

}  // namespace

void putJsonString(BlockFile& out, std::string_view text) {
  putJsonBytes(out, text, true);
}

void putJsonName(BlockFile& out, std::string_view name) {
  putJsonBytes(out, nameAsUtf8(name), false);
}

}  // namespace writers
