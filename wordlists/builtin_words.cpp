#include "wordlists/builtin_words.h"

namespace wordlists {

// Grouped by what the words do; loadBuiltInWordList sorts them.
const std::array<std::string_view, BuiltInWordCount> BuiltInWords = {
    // Program structure, declarations and tracing.
    "DECLARE", "SUB", "FUNCTION", "DEF", "END", "EXIT", "STATIC", "SHARED", "COMMON", "CONST",
    "DIM", "REDIM", "ERASE", "OPTION", "BASE", "TYPE", "AS", "ANY", "ALIAS", "BYVAL", "CDECL",
    "LOCAL", "CALL", "CALLS", "CHAIN", "RUN", "SYSTEM", "STOP", "SHELL", "LET", "REM", "DATA",
    "READ", "RESTORE", "SWAP", "CLEAR", "TRON", "TROFF",
    // Default types and data types.
    "DEFDBL", "DEFINT", "DEFLNG", "DEFSNG", "DEFSTR", "INTEGER", "LONG", "SINGLE", "DOUBLE",
    "STRING",
    // Memory.
    "SEG", "SADD", "SETMEM", "VARPTR", "VARPTR$", "VARSEG", "PEEK", "POKE", "FRE",
    // Control flow and error handling.
    "IF", "THEN", "ELSE", "ELSEIF", "ENDIF", "SELECT", "CASE", "IS", "FOR", "TO", "STEP", "NEXT",
    "DO", "LOOP", "WHILE", "WEND", "UNTIL", "GOTO", "GOSUB", "RETURN", "ON", "OFF", "RESUME",
    "ERROR", "ERR", "ERL", "ERDEV", "ERDEV$", "SIGNAL", "UEVENT", "SLEEP", "WAIT",
    // Files, devices and the environment.
    "OPEN", "CLOSE", "RESET", "FILES", "KILL", "NAME", "MKDIR", "RMDIR", "CHDIR", "FIELD", "GET",
    "PUT", "SEEK", "LOC", "LOF", "EOF", "FREEFILE", "FILEATTR", "LOCK", "UNLOCK", "ACCESS",
    "APPEND", "BINARY", "RANDOM", "INPUT", "OUTPUT", "INPUT$", "LINE", "WRITE", "PRINT", "LPRINT",
    "USING", "LSET", "RSET", "IOCTL", "IOCTL$", "BLOAD", "BSAVE", "LOAD", "LIST", "COM", "KEY",
    "INKEY$", "INP", "OUT", "ENVIRON", "ENVIRON$", "COMMAND$",
    // Screen, graphics, sound and time.
    "CLS", "SCREEN", "COLOR", "LOCATE", "CSRLIN", "POS", "LPOS", "WIDTH", "VIEW", "WINDOW",
    "PALETTE", "PCOPY", "PSET", "PRESET", "POINT", "PMAP", "CIRCLE", "DRAW", "PAINT", "PEN",
    "STICK", "STRIG", "TAB", "SPC", "BEEP", "SOUND", "PLAY", "TIMER", "DATE$", "TIME$", "RANDOMIZE",
    // Numeric functions and conversions.
    "ABS", "ATN", "COS", "SIN", "TAN", "EXP", "LOG", "SQR", "SGN", "INT", "FIX", "RND", "CINT",
    "CLNG", "CSNG", "CDBL", "CVI", "CVL", "CVS", "CVD", "CVSMBF", "CVDMBF", "MKI$", "MKL$", "MKS$",
    "MKSMBF$", "MKDMBF$",
    // String functions and array bounds.
    "ASC", "CHR$", "STR$", "VAL", "HEX$", "OCT$", "LEFT$", "RIGHT$", "MID$", "LEN", "INSTR",
    "LCASE$", "UCASE$", "LTRIM$", "RTRIM$", "SPACE$", "STRING$", "LBOUND", "UBOUND",
    // Operators.
    "AND", "OR", "NOT", "XOR", "EQV", "IMP", "MOD",
};

}  // namespace wordlists
