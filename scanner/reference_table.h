// The reference table: one 64-byte ReferenceRecord per stored name occurrence, slots 1.. in
// capture order, sized once at start-up. Field layout and comparisons of records live here.
// The scanner fills the table, the cross-reference sorts and prints it, the output channel reads
// LongestNameLength for the report column heading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scanner {

constexpr std::size_t GroupMarkOffset = 0;
constexpr std::size_t NameOffset = 1;
constexpr std::size_t NameWidth = 40;
constexpr std::size_t DefinitionMarkOffset = NameOffset + NameWidth;  // 41
constexpr std::size_t LineTextOffset = DefinitionMarkOffset + 1;      // 42
constexpr std::size_t LineTextWidth = 5;
constexpr std::size_t RepeatMarkOffset = LineTextOffset + LineTextWidth;  // 47
constexpr std::size_t ReservedOffset = RepeatMarkOffset + 1;              // 48
constexpr std::size_t ReservedWidth = 16;
constexpr std::size_t RecordSize = ReservedOffset + ReservedWidth;  // 64

constexpr char DefinitionMarkChar = ' ';  // GroupMark / DefinitionMark of a definition
constexpr char UseMarkChar = 'x';         // ... of a use (the variable group)

struct ReferenceRecord {
  char GroupMark;
  char Name[NameWidth];
  char DefinitionMark;
  char LineText[LineTextWidth];
  char RepeatMark;
  char reserved[ReservedWidth];
};

static_assert(sizeof(ReferenceRecord) == RecordSize);
static_assert(offsetof(ReferenceRecord, Name) == NameOffset);
static_assert(offsetof(ReferenceRecord, DefinitionMark) == DefinitionMarkOffset);
static_assert(offsetof(ReferenceRecord, LineText) == LineTextOffset);
static_assert(offsetof(ReferenceRecord, RepeatMark) == RepeatMarkOffset);
static_assert(offsetof(ReferenceRecord, reserved) == ReservedOffset);

struct ReferenceStore {
  ReferenceRecord* ReferenceTable = nullptr;  // slots 0..MaxRefs (slot 0 never filled)
  std::int64_t tableBytes = 0;                // size of the reserved block
  std::int32_t NextRefIndex = 1;              // slot the next capture fills
  int LongestNameLength = 8;                  // longest name stored in this pass, at least 8
  char RefNumberText[5] = {' ', ' ', ' ', ' ', '0'};  // slot just filled, in five places
  bool ScanAborted = false;                           // the table overflowed in this program
  bool ReservedWordPass = false;                      // this pass captures reserved words
  ReferenceRecord StagingRecord{};                    // filled before it is copied into the table
};

extern ReferenceStore refs;

// Reserves the table with slots 0..maxRefs; false when the memory cannot be had.
bool allocateReferenceTable(std::int32_t maxRefs);
void releaseReferenceTable();

// The record a capture of `token` stores for the line whose LineNumberText is `lineNumber`:
// both marks for a definition or a use, the name cut or padded with blanks to NameWidth, the
// line text padded to LineTextWidth, the rest zero.
ReferenceRecord makeReference(std::string_view token, bool isDefinition,
                              std::string_view lineNumber);

// The Name field without its trailing blanks.
std::string_view trimmedName(const ReferenceRecord& record);
// The same for a Name field of NameWidth characters at `name`.
std::string_view trimmedName(const char* name);

// TRUE when the two 40-character names are equal with a..z folded to A..Z.
bool sameNameFolded(const char* a, const char* b);

}  // namespace scanner
