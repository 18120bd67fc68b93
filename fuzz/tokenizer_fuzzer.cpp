// The tokenizer and the reference capture on arbitrary source lines, in both passes, with a
// small reference table so that the overflow is reached too. The input is split at LF into
// lines; its first byte chooses the pass (and whether the extended reading's tokens are taken
// as those of a line with a numeric label). Every stored reference must be a token of its line:
// a name of 1 to 40 characters, starting with a byte of code 65 or more, without blanks or
// delimiters, found in the line as the literal removal left it (a DATA line keeps its keyword
// only, stored as DATA), and reserved exactly in the reserved-word pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "scanner/references.h"
#include "scanner/tokenizer.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/reserved_words.h"

using fuzzing::check;

namespace {

constexpr std::int32_t SmallTable = 300;  // the least the memory rule allows

bool isDelimiterOrBlank(char c) {
  return std::string_view(" _:;,+-*/\\=()<>^").find(c) != std::string_view::npos;
}

// The token's lookup key: upper-cased, cut or blank-padded to 16.
std::string keyOf(std::string_view name) {
  std::string key = state::upperCased(name.substr(0, 16));
  key.resize(16, ' ');
  return key;
}

void checkReference(const scanner::Reference& reference, std::string_view line, bool isDataLine,
                    bool reservedPass) {
  const std::string_view name = scanner::refs.names.spelling(reference.spelling);
  check(wordlists::isReservedWord(keyOf(name)) == reservedPass,
        "a reserved word in the user-label pass, or a user name in the reserved-word pass");
  check(!name.empty(), "an empty name was stored");
  check(static_cast<unsigned char>(name[0]) >= 65, "a name starts below A");
  for (char c : name) check(!isDelimiterOrBlank(c), "a name holds a blank or a delimiter");
  check(line.find(name) != std::string_view::npos || (isDataLine && name == "DATA"),
        "a name that is not in its line");
  check(name.size() <= scanner::NameWidth, "a name longer than 40 characters");
  check(reference.line() == static_cast<std::uint32_t>(state::program.LineCounter),
        "the line number");
}

// The extended reading's tokens of a line (its literals removed): names as the DOS rules make
// them, or numbers of digits without a leading zero, every one standing in the line.
void checkExtendedTokens(const std::string& scanned, bool isDataLine, bool labelled) {
  std::string line = scanned + std::string(scanner::NameTable::Slack, '\0');
  scanner::forEachToken<true>(
      line.data(), scanned.size(), isDataLine,
      [&](std::string_view token, bool) {
        check(!token.empty(), "an empty token");
        if (token[0] >= '0' && token[0] <= '9') {
          check(token.find_first_not_of("0123456789") == std::string_view::npos,
                "a number token holds other characters");
          check(token.size() == 1 || token[0] != '0', "a number token with a leading zero");
        } else {
          check(static_cast<unsigned char>(token[0]) >= 65, "a name starts below A");
        }
        for (char c : token) check(!isDelimiterOrBlank(c), "a token holds a blank or a delimiter");
        check(scanned.find(token) != std::string::npos || (isDataLine && token == "DATA"),
              "a token that is not in its line");
        return false;
      },
      labelled);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::setUpScanner(SmallTable);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool reservedPass = (data[0] & 1) != 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  scanner::ReferenceStore& refs = scanner::refs;
  scanner::startPassReferences();
  refs.ScanAborted = false;
  refs.ReservedWordPass = false;
  state::program.NotAscii = false;
  int lineNumber = 0;
  while (!input.empty()) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string line(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
    ++lineNumber;
    state::program.LineNumberText = state::formatNumber5(lineNumber).substr(1);
    state::program.LineCounter = lineNumber;

    scanner::tokenizer.SourceLine = line;
    scanner::removeStringLiterals();
    check(scanner::tokenizer.SourceLine.size() <= line.size(),
          "literal removal made the line longer");
    const std::string scanned = scanner::tokenizer.SourceLine;
    const bool isDataLine = scanner::tokenizer.IsDataLine;
    scanner::checkPlainAscii();
    state::program.NotAscii = false;  // the scanner must cope with whatever the check let through
    const std::int32_t before = refs.NextRefIndex;
    if (reservedPass)
      scanner::scanLineForReservedWords();
    else
      scanner::scanLine();
    check(refs.NextRefIndex >= before, "the slot counter went back");
    check(refs.NextRefIndex >= 1 && refs.NextRefIndex <= SmallTable + 1, "slot out of range");
    check(refs.LongestNameLength >= 8 && refs.LongestNameLength <= 40, "longest name length");
    for (std::int32_t slot = before; slot < refs.NextRefIndex; ++slot)
      checkReference(refs.ReferenceTable[static_cast<std::size_t>(slot - 1)], scanned, isDataLine,
                     reservedPass);
    check(refs.ScanAborted == (refs.NextRefIndex > SmallTable), "overflow flag and slot count");
    checkExtendedTokens(scanned, isDataLine, (data[0] & 2) != 0);
    if (refs.ScanAborted) break;
  }
  return 0;
}
