// The statement tokenizer on single lines: literal removal, the plain-ASCII check, and the
// tokens each pass captures with their definition marks, read back from the reference table.
#include "scanner/tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/scripted_terminal.h"
#include "run/startup.h"
#include "scanner/references.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/reserved_words.h"

namespace {

using scanner::refs;
using scanner::tokenizer;

struct Token {
  std::string name;
  bool definition;
  bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Token& t) {
  return os << (t.definition ? "def " : "use ") << t.name;
}

using Tokens = std::vector<Token>;

Token def(const char* name) {
  return {name, true};
}
Token use(const char* name) {
  return {name, false};
}

class TokenizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run::resetAllState();
    state::useColourScheme(state::settings);
    console::console.terminal = &terminal;
    state::settings.MaxRefs = 1000;
    wordlists::reservedWords.ReservedWordCount = wordlists::BuiltInWordCount;
    wordlists::loadBuiltInWordList();
    state::program.LineNumberText = "   1";
    state::program.LineCounter = 1;
  }
  void TearDown() override {
    run::resetAllState();
    console::console.terminal = nullptr;
  }

  // The source pass's steps for one line; the tokens stored, in order.
  Tokens scan(const std::string& line, bool reservedPass) {
    scanner::startPassReferences();
    refs.ReservedWordPass = false;
    state::program.NotAscii = false;
    tokenizer.SourceLine = line;
    scanner::removeStringLiterals();
    scanner::checkPlainAscii();
    EXPECT_FALSE(state::program.NotAscii) << line;
    if (reservedPass)
      scanner::scanLineForReservedWords();
    else
      scanner::scanLine();
    EXPECT_FALSE(tokenizer.DefinitionPending) << line;
    Tokens out;
    for (const scanner::Reference& r : refs.ReferenceTable)
      out.push_back({std::string(refs.names.spelling(r.spelling)), r.isDefinition()});
    return out;
  }

  platform::ScriptedTerminal terminal;
};

struct ScanCase {
  const char* line;
  Tokens userPass;      // names that are not reserved words
  Tokens reservedPass;  // reserved words
};

const ScanCase ScanCases[] = {
    // The colon inside the literal is gone before the label test.
    {"A$ = \"x:y\" + B$", {use("A$"), use("B$")}, {}},
    // Nothing is put in place of a literal.
    {"PRINT\"Total\"X", {use("PRINTX")}, {}},
    {"PRINT \"unterminated x", {}, {use("PRINT")}},
    {"Start: PRINT X", {def("Start"), use("X")}, {use("PRINT")}},
    // The first word holds a colon, so its first token is a label.
    {"X=1:Y=2", {def("X"), use("Y")}, {}},
    {"CLS:PRINT", {}, {def("CLS"), use("PRINT")}},
    // The keyword of a header is not scanned; the keyword of END SUB is.
    {"SUB Report (Total%) STATIC", {def("Report"), use("Total%")}, {use("STATIC")}},
    {"FUNCTION Area! (W!, H!)", {def("Area!"), use("W!"), use("H!")}, {}},
    {"END SUB", {}, {use("END"), use("SUB")}},
    // The parameter list of a DECLARE is not scanned, and its name is a use.
    {"DECLARE FUNCTION Area! (W!, H!)", {use("Area!")}, {use("DECLARE"), use("FUNCTION")}},
    {"DATA red, green", {}, {use("DATA")}},
    {"DATA\"red\",green", {}, {use("DATA")}},
    {"DATABASE = 1", {use("DATABASE")}, {}},
    // "#" before a digit separates; A# keeps its suffix.
    {"PRINT #1, A#", {use("A#")}, {use("PRINT")}},
    {"PRINT#2,A#", {use("A#")}, {use("PRINT")}},
    {"A# = B#", {use("A#"), use("B#")}, {}},
    // Only the first "#" of the rest is examined: the one after A# ends no token, then #1
    // and the "#" inside B#2 each separate; in X#Y#1 the first "#" is before a letter.
    {"A# #1 B#2", {use("A#"), use("B")}, {}},
    {"X#Y#1", {use("X#Y#1")}, {}},
    {"#1#2 C", {use("C")}, {}},
    // Digits and the point are dropped one at a time; "+" separates.
    {"X = 1.5E+10", {use("X"), use("E")}, {}},
    {"Y = &HFF", {use("Y"), use("HFF")}, {}},
    {"REC.FIELD = FNX(A%)", {use("REC.FIELD"), use("FNX"), use("A%")}, {}},
    // The underscore is a delimiter.
    {"my_var = 1", {use("my"), use("var")}, {}},
    // An apostrophe that does not begin a token is part of it.
    {"PRINT X'note", {use("X'note")}, {use("PRINT")}},
    {"X = 1 'note", {use("X")}, {}},
    {"X = 1: REM note", {use("X")}, {}},
    {"X = 1:rem", {use("X")}, {}},
    // REM starts a comment only as a word of its own. The "#" of REM#1 is blanked when it is
    // the first "#" of the rest of the line: after A# (whose "#" is first until A# is taken)
    // REM is then a word of its own, a reserved word, and the line goes on; in the second line
    // the "#" is the first one from the start, so by the time REM is reached it reads "REM 1"
    // and the rest is a comment. REM: ends the line, even when the colon makes the line's first
    // token a label.
    {"PRINT A#: REM#1 Y", {use("A#"), use("Y")}, {use("PRINT"), use("REM")}},
    {"X = 1: REM#1 Y", {use("X")}, {}},
    {"REM:PRINT X", {}, {}},
    // The head words are matched in any letter case.
    {"sub Report (A%)", {def("Report"), use("A%")}, {}},
    {"declare function Area! (W!)", {use("Area!")}, {use("declare"), use("function")}},
    // DATA and a colon is no DATA statement: its first word holds a colon.
    {"DATA:X = 1", {use("X")}, {def("DATA")}},
    // The lookup folds case; the stored name keeps it.
    {"print x", {use("x")}, {use("print")}},
    // "A?" has the key of AS with the question mark matching S.
    {"A? = 1", {}, {use("A?")}},
};

TEST_F(TokenizerTest, UserPassCapturesNamesThatAreNotReservedWords) {
  for (const ScanCase& c : ScanCases) EXPECT_EQ(scan(c.line, false), c.userPass) << c.line;
}

TEST_F(TokenizerTest, ReservedPassCapturesOnlyReservedWords) {
  for (const ScanCase& c : ScanCases) EXPECT_EQ(scan(c.line, true), c.reservedPass) << c.line;
}

TEST_F(TokenizerTest, TwentyCharacterTokenIsReservedByItsFirstSixteen) {
  // A list holding the first 16 characters of the token.
  wordlists::reservedWords.ReservedWordCount = 1;
  wordlists::reservedWords.ReservedWordTable[1] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                                                   'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
  wordlists::refreshReservedWordLookup();
  EXPECT_EQ(scan("abcdefghijklmnopqrst = abcdefghijklmno", true),
            (Tokens{use("abcdefghijklmnopqrst")}));
}

TEST_F(TokenizerTest, NothingIsScannedOnceTheScanIsAborted) {
  refs.ScanAborted = true;
  EXPECT_EQ(scan("X = Y", false), Tokens{});
}

struct LiteralCase {
  const char* line;
  const char* after;
  bool dataLine;
};

const LiteralCase LiteralCases[] = {
    {"A$ = \"x:y\" + B$", "A$ =  + B$", false},
    {"PRINT\"Total\"X", "PRINTX", false},
    {"PRINT \"unterminated x", "PRINT ", false},
    {"PRINT \"a\" \"b\" C", "PRINT   C", false},
    {"X$ = \"\"\"\"", "X$ = ", false},
    {"DATA\"red\",green", "DATA,green", true},
    {"data \"red\"", "data ", true},
    {"DATA red, green", "DATA red, green", true},
    {"DATA", "DATA", false},
    {"DATABASE = 1", "DATABASE = 1", false},
};

TEST_F(TokenizerTest, RemoveStringLiterals) {
  for (const LiteralCase& c : LiteralCases) {
    tokenizer.SourceLine = c.line;
    tokenizer.IsDataLine = !c.dataLine;
    scanner::removeStringLiterals();
    EXPECT_EQ(tokenizer.SourceLine, c.after) << c.line;
    EXPECT_EQ(tokenizer.IsDataLine, c.dataLine) << c.line;
  }
}

struct AsciiCase {
  const char* name;
  std::string line;
  bool notAscii;
  int badCharCode;  // the code where the walk stopped (-1: not looked at)
};

const AsciiCase AsciiCases[] = {
    {"code 128 in code", "X = \x80", true, 128},
    {"code 128 in a literal", "PRINT \"\x80\"", false, -1},
    {"code 128 after an apostrophe", "X = 1 '\x80", false, '\''},
    {"code 128 after REM", "X = 1: REM \x80", false, 'R'},
    {"code 128 after lower-case rem", "X = 1: rem \x80", true, 128},
    {"code 255 in code", "Y\xFF", true, 255},
    {"control character in code", "X =\t1", true, 9},
    {"code 127 is accepted", "X = \x7F", false, 127},
    // A walk that does not stop leaves the last character's code.
    {"walk to the end", "X = 1", false, '1'},
    // REM needs a character after its blank; inside a word it stops the walk all the same.
    {"REM with nothing after its blank", "A REM ", false, ' '},
    {"REM inside a word", "AREM x\x80", false, 'R'},
    // Long lines are walked eight characters at a time up to the first that may stop it.
    {"code 128 after sixteen characters", "ABCDEFGHIJKLMNOP\x80", true, 128},
    {"apostrophe after seventeen characters", "ABCDEFGHIJKLMNOPQ 'x\x80", false, '\''},
    {"control character in the second word", "ABCDEFGH\x01", true, 1},
    {"sixteen characters walked to the end", "ABCDEFGHIJKLMNOP", false, 'P'},
    {"REM across two words", "ABCDEF REM \x80", false, 'R'},
};

TEST_F(TokenizerTest, CheckPlainAscii) {
  for (const AsciiCase& c : AsciiCases) {
    state::program.NotAscii = false;
    state::program.BadCharCode = -5;
    tokenizer.SourceLine = c.line;
    scanner::removeStringLiterals();
    scanner::checkPlainAscii();
    EXPECT_EQ(state::program.NotAscii, c.notAscii) << c.name;
    if (c.badCharCode >= 0) {
      EXPECT_EQ(state::program.BadCharCode, c.badCharCode) << c.name;
    }
  }
}

// A token is looked up by its key: cut to 16, letters upper-cased, blank-padded. Each entry
// below is the key of one token of the line, and of no other.
TEST_F(TokenizerTest, ATokenIsLookedUpByItsFirstSixteenCharactersUpperCased) {
  const char* entries[] = {"X$", "REC.FIELD", "ABCDEFGHIJKLMNOP", "A@[`{Z~", "ab"};
  wordlists::reservedWords.ReservedWordCount = 5;
  for (int i = 0; i < 5; ++i) {
    wordlists::ReservedWordEntry& entry = wordlists::reservedWords.ReservedWordTable[i + 1];
    entry.fill(' ');
    std::memcpy(entry.data(), entries[i], std::strlen(entries[i]));
  }
  wordlists::refreshReservedWordLookup();
  EXPECT_EQ(scan("x$ Rec.Field abcdefghijklmnopqrstu a@[`{z~ AB abc ABCDEFGHIJKLMNO", true),
            (Tokens{use("x$"), use("Rec.Field"), use("abcdefghijklmnopqrstu"), use("a@[`{z~"),
                    use("AB")}));
}

TEST_F(TokenizerTest, CheckPlainAsciiNeverClearsNotAscii) {
  state::program.NotAscii = true;
  tokenizer.SourceLine = "X = 1";
  scanner::checkPlainAscii();
  EXPECT_TRUE(state::program.NotAscii);
}

// --- The extended reading ------------------------------------------------------------------

// Every token forEachToken hands out for a line (literals removed), reserved or not.
Tokens tokensOf(const std::string& text, bool extended, bool labelled = false) {
  std::string line(text.size() + scanner::NameTable::Slack, '\0');
  bool isDataLine = false;
  const std::size_t length = scanner::removeStringLiterals(text, line.data(), isDataLine);
  Tokens out;
  const auto take = [&out](std::string_view token, bool definition) {
    out.push_back({std::string(token), definition});
    return false;
  };
  if (extended)
    scanner::forEachToken<true>(line.data(), length, isDataLine, take, labelled);
  else
    scanner::forEachToken(line.data(), length, isDataLine, take);
  return out;
}

struct JumpCase {
  const char* line;
  Tokens extended;  // the numbers of the jump words among the tokens; without the extended
                    // reading the same tokens less those numbers
};

const JumpCase JumpCases[] = {
    {"GOTO 100", {use("GOTO"), use("100")}},
    {"GOSUB 0100", {use("GOSUB"), use("100")}},  // leading zeros are dropped
    {"gosub 40", {use("gosub"), use("40")}},
    {"ON X GOTO 10, 20 ,30", {use("ON"), use("X"), use("GOTO"), use("10"), use("20"), use("30")}},
    {"ON X GOSUB 10,20: PRINT 30",
     {use("ON"), use("X"), use("GOSUB"), use("10"), use("20"), use("PRINT")}},
    // Only a comma goes on with a list.
    {"ON X GOTO 10 20", {use("ON"), use("X"), use("GOTO"), use("10")}},
    {"IF A THEN 100 ELSE 200",
     {use("IF"), use("A"), use("THEN"), use("100"), use("ELSE"), use("200")}},
    {"IF A THEN 100, 200", {use("IF"), use("A"), use("THEN"), use("100")}},
    {"RESTORE 500: RETURN 300", {use("RESTORE"), use("500"), use("RETURN"), use("300")}},
    {"RUN 10", {use("RUN"), use("10")}},
    {"RESUME 50", {use("RESUME"), use("50")}},
    // 0 after ON ERROR GOTO and RESUME names no label; any other 0 does.
    {"ON ERROR GOTO 0", {use("ON"), use("ERROR"), use("GOTO")}},
    {"RESUME 0", {use("RESUME")}},
    {"GOTO 0", {use("GOTO"), use("0")}},
    {"ON ERROR GOTO 1000", {use("ON"), use("ERROR"), use("GOTO"), use("1000")}},
    {"ON ERROR RESUME NEXT", {use("ON"), use("ERROR"), use("RESUME"), use("NEXT")}},
    // A number that is not whole digits, or that follows no jump word, is dropped as before.
    {"GOTO 100.5", {use("GOTO")}},
    {"GOTO 1E3", {use("GOTO"), use("E3")}},
    {"PRINT 100", {use("PRINT")}},
    {"X = 1: GOTO 5 ' 7", {use("X"), use("GOTO"), use("5")}},
    {"GOTO Start", {use("GOTO"), use("Start")}},
    {"GOTO100", {use("GOTO100")}},
    {"Top: GOTO 10", {def("Top"), use("GOTO"), use("10")}},
};

TEST_F(TokenizerTest, ExtendedReadingTakesTheNumbersOfJumpWords) {
  for (const JumpCase& c : JumpCases) {
    EXPECT_EQ(tokensOf(c.line, true), c.extended) << c.line;
    Tokens plain;
    for (const Token& t : c.extended)
      if (!(t.name[0] >= '0' && t.name[0] <= '9')) plain.push_back(t);
    EXPECT_EQ(tokensOf(c.line, false), plain) << c.line;
  }
}

TEST_F(TokenizerTest, ALineWithANumericLabelTakesNoLabelFromAColon) {
  // The line's label is its number; its first word's colon separates statements.
  EXPECT_EQ(tokensOf("X=1:Y=2", true, true), (Tokens{use("X"), use("Y")}));
  EXPECT_EQ(tokensOf("X=1:Y=2", true, false), (Tokens{def("X"), use("Y")}));
  // A procedure header after the number still names its procedure.
  EXPECT_EQ(tokensOf("SUB Report (A%)", true, true), (Tokens{def("Report"), use("A%")}));
  EXPECT_EQ(tokensOf("DATA 1, 2", true, true), (Tokens{use("DATA")}));
}

TEST_F(TokenizerTest, ExtendedTextCheckAcceptsHighCodesInDataItemsAndComments) {
  const struct {
    const char* name;
    std::string line;
    bool notAscii;
    int badCharCode;     // -1: not looked at
    bool plainNotAscii;  // what the plain check says of the same line
  } cases[] = {
      {"box characters in DATA", "DATA \xC4\xC4,\xB3", false, 0xB3, true},
      {"box characters in a literal", "PRINT \"\xC9\xCD\xBB\"", false, -1, false},
      {"code 128 after lower-case rem", "X = 1: rem \x80", false, 'r', true},
      {"code 128 after Rem glued to it", "X = 1:Rem\x80", true, 128, true},
      {"code 128 after REM in a word", "X = 1 + AREM \x80", false, 'R', false},
      {"code 200 in a name", "B\xC8 = 1", true, 200, true},
      {"code 200 after DATA in a later statement", "X = 1: DATA \xC8", true, 200, true},
      {"control character in DATA", "DATA 1,\x01", true, 1, true},
      {"plain code", "X = 1", false, '1', false},
  };
  for (const auto& c : cases) {
    std::string line(c.line.size(), '\0');
    bool isDataLine = false;
    line.resize(scanner::removeStringLiterals(c.line, line.data(), isDataLine));
    const scanner::AsciiCheck check = scanner::checkExtendedText(line, isDataLine);
    EXPECT_EQ(check.notAscii, c.notAscii) << c.name;
    if (c.badCharCode >= 0) {
      EXPECT_EQ(check.codeSeen, c.badCharCode) << c.name;
    }
    EXPECT_EQ(scanner::checkPlainAscii(line).notAscii, c.plainNotAscii) << c.name;
  }
}

// The quick test that spares a line the walk: any byte below 32 or above 127, at any place of a
// line of any length (within a word, in the last bytes, in a line shorter than a word), makes
// it say no; 32 and 127 are printable.
TEST_F(TokenizerTest, PrintableBytesTestFindsEveryRefusedByteAnywhere) {
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string plain(length, 'R');
    EXPECT_TRUE(scanner::onlyPrintableBytes(plain)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const unsigned char c : {0x00, 0x09, 0x1F, 0x80, 0xA0, 0xFF}) {
        std::string line = plain;
        line[at] = static_cast<char>(c);
        EXPECT_FALSE(scanner::onlyPrintableBytes(line)) << length << " " << at << " " << int(c);
        // The walk refuses the same line (no comment before the byte).
        EXPECT_TRUE(scanner::checkPlainAscii(line).notAscii) << length << " " << at;
      }
      for (const char c : {' ', '\x7F'}) {
        std::string line = plain;
        line[at] = c;
        EXPECT_TRUE(scanner::onlyPrintableBytes(line)) << length << " " << at;
      }
    }
  }
}

}  // namespace
