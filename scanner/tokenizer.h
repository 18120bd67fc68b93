// The statement tokenizer: prepares one source line (string literals removed, plain-ASCII
// check) and splits it into the names it mentions, recognising line labels and SUB / FUNCTION
// headers at the start of the line. Names pass to captureReference: the non-reserved ones in
// the user-label pass, the reserved words in the reserved-word pass. Called by the source pass.
#pragma once

#include <string>

namespace scanner {

struct TokenizerState {
  std::string SourceLine;          // the line being scanned; rewritten while it is worked on
  bool IsDataLine = false;         // a DATA statement: nothing after the keyword is scanned
  bool DefinitionPending = false;  // the next token taken is a label or procedure name
  char SearchKey[16] = {};         // the token upper-cased, cut or blank-padded to 16
};

extern TokenizerState tokenizer;

// Decides IsDataLine and deletes the string literals from SourceLine.
void removeStringLiterals();

// Sets NotAscii and BadCharCode for a control character or a code above 127 in the code part.
void checkPlainAscii();

// Tokenizes SourceLine and captures the names that are not reserved words.
void scanLine();

// Sets ReservedWordPass and tokenizes SourceLine, capturing the reserved words.
void scanLineForReservedWords();

}  // namespace scanner
