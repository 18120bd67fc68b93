/*
 * Turns a size setting into bytes: digits, at most one suffix letter, then the end of the string.
 * Malformed text gives valid false with 0 bytes.
 */
#include "platform/memory.h"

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
    // Clamping after each digit keeps the next number * 10 + 9 within 64 bits.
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
  // Dividing first detects overflow without multiplying: 64M gives 67108864, but 9000000000G is
  // above the quotient 8589934591 and gives the maximum.
  result.bytes = number > std::numeric_limits<std::int64_t>::max() / unit
                     ? std::numeric_limits<std::int64_t>::max()
                     : number * unit;
  return result;
}

MemoryBudget readMemoryBudget() {
  return parseMemoryBudget(std::getenv("QUERNAX_MEMORY"));
}

}  // namespace platform
