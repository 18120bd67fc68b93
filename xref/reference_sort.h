// The sort of the reference table for the report: the quicksort of sortFixedRecordsNoCase on
// whole 64-byte records, run on short keys made once per record (the folded name replaced by
// its rank among the distinct folded names) with the records moved into place afterwards.
// Records that compare equal end exactly where sorting the records themselves puts them.
#pragma once

#include <cstdint>

#include "scanner/reference_table.h"

namespace xref {

// Sorts n records from `first` on all 64 bytes, a..z folded to A..Z, ascending; the same
// result as sortFixedRecordsNoCase(first, n, 0, 64, 0, 64).
void sortReferenceRecords(scanner::ReferenceRecord* first, std::int64_t n);

}  // namespace xref
