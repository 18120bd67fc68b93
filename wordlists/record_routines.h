// Sort and search of fixed-length records lying one after another in one block: the quicksort
// of the reserved-word table and the file lists, and the linear search with "?" matching any
// character that the reserved-word lookup falls back on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wordlists {

// Sorts n records of recordLength bytes starting at `first` on the key of keyLength bytes at
// keyOffset, compared as unsigned bytes; direction 0 ascending, anything else descending.
// n <= 1 does nothing. Not stable: equal keys end where this quicksort puts them.
void sortFixedRecords(char* first, std::int64_t n, int direction, std::size_t recordLength,
                      std::size_t keyOffset, std::size_t keyLength);
// The same with a..z folded to A..Z on both sides.
void sortFixedRecordsNoCase(char* first, std::int64_t n, int direction, std::size_t recordLength,
                            std::size_t keyOffset, std::size_t keyLength);

// Position (0 for the first record) of the first of n records whose field (fieldWidth bytes at
// fieldOffset) matches the key, or -1. A key shorter than the field is tried ending at each
// position of the field from the right; "?" in the key matches any byte; a key longer than the
// field never matches. direction and relation are 0 (forward, equality) in this program.
std::int64_t findInRecords(const char* first, std::int64_t n, std::string_view key, int direction,
                           int relation, std::size_t recordLength, std::size_t fieldOffset,
                           std::size_t fieldWidth);
// The same with a..z folded to A..Z in key and field.
std::int64_t findInRecordsNoCase(const char* first, std::int64_t n, std::string_view key,
                                 int direction, int relation, std::size_t recordLength,
                                 std::size_t fieldOffset, std::size_t fieldWidth);

}  // namespace wordlists
