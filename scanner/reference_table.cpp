/*
 * Reserves and releases the block that holds the reference records, and builds and compares those
 * records. Table pointer and byte size live together in refs, set by allocation and cleared by
 * release. Names are fixed fields padded with blanks, so comparison works on whole fields and
 * trimming recovers the text.
 */
#include "scanner/reference_table.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "state/settings.h"

namespace scanner {

ReferenceStore refs;

bool allocateReferenceTable(std::int32_t maxRefs) {
  releaseReferenceTable();
  // Widened before the addition, so the largest maxRefs cannot overflow; 1000 gives 1001 * 64 =
  // 64064 bytes, slot 0 included.
  const std::int64_t bytes = (static_cast<std::int64_t>(maxRefs) + 1) * RecordSize;
  void* block = platform::reserveBlock(static_cast<std::size_t>(bytes));
  if (block == nullptr) return false;
  refs.ReferenceTable = static_cast<ReferenceRecord*>(block);
  refs.tableBytes = bytes;
  return true;
}

void releaseReferenceTable() {
  // Makes a repeated release, or the one before a first allocation, do nothing.
  if (refs.ReferenceTable == nullptr) return;
  platform::releaseBlock(refs.ReferenceTable, static_cast<std::size_t>(refs.tableBytes));
  refs.ReferenceTable = nullptr;
  refs.tableBytes = 0;
}

ReferenceRecord makeReference(std::string_view token, bool isDefinition,
                              std::string_view lineNumber) {
  ReferenceRecord r{};
  const char mark = isDefinition ? DefinitionMarkChar : UseMarkChar;
  r.GroupMark = mark;
  r.DefinitionMark = mark;
  const std::size_t length = std::min(token.size(), NameWidth);
  std::memcpy(r.Name, token.data(), length);
  std::memset(r.Name + length, ' ', NameWidth - length);
  // Line text is left-aligned: "12" becomes "12" and three blanks, and characters past the fifth
  // are dropped.
  const std::size_t lineLength = std::min(lineNumber.size(), LineTextWidth);
  std::memcpy(r.LineText, lineNumber.data(), lineLength);
  std::memset(r.LineText + lineLength, ' ', LineTextWidth - lineLength);
  return r;
}

std::string_view trimmedName(const ReferenceRecord& record) {
  return trimmedName(record.Name);
}

// The view points into the caller's field; an all-blank name gives an empty one.
std::string_view trimmedName(const char* name) {
  std::size_t length = NameWidth;
  while (length > 0 && name[length - 1] == ' ') --length;
  return std::string_view(name, length);
}

namespace {

std::uint64_t load8(const char* p) {
  std::uint64_t v;
  // Copied because Name starts at offset 1, so its words are unaligned.
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

bool sameNameFolded(const char* a, const char* b) {
  static_assert(NameWidth % 8 == 0);
  for (std::size_t i = 0; i < NameWidth; i += 8) {
    const std::uint64_t x = load8(a + i), y = load8(b + i);
    // Folding is done only for words that differ as stored.
    if (x != y && state::foldEightBytes(x) != state::foldEightBytes(y)) return false;
  }
  return true;
}

}  // namespace scanner
