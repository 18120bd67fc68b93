// The memory budget that stands for the largest free block of a DOS machine: the setting
// QUERNAX_MEMORY, bytes or a number followed by K, M or G; 64M when unset. The reference table's
// size (MaxRefs) follows from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr std::int64_t DefaultMemoryBudget = 64LL * 1024 * 1024;

struct MemoryBudget {
  bool valid = true;
  std::int64_t bytes = DefaultMemoryBudget;
};

// Parses a QUERNAX_MEMORY value; nullptr (unset) gives the default. Empty, negative, unknown
// suffixes and trailing text are invalid.
MemoryBudget parseMemoryBudget(const char* value);

// Reads QUERNAX_MEMORY from the environment.
MemoryBudget readMemoryBudget();

}  // namespace platform
