// The reserved-word table: the built-in list in its sorted order, word-list files loaded line by
// line (no trimming, no case change, the blank entry the end of the file adds, the 600-entry
// limit) and the lookup the tokenizer asks.
#include "wordlists/reserved_words.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "output/text_file.h"
#include "platform/scripted_terminal.h"
#include "run/startup.h"
#include "state/settings.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;
using wordlists::reservedWords;

// The text blank-padded (or cut) to 16 characters, as an entry or a search key.
std::string key16(std::string text) {
  text.resize(16, ' ');
  return text;
}

// Entries are counted from 1, so the index goes into the table unshifted. The result keeps its
// trailing blanks, so it has to be compared with a key16 text, not with a bare word.
std::string entryText(int index) {
  const auto& entry = reservedWords.ReservedWordTable[static_cast<std::size_t>(index)];
  return std::string(entry.data(), entry.size());
}

// Every entry in use, in table order.
std::vector<std::string> entriesInUse() {
  // The count decides what is in use: text left in the table above ReservedWordCount by an earlier
  // load does not appear here.
  std::vector<std::string> out;
  for (int i = 1; i <= reservedWords.ReservedWordCount; ++i) out.push_back(entryText(i));
  return out;
}

// The word table, the settings and the console are globals, so the fixture resets them before and
// after each test. It puts a scripted terminal in place of a real one and keeps a copy of the
// screen at each read, from which the message tests take row 25.
class ReservedWordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run::resetAllState();
    state::useColourScheme(state::settings);
    console::console.terminal = &terminal;
    // Each read overwrites the copy, so screenAtKey holds the screen of the latest one. What the
    // program draws after the key does not change it.
    terminal.onRead = [this](const platform::Screen& s) { screenAtKey = s; };
  }
  void TearDown() override {
    bool atEnd = false;
    output::readTextLine("", atEnd);
    run::resetAllState();
    // The terminal is a member and dies with the fixture; without this line the global console
    // would keep a pointer to a destroyed object.
    console::console.terminal = nullptr;
  }

  // Loads the named file; when accepted, sorts it as the program loop does.
  void load(const std::string& name) {
    // The loader takes the file name from the settings, not as an argument.
    state::settings.WordListName = name;
    wordlists::loadWordListFile();
    // The loader only appends, so the blank entry from the end of the file starts out last;
    // sorting brings it to entry 1, because a blank is below every letter. A rejected list stays
    // unsorted, so tests of rejection look at the flag and the message, not at the entries.
    if (!reservedWords.WordListRejected) wordlists::sortReservedWords();
  }

  // Row 25 as it stood while the program waited for a key.
  std::string row25Text() const {
    // Index 24 is row 25, as the rows of the copy are counted from 0.
    std::string text;
    for (const platform::Cell& c : screenAtKey.cells[24]) text += static_cast<char>(c.ch);
    return text;
  }

  TempDir dir;
  platform::ScriptedTerminal terminal;
  platform::Screen screenAtKey;
};

// The 221 words in ascending byte order, as the loaded table must hold them.
const char* const SortedBuiltInWords[] = {
    "ABS",       "ACCESS",   "ALIAS",   "AND",     "ANY",     "APPEND",   "AS",       "ASC",
    "ATN",       "BASE",     "BEEP",    "BINARY",  "BLOAD",   "BSAVE",    "BYVAL",    "CALL",
    "CALLS",     "CASE",     "CDBL",    "CDECL",   "CHAIN",   "CHDIR",    "CHR$",     "CINT",
    "CIRCLE",    "CLEAR",    "CLNG",    "CLOSE",   "CLS",     "COLOR",    "COM",      "COMMAND$",
    "COMMON",    "CONST",    "COS",     "CSNG",    "CSRLIN",  "CVD",      "CVDMBF",   "CVI",
    "CVL",       "CVS",      "CVSMBF",  "DATA",    "DATE$",   "DECLARE",  "DEF",      "DEFDBL",
    "DEFINT",    "DEFLNG",   "DEFSNG",  "DEFSTR",  "DIM",     "DO",       "DOUBLE",   "DRAW",
    "ELSE",      "ELSEIF",   "END",     "ENDIF",   "ENVIRON", "ENVIRON$", "EOF",      "EQV",
    "ERASE",     "ERDEV",    "ERDEV$",  "ERL",     "ERR",     "ERROR",    "EXIT",     "EXP",
    "FIELD",     "FILEATTR", "FILES",   "FIX",     "FOR",     "FRE",      "FREEFILE", "FUNCTION",
    "GET",       "GOSUB",    "GOTO",    "HEX$",    "IF",      "IMP",      "INKEY$",   "INP",
    "INPUT",     "INPUT$",   "INSTR",   "INT",     "INTEGER", "IOCTL",    "IOCTL$",   "IS",
    "KEY",       "KILL",     "LBOUND",  "LCASE$",  "LEFT$",   "LEN",      "LET",      "LINE",
    "LIST",      "LOAD",     "LOC",     "LOCAL",   "LOCATE",  "LOCK",     "LOF",      "LOG",
    "LONG",      "LOOP",     "LPOS",    "LPRINT",  "LSET",    "LTRIM$",   "MID$",     "MKDIR",
    "MKDMBF$",   "MKI$",     "MKL$",    "MKS$",    "MKSMBF$", "MOD",      "NAME",     "NEXT",
    "NOT",       "OCT$",     "OFF",     "ON",      "OPEN",    "OPTION",   "OR",       "OUT",
    "OUTPUT",    "PAINT",    "PALETTE", "PCOPY",   "PEEK",    "PEN",      "PLAY",     "PMAP",
    "POINT",     "POKE",     "POS",     "PRESET",  "PRINT",   "PSET",     "PUT",      "RANDOM",
    "RANDOMIZE", "READ",     "REDIM",   "REM",     "RESET",   "RESTORE",  "RESUME",   "RETURN",
    "RIGHT$",    "RMDIR",    "RND",     "RSET",    "RTRIM$",  "RUN",      "SADD",     "SCREEN",
    "SEEK",      "SEG",      "SELECT",  "SETMEM",  "SGN",     "SHARED",   "SHELL",    "SIGNAL",
    "SIN",       "SINGLE",   "SLEEP",   "SOUND",   "SPACE$",  "SPC",      "SQR",      "STATIC",
    "STEP",      "STICK",    "STOP",    "STR$",    "STRIG",   "STRING",   "STRING$",  "SUB",
    "SWAP",      "SYSTEM",   "TAB",     "TAN",     "THEN",    "TIME$",    "TIMER",    "TO",
    "TROFF",     "TRON",     "TYPE",    "UBOUND",  "UCASE$",  "UEVENT",   "UNLOCK",   "UNTIL",
    "USING",     "VAL",      "VARPTR",  "VARPTR$", "VARSEG",  "VIEW",     "WAIT",     "WEND",
    "WHILE",     "WIDTH",    "WINDOW",  "WRITE",   "XOR",
};
// The next test reads indexes 0 to 220, so a list that lost a word fails to compile instead of
// being read past its end.
static_assert(std::size(SortedBuiltInWords) == 221);

TEST_F(ReservedWordsTest, BuiltInListLoadsInAscendingByteOrder) {
  reservedWords.ReservedWordCount = wordlists::BuiltInWordCount;
  wordlists::loadBuiltInWordList();
  ASSERT_EQ(reservedWords.ReservedWordCount, 221);
  // The table counts from 1 and the list from 0: entry 1 is compared with "ABS" at index 0, entry
  // 221 with "XOR" at index 220.
  for (int i = 1; i <= 221; ++i)
    EXPECT_EQ(entryText(i), key16(SortedBuiltInWords[i - 1])) << "entry " << i;
}

TEST_F(ReservedWordsTest, BuiltInListFindsItsFirstAndLastWord) {
  reservedWords.ReservedWordCount = wordlists::BuiltInWordCount;
  wordlists::loadBuiltInWordList();
  EXPECT_TRUE(wordlists::isReservedWord(key16("ABS")));
  EXPECT_TRUE(wordlists::isReservedWord(key16("XOR")));
  // Near misses: a word is only its own entry, not a prefix or an extension of one.
  EXPECT_FALSE(wordlists::isReservedWord(key16("AB")));
  EXPECT_FALSE(wordlists::isReservedWord(key16("ABSX")));
  EXPECT_FALSE(wordlists::isReservedWord(key16("XORA")));
}

TEST_F(ReservedWordsTest, BuiltInListAfterALongerFileIgnoresTheFilesLaterEntries) {
  std::string file;
  // 300 lines give 301 entries with the blank one. The numbers have no leading zeros, so they sort
  // as text: "ZWORD300" comes before "ZWORD99" because '3' is below '9', which makes "ZWORD99" the
  // last entry.
  for (int i = 1; i <= 300; ++i) file += "ZWORD" + std::to_string(i) + "\r\n";
  writeFile("QUERNAX.WRD", file);
  load("QUERNAX.WRD");
  ASSERT_EQ(reservedWords.ReservedWordCount, 301);
  // Sorted, "ZWORD99" is entry 301 (the blank entry comes first): above the built-in range.
  ASSERT_EQ(entryText(301), key16("ZWORD99"));
  // Finding the word now shows that the failed lookup further down comes from the smaller count,
  // not from a word that was never loaded.
  ASSERT_TRUE(wordlists::isReservedWord(key16("ZWORD99")));

  // Lowering the count from 301 to 221 takes entries 222 to 301 out of use without erasing them;
  // the lookup must stop at the count.
  reservedWords.ReservedWordCount = wordlists::BuiltInWordCount;
  wordlists::loadBuiltInWordList();
  EXPECT_EQ(entryText(301), key16("ZWORD99"));  // still there, but not in use
  EXPECT_FALSE(wordlists::isReservedWord(key16("ZWORD99")));
  EXPECT_TRUE(wordlists::isReservedWord(key16("XOR")));
}

TEST_F(ReservedWordsTest, FileLinesBecomeEntriesInByteOrderWithOneBlank) {
  // Loading neither folds case nor drops duplicates, so both spellings stay. In byte order the
  // blank (32) comes first and 'P' (80) comes before 'p' (112).
  writeFile("QUERNAX.WRD", "PRINT\r\nprint\r\nGOTO\r\n");
  load("QUERNAX.WRD");
  EXPECT_FALSE(reservedWords.WordListRejected);
  EXPECT_EQ(entriesInUse(),
            (std::vector<std::string>{key16(""), key16("GOTO"), key16("PRINT"), key16("print")}));
  // The lookup folds case, so every spelling of PRINT has the one key "PRINT".
  EXPECT_TRUE(wordlists::isReservedWord(key16("PRINT")));
  EXPECT_TRUE(wordlists::isReservedWord(key16("GOTO")));
  EXPECT_FALSE(wordlists::isReservedWord(key16("GOSUB")));
  EXPECT_EQ(terminal.beeps, 0);  // no message
}

TEST_F(ReservedWordsTest, FileLinesAreNeitherTrimmedNorMatchedAroundBlanks) {
  // The lookup compares all 16 characters: leading blanks shift the first word, and the second
  // goes on after "PRINT", so neither equals the padded key.
  writeFile("QUERNAX.WRD", "  PRINT\r\nPRINT 'output\r\n");
  load("QUERNAX.WRD");
  EXPECT_EQ(entriesInUse(),
            (std::vector<std::string>{key16(""), key16("  PRINT"), key16("PRINT 'output")}));
  EXPECT_FALSE(wordlists::isReservedWord(key16("PRINT")));
}

TEST_F(ReservedWordsTest, LongWordIsCutTo16AndMatchesLongerTokensWithTheSameStart) {
  writeFile("QUERNAX.WRD", "ABCDEFGHIJKLMNOPQRST\r\n");
  load("QUERNAX.WRD");
  // One word and the blank entry. The word is cut to exactly 16 characters, so it is compared
  // below without key16.
  ASSERT_EQ(reservedWords.ReservedWordCount, 2);
  EXPECT_EQ(entryText(2), "ABCDEFGHIJKLMNOP");
  // The key of a 20-character token is its first 16 characters.
  EXPECT_TRUE(wordlists::isReservedWord("ABCDEFGHIJKLMNOP"));
  // The 15-letter key has a blank in position 16 where the entry has 'P'.
  EXPECT_FALSE(wordlists::isReservedWord(key16("ABCDEFGHIJKLMNO")));
  // A "?" in the second half of the key, or as its last character, matches too.
  EXPECT_TRUE(wordlists::isReservedWord("ABCDEFGHIJ?LMNOP"));
  EXPECT_TRUE(wordlists::isReservedWord("ABCDEFGHIJKLMNO?"));
  // The "?" excuses only its own position; the last character, 'Q' against 'P', still decides.
  EXPECT_FALSE(wordlists::isReservedWord("ABCDEFGHIJ?LMNOQ"));
}

TEST_F(ReservedWordsTest, QuestionMarkInTheKeyMatchesAnyCharacter) {
  reservedWords.ReservedWordCount = wordlists::BuiltInWordCount;
  wordlists::loadBuiltInWordList();
  EXPECT_TRUE(wordlists::isReservedWord(key16("A?")));    // AS
  EXPECT_TRUE(wordlists::isReservedWord(key16("?OTO")));  // GOTO
  EXPECT_TRUE(wordlists::isReservedWord(key16("x?r")));   // XOR, letters folded
  EXPECT_FALSE(wordlists::isReservedWord(key16("Q?")));   // no two-letter word with Q
  // The fourth character of the entry is a blank, which "?" accepts, while "ABSX" in an earlier
  // test is refused at that same position.
  EXPECT_TRUE(wordlists::isReservedWord(key16("ABS?")));  // "?" agrees with the blank too
}

// Zero padding to four digits makes text order the same as number order: 7 becomes "W0007". The
// count must stay below 10000, since a fifth digit would make 4 - n.size() wrap around to a huge
// length.
std::string numberedWords(int count) {
  std::string file;
  for (int i = 1; i <= count; ++i) {
    std::string n = std::to_string(i);
    file += "W" + std::string(4 - n.size(), '0') + n + "\r\n";
  }
  return file;
}

// The largest file that fits: 599 words and the blank entry make exactly 600. With the blank
// sorted first, word k is entry k + 1, so "W0599" is entry 600.
TEST_F(ReservedWordsTest, FileOf599WordsFillsAll600Entries) {
  writeFile("QUERNAX.WRD", numberedWords(599));
  load("QUERNAX.WRD");
  EXPECT_FALSE(reservedWords.WordListRejected);
  ASSERT_EQ(reservedWords.ReservedWordCount, 600);
  EXPECT_EQ(entryText(1), key16(""));
  EXPECT_EQ(entryText(2), key16("W0001"));
  EXPECT_EQ(entryText(600), key16("W0599"));
  EXPECT_TRUE(wordlists::isReservedWord(key16("W0599")));
  EXPECT_EQ(terminal.beeps, 0);
  EXPECT_FALSE(output::reader.open);
}

// One word more than the test before: 600 words and the blank entry would need 601 places.
TEST_F(ReservedWordsTest, FileOf600WordsIsRejectedWithAMessage) {
  writeFile("QUERNAX.WRD", numberedWords(600));
  load("QUERNAX.WRD");
  EXPECT_TRUE(reservedWords.WordListRejected);
  const std::string message = "Reached max of  600 Reserved Words ";
  // The message line is 52 characters wide; this text has 35, so 17 blanks follow.
  EXPECT_EQ(console::console.MessageLine, message + std::string(52 - message.size(), ' '));
  // The copy taken at the key read proves that the message was on the screen while the program
  // waited, not just stored in MessageLine.
  EXPECT_EQ(row25Text().substr(0, 52), console::console.MessageLine);
  EXPECT_EQ(screenAtKey.cells[24][0].attr, state::settings.AlertColour);
  EXPECT_EQ(terminal.beeps, 3);
  EXPECT_FALSE(output::reader.open);  // the file is closed
}

TEST_F(ReservedWordsTest, MissingOrEmptyFileGivesOneBlankEntry) {
  writeFile("QUERNAX.WXX", "");
  for (const char* name : {"QUERNAX.WNO", "QUERNAX.WXX"}) {
    SCOPED_TRACE(name);
    // The marker makes sure that this load writes the blank entry itself; otherwise the second
    // name could pass on the blank left by the first.
    reservedWords.ReservedWordTable[1].fill('#');
    load(name);
    EXPECT_FALSE(reservedWords.WordListRejected);
    EXPECT_EQ(entriesInUse(), std::vector<std::string>{key16("")});
    EXPECT_FALSE(wordlists::isReservedWord(key16("PRINT")));
    EXPECT_EQ(terminal.beeps, 0);
  }
}

// A file that exists but cannot be opened is an error, unlike a missing one, which the test before
// accepts as an empty list.
TEST_F(ReservedWordsTest, UnreadableFileIsReportedAndRejected) {
  if (testing_support::runningAsRoot())
    GTEST_SKIP() << "running as root: a file without read permission can still be read";
  writeFile("QUERNAX.WRD", "PRINT\r\n");
  // The permissions are removed only after the file has been written. If that fails, the test
  // stops here, as the load would then simply succeed.
  ASSERT_EQ(chmod("QUERNAX.WRD", 0), 0);
  load("QUERNAX.WRD");
  EXPECT_TRUE(reservedWords.WordListRejected);
  const std::string message = "    DOS Error #  75  Access denied";
  EXPECT_EQ(console::console.MessageLine, message + std::string(52 - message.size(), ' '));
  EXPECT_EQ(terminal.beeps, 3);
  EXPECT_FALSE(output::reader.open);
}

}  // namespace
