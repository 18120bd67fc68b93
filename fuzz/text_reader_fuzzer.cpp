// readTextLine and splitLines on arbitrary file contents. The lines handed out, put back together
// with the line ends the reader skips, must give the file again byte for byte: every byte once and
// in order, whatever the block boundaries. The reader's rules:
//  - a line ends at the first LF, or at the first CR with a byte after it (that byte is skipped
//    unseen); lines therefore hold no CR and no LF;
//  - a run of a whole block (4096 bytes) without a line end is handed out as a line of its own,
//    and the reading goes on right after it;
//  - after the last line end, the rest of the file is the last line, cut before a Ctrl-Z and
//    without a CR as its last byte; bytes from that Ctrl-Z on are never handed out.
// Lines of any length (the extended reading), read a few bytes at a time, are those of the
// whole file split at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "output/text_file.h"

using fuzzing::check;

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1a';

// What may stand after the last line handed out: nothing, the final CR, or a Ctrl-Z and the
// bytes after it, none of which may make a further line end.
bool isIgnoredTail(std::string_view tail) {
  if (tail.empty() || tail == "\r") return true;
  if (tail.front() != CtrlZ) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (tail[i] == LF) return false;
    if (tail[i] == CR && i + 1 < tail.size()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::workDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::InWorkDirectory inWorkDirectory;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::writeBytes("INPUT.BAS", input);

  std::size_t pos = 0;        // next byte of the input not yet accounted for
  bool lastLineSeen = false;  // a line without a line end was handed out
  bool atEnd = false;
  std::vector<std::string> lines;
  for (std::size_t calls = 0;; ++calls) {
    check(calls <= size + 1, "more lines than bytes");
    const std::string line = output::readTextLine("INPUT.BAS", atEnd);
    if (atEnd) {
      check(line.empty(), "the end comes with an empty text");
      break;
    }
    lines.push_back(line);
    check(!lastLineSeen, "a line after the last line");
    check(line.size() <= output::ReadBufferSize, "a line longer than a block");
    check(line.find(CR) == std::string::npos && line.find(LF) == std::string::npos,
          "a line holds a line end");
    check(input.substr(pos, line.size()) == line, "the line is not the next bytes of the file");
    pos += line.size();
    if (line.size() == output::ReadBufferSize) continue;  // a block without a line end
    if (pos < size && input[pos] == LF) {
      pos += 1;
    } else if (pos + 1 < size && input[pos] == CR) {
      pos += 2;
    } else {
      lastLineSeen = true;  // the rest must be what the reader leaves out
      check(!line.empty(), "an empty last line without a line end");
      check(line.find(CtrlZ) == std::string::npos, "the last line was not cut at its Ctrl-Z");
    }
  }
  check(pos <= size, "more bytes handed out than the file holds");
  check(isIgnoredTail(input.substr(pos)), "bytes of the file were never handed out");
  check(!output::reader.open, "the file stays open after the end");

  // After the end the reader is closed: a call with an empty name changes nothing.
  output::readTextLine("", atEnd);
  check(atEnd, "the closing call reports the end");

  // splitLines finds the same lines in the bytes, whole or cut anywhere (at a place the first
  // input byte picks): the lines up to where the first part stops, then those of the rest.
  std::vector<std::string> split;
  auto collect = [&split](std::string_view part) {
    return [&split, part](std::size_t offset, std::size_t length) {
      split.emplace_back(part.substr(offset, length));
    };
  };
  output::splitLines(input, output::ReadBufferSize, true, collect(input));
  check(split == lines, "splitLines finds other lines than readTextLine");
  split.clear();
  const std::size_t cut = size == 0 ? 0 : data[0] * size / 256;
  const std::string_view first = input.substr(0, cut);
  const std::size_t stop = output::splitLines(first, output::ReadBufferSize, false, collect(first));
  check(stop <= cut, "splitLines stops past the bytes given");
  const std::string_view rest = input.substr(stop);
  output::splitLines(rest, output::ReadBufferSize, true, collect(rest));
  check(split == lines, "splitLines on a cut file finds other lines than readTextLine");

  // Lines of any length read a few bytes at a time (as many as the second input byte picks)
  // are the lines of the whole file split at once.
  split.clear();
  output::splitLines(input, ~std::size_t{0}, true, collect(input));
  output::LineSource source(size < 2 ? 1 : data[1] % 64 + 1);
  source.setWholeLines(true);
  std::vector<std::string> whole;
  std::vector<std::string_view> block;
  if (source.open("INPUT.BAS"))
    while (source.nextLines(block))
      for (const std::string_view line : block) whole.emplace_back(line);
  source.close();
  check(whole == split, "lines of any length read in parts differ from the file split at once");
  return 0;
}
