// The word-list loader on arbitrary file contents. A list of N lines fills N + 1 entries (the
// last one blank) unless it needs more than 600, which rejects it. After sorting, the entries
// are in byte order, every entry is found by the lookup (its hash index), and the lookup agrees
// with a plain search of the table for keys taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "output/text_file.h"
#include "state/settings.h"
#include "wordlists/record_routines.h"
#include "wordlists/reserved_words.h"

using fuzzing::check;
using wordlists::reservedWords;
using wordlists::ReservedWordWidth;

namespace {

std::string keyOf(std::string_view text) {
  std::string key = state::upperCased(text.substr(0, ReservedWordWidth));
  key.resize(ReservedWordWidth, ' ');
  return key;
}

// The lookup without its index: a search over entries 1..count.
bool plainSearch(const std::string& key) {
  return wordlists::findInRecordsNoCase(reservedWords.ReservedWordTable[1].data(),
                                        reservedWords.ReservedWordCount, key, 0, 0,
                                        ReservedWordWidth, 0, ReservedWordWidth) >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::workDirectory();
  fuzzing::setUpScanner(300);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::InWorkDirectory inWorkDirectory;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::writeBytes("QUERNAX.WDS", input);

  // The lines as the reader hands them out, counted by reading the file once more.
  int lines = 0;
  bool atEnd = false;
  while (true) {
    output::readTextLine("QUERNAX.WDS", atEnd);
    if (atEnd) break;
    ++lines;
  }

  state::settings.WordListName = "QUERNAX.WDS";
  wordlists::loadWordListFile();
  check(!output::reader.open, "the list file stays open");
  const int count = reservedWords.ReservedWordCount;
  if (lines + 1 > state::Settings::MaxReservedWords) {
    check(reservedWords.WordListRejected, "an over-long list is not rejected");
    return 0;
  }
  check(!reservedWords.WordListRejected, "a list that fits is rejected");
  check(count == lines + 1, "entries are not the lines and one blank");
  const auto& last = reservedWords.ReservedWordTable[static_cast<std::size_t>(count)];
  check(std::string_view(last.data(), ReservedWordWidth) == std::string(ReservedWordWidth, ' '),
        "the last entry is not blank");

  wordlists::sortReservedWords();
  for (int i = 2; i <= count; ++i)
    check(std::memcmp(reservedWords.ReservedWordTable[i - 1].data(),
                      reservedWords.ReservedWordTable[i].data(), ReservedWordWidth) <= 0,
          "the entries are not in byte order");
  for (int i = 1; i <= count; ++i) {
    const std::string key =
        keyOf(std::string_view(reservedWords.ReservedWordTable[i].data(), ReservedWordWidth));
    check(wordlists::isReservedWord(key), "an entry is not found by the lookup");
  }

  // Keys made from every piece of the input between blanks and line ends.
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find_first_of(" \r\n", start);
    if (end == std::string_view::npos) end = input.size();
    const std::string key = keyOf(input.substr(start, end - start));
    check(wordlists::isReservedWord(key) == plainSearch(key), "the lookup and the search differ");
    start = end + 1;
  }
  return 0;
}
