// The statement tokenizer: prepares one source line (string literals removed, plain-ASCII
// check) and splits it into the names it mentions, recognising line labels and SUB / FUNCTION
// headers at the start of the line. Names pass to captureReference: the non-reserved ones in
// the user-label pass, the reserved words in the reserved-word pass. Called by the source pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Both without touching the shared state, for lines prepared ahead of the pass: the literals
// of line removed, its DATA decision in isDataLine.
void removeStringLiterals(std::string& line, bool& isDataLine);

// What the ASCII walk over a line found: codeSeen is the code BadCharCode takes (-1: the line
// is empty and BadCharCode keeps its value), notAscii whether the program is rejected.
struct AsciiCheck {
  int codeSeen = -1;
  bool notAscii = false;
};
AsciiCheck checkPlainAscii(std::string_view line);

// Tokenizes SourceLine and captures the names that are not reserved words.
void scanLine();

// Sets ReservedWordPass and tokenizes SourceLine, capturing the reserved words.
void scanLineForReservedWords();

// A token that scanLineInto keeps: its bytes at text[offset, offset + length).
struct ScannedToken {
  std::uint32_t offset;
  std::uint32_t length;
  bool isDefinition;
};

// Tokenizes line (literals removed) as scanLine does, for a pass that captures reserved words
// when reservedPass is TRUE and the other names when it is FALSE; the tokens it would capture
// are appended to tokens and their bytes to text, in line order. Touches no shared state: the
// reserved-word lookup must be up to date (isReservedWord called once since the last load).
void scanLineInto(std::string& line, bool isDataLine, bool reservedPass,
                  std::vector<ScannedToken>& tokens, std::string& text);

// scanLineInto for both passes at once: the tokens the user-label pass captures go to tokens
// and text, those the reserved-word pass captures to reservedTokens and reservedText.
void scanLineInto(std::string& line, bool isDataLine, std::vector<ScannedToken>& tokens,
                  std::string& text, std::vector<ScannedToken>& reservedTokens,
                  std::string& reservedText);

}  // namespace scanner
