// The sort of the reference table for the report: the quicksort of sortFixedRecordsNoCase on
// whole 64-byte records, run on short keys made once per record (the folded name replaced by
// its rank among the distinct folded names) with the records moved into place afterwards.
// Records that compare equal end exactly where sorting the records themselves puts them.
#pragma once

#include <cstdint>
#include <memory>

#include "scanner/reference_table.h"

namespace xref {

// The order of a record in 12 bytes, compared as (high, low); `index` is where the record
// stands in the table.
struct SortKey {
  std::uint64_t high;
  std::uint32_t low;
  std::uint32_t index;
};

// A table's order held as one key per record. For a table whose records all have the form the
// scanner gives them (marks " " or "x", a name that is not blank, a line text of four blanks or
// digits and a blank, nothing after it), as makeReferenceKeys makes it, each key packs the
// whole order in `high`: the GroupMark bit (1 for "x"), the rank of the folded name among the
// table's distinct folded names, the DefinitionMark bit and the line text; `low` is the
// caller's. Sorting the keys leaves at position k the key of the record that sorting the
// records would put there, so the report can be made from the keys, reading a record only for
// the name it prints.
struct ReferenceKeys {
  std::unique_ptr<SortKey[]> keys;
  std::uint32_t size = 0;

  SortKey& operator[](std::size_t k) { return keys[k]; }
  const SortKey& operator[](std::size_t k) const { return keys[k]; }
};

// Makes the keys of the n records from `first`, in table order; false (and no keys) when a
// record does not have the scanner's form.
bool makeReferenceKeys(const scanner::ReferenceRecord* first, std::int64_t n, ReferenceKeys& keys);

// Sorts the keys with the quicksort of sortFixedRecordsNoCase.
void sortReferenceKeys(ReferenceKeys& keys);

inline bool keyIsUse(const SortKey& key) {
  return key.high >> 63 != 0;
}
// Puts the record into the label group (GroupMark " ").
inline void keyToLabelGroup(SortKey& key) {
  key.high &= ~(std::uint64_t{1} << 63);
}
inline std::uint64_t keyNameRank(const SortKey& key) {
  return key.high >> 15 & ((std::uint64_t{1} << 48) - 1);
}
// The record's LineText (five characters).
void keyLineText(const SortKey& key, char* lineText);

// Sorts n records from `first` on all 64 bytes, a..z folded to A..Z, ascending; the same
// result as sortFixedRecordsNoCase(first, n, 0, 64, 0, 64).
void sortReferenceRecords(scanner::ReferenceRecord* first, std::int64_t n);

}  // namespace xref
