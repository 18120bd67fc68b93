#include "platform/memory.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <limits>

namespace platform {

MemoryBudget parseMemoryBudget(const char* value) {
  if (value == nullptr) return MemoryBudget{};
  MemoryBudget result{false, 0};
  const char* p = value;
  if (*p < '0' || *p > '9') return result;
  std::int64_t number = 0;
  constexpr std::int64_t Limit = std::numeric_limits<std::int64_t>::max() / 1024;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + (*p - '0');
    if (number > Limit) number = Limit;  // absurdly large: saturate, the table is capped anyway
  }
  std::int64_t unit = 1;
  switch (*p) {
    case 'k':
    case 'K':
      unit = 1024;
      ++p;
      break;
    case 'm':
    case 'M':
      unit = 1024 * 1024;
      ++p;
      break;
    case 'g':
    case 'G':
      unit = 1024 * 1024 * 1024;
      ++p;
      break;
    default:
      break;
  }
  if (*p != '\0') return result;
  result.valid = true;
  result.bytes = number > std::numeric_limits<std::int64_t>::max() / unit
                     ? std::numeric_limits<std::int64_t>::max()
                     : number * unit;
  return result;
}

MemoryBudget readMemoryBudget() {
  return parseMemoryBudget(std::getenv("QUERNAX_MEMORY"));
}

void* reserveBlock(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // Large pages where the system offers them: fewer page faults while the table fills, and
  // fewer address-translation misses when the report sorts and moves its records.
  madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

void releaseBlock(void* block, std::size_t bytes) {
  if (block != nullptr) munmap(block, bytes == 0 ? 1 : bytes);
}

void keepMidSizedBlocks() {
#if defined(__GLIBC__)
  // Blocks from 4 MB on are still mapped on their own (the sort keys of a large table, say).
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

}  // namespace platform
