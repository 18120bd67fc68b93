// Reference capture: each name the tokenizer keeps becomes one ReferenceRecord in the table,
// with the progress counter on row 20; when the table is full the overflow notice is shown and
// the rest of the program is not scanned. Called by the tokenizer.
#pragma once

#include <string_view>

namespace scanner {

// Stores the token (cut to 40 characters) as a definition or a use on the current line.
void captureReference(std::string_view token, bool isDefinition);

// captureReference in two steps, for a caller that stores the references of a whole line
// before it shows the counter: storeReference stores (and shows the overflow notice when the
// table is full) without touching the counter; showRefCounter shows the slot just filled.
void storeReference(std::string_view token, bool isDefinition);
void showRefCounter();

// The notice shown when the slot MaxRefs has just been filled; sets ScanAborted.
void showRefOverflow();

// Sets a five-character field to n right-aligned ("%" and the last four digits past 99999).
void formatNumberInto(char* field5, std::int64_t n);

}  // namespace scanner
