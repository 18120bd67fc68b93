// The memory budget that stands for the largest free block of a DOS machine, and the one large
// allocation the program makes (the reference table). The budget is the setting QUERNAX_MEMORY:
// bytes, or a number followed by K, M or G; 64M when unset.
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

// Reserves `bytes` of zeroed memory whose pages become resident only when written; nullptr
// when the system refuses. Released with releaseBlock.
void* reserveBlock(std::size_t bytes);
void releaseBlock(void* block, std::size_t bytes);

// Has the allocator serve blocks of up to a few megabytes (the working tables of the passes and
// reports, on several threads) from its heaps, where freed memory is used again, instead of
// mapping fresh pages for each and returning them when freed.
void keepMidSizedBlocks();

}  // namespace platform
