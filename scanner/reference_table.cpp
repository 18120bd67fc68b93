#include "scanner/reference_table.h"

#include <cstring>

#include "platform/memory.h"
#include "run/settings.h"

namespace scanner {

ReferenceStore refs;

bool allocateReferenceTable(std::int32_t maxRefs) {
  releaseReferenceTable();
  const std::int64_t bytes = (static_cast<std::int64_t>(maxRefs) + 1) * RecordSize;
  void* block = platform::reserveBlock(static_cast<std::size_t>(bytes));
  if (block == nullptr) return false;
  refs.ReferenceTable = static_cast<ReferenceRecord*>(block);
  refs.tableBytes = bytes;
  return true;
}

void releaseReferenceTable() {
  if (refs.ReferenceTable == nullptr) return;
  platform::releaseBlock(refs.ReferenceTable, static_cast<std::size_t>(refs.tableBytes));
  refs.ReferenceTable = nullptr;
  refs.tableBytes = 0;
}

std::string_view trimmedName(const ReferenceRecord& record) {
  std::size_t length = NameWidth;
  while (length > 0 && record.Name[length - 1] == ' ') --length;
  return std::string_view(record.Name, length);
}

namespace {

std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Folds the letters a..z among eight bytes at once. Only the low seven bits take part in the
// range test, so no carry crosses into the next byte; bytes from 80h up are left as they are.
std::uint64_t fold8(std::uint64_t x) {
  constexpr std::uint64_t EveryByte = 0x0101010101010101ull;
  const std::uint64_t low = x & (0x7F * EveryByte);
  const std::uint64_t fromA = low + (0x80 - 'a') * EveryByte;     // bit 7: byte >= 'a'
  const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * EveryByte;  // bit 7: byte > 'z'
  const std::uint64_t lower = fromA & ~pastZ & ~x & (0x80 * EveryByte);
  return x - (lower >> 2);  // 80h >> 2 = 20h, the distance from a to A
}

}  // namespace

bool sameNameFolded(const char* a, const char* b) {
  static_assert(NameWidth % 8 == 0);
  for (std::size_t i = 0; i < NameWidth; i += 8) {
    const std::uint64_t x = load8(a + i), y = load8(b + i);
    if (x != y && fold8(x) != fold8(y)) return false;
  }
  return true;
}

}  // namespace scanner
