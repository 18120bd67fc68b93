/*
 * Lets the user pick a program, a reserved word list and the documents wanted, makes those
 * documents and returns to the pick until the run ends. buildProgramList and buildWordListList
 * fill the lists in loop and have to run before programLoop, because a pick is an entry number in
 * them. A round of programLoop resets the state, takes the picks and calls processProgram, which
 * names the documents, asks the questions and turns the answers into flags in program and
 * output::channel. makeDocuments reads these flags and runs one or two source passes. A cancelled
 * or failed step simply returns, and the reset at the head of the next round clears the flags it
 * left.
 */
#include "run/program_loop.h"

#include <algorithm>

#include "console/pick_list.h"
#include "console/screen.h"
#include "output/channel.h"
#include "output/dos_errors.h"
#include "output/file_ops.h"
#include "output/text_file.h"
#include "platform/dos_files.h"
#include "run/browsable_documents.h"
#include "run/source_pass.h"
#include "scanner/references.h"
#include "state/end_run.h"
#include "state/program_state.h"
#include "state/settings.h"
#include "wordlists/reserved_words.h"
#include "writers/program_documents.h"
#include "xref/cross_reference.h"

namespace run {

using state::DoneMark;
using state::endRun;
using state::foldByte;
using state::numberText;
using state::program;
using state::Settings;
using state::settings;

// One entry number serves both ProgramList (the text shown) and ProgramFiles (the name on disk),
// and likewise WordListList and WordListFiles. Entry 0 is not used and entry 1 stands for no file,
// so file i of a sorted list, counted from 0, is entry i + 2.
ProgramLoopState loop;

namespace {

using platform::Key::End;
using platform::Key::Home;

// Cuts as well as fills: the result has exactly `width` characters, so a caller that must not lose
// the end of a long text has to pass a larger width.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Writes a screen text on its row, cut at the screen edge rather than running on into the next
// row.
void writeOnRow(std::string_view text, int row, int column, std::uint8_t colour) {
  // Columns count from 1 and the last is 80, so a text at column 7 has 81 - 7 = 74 cells.
  const std::size_t room = static_cast<std::size_t>(81 - column);
  console::writeAt(console::cellPrefix(text, room), row, column, colour);
}

// Callers count on endRun not coming back: buildProgramList goes on to fill arrays whose size its
// check has just compared with the number of files.
void stopWithMessage(std::string_view message) {
  console::setMessageLine(message);
  console::showMessage();
  endRun();
}

}  // namespace

std::vector<std::string> filesMatching(std::string_view spec) {
  // A count of zero or less leaves only element 0 in `found`, and the result is then empty.
  const int count = output::countFiles(spec);
  std::vector<std::string> found(static_cast<std::size_t>(std::max(count, 0)) + 1,
                                 std::string(14, ' '));
  // The pattern goes in through element 0 and the names are taken from element 1 on, which is why
  // the list is one longer than the count. Elements left blank are dropped below.
  found[0] = std::string(spec);
  output::listFiles(found, 0);
  std::vector<std::string> names;
  for (std::size_t i = 1; i < found.size(); ++i) {
    std::string name = found[i];
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Names compare as if filled with blanks to 12 characters. The larger of the two widths is
    // used so that padded never cuts a longer name, which would make two names with the same first
    // 12 characters equal.
    return padded(a, std::max<std::size_t>(a.size(), 12)) <
           padded(b, std::max<std::size_t>(b.size(), 12));
  });
  return names;
}

namespace {

// Edits one answer field at (row, 37), starting from `initial`; the answer upper-cased.
char askAnswer(int row, char initial) {
  // The field is one character wide and only that character counts. Folding it lets the callers
  // test for capitals alone.
  std::string field(1, initial);
  console::moveCursor(row, 37);
  console::editInPlace(field, settings.ReverseColour);
  console::cursorOff();
  return static_cast<char>(foldByte(static_cast<unsigned char>(field[0])));
}

void showAnswer(int row, char answer) {
  console::writeAt(std::string(1, answer), row, 37, settings.HighlightColour);
}

// The end-of-program steps from the reader reset on.
void endProgramFiles() {
  bool atEnd = false;
  output::readTextLine("", atEnd);
  // Only file output is closed here. A printer job is finished in processProgram, by
  // finishPrinterJob.
  if (output::channel.OutputToFile) output::closeOutput();
}

// A program that cannot be read is reported as the DOS error of its open, not read as empty.
// `source` becomes the identity of the program opened. Batch mode waits for no answer before
// the pass, which then reads the file this open holds.
bool sourceCanBeRead(platform::FileIdentity& source) {
  const int error =
      output::sourceOpenError(program.SourceFileName, source, console::console.screenless);
  if (error == 0) return true;
  output::showDosError(error);
  return false;
}

// A document name that is the source itself under another name (a link) would cut the program
// to nothing when the document is created. createHandle refuses such a document; the
// interactive program refuses the program before anything is made, which batch mode (where a
// failed program's documents go anyway) spares every program the looks at its documents for.
bool documentsLeaveSourceIntact(const platform::FileIdentity& source) {
  // Done before the early return, so that the refusal in createHandle also covers batch mode,
  // which skips the comparison below.
  platform::protectFromDocuments(source);
  if (!output::channel.OutputToFile || console::console.screenless) return true;
  const auto isSource = [&source](const std::string& name) {
    return platform::sameFile(platform::identityOf(name), source);
  };
  // Only documents that were asked for are compared: a leftover name of an unwanted document that
  // leads to the source does no harm, as it is not created. Full and selective listings share one
  // file.
  const bool listing = program.ListingActive || program.SelectiveWanted;
  const bool clash = (listing && isSource(loop.ListingFileName)) ||
                     (program.UserXrefWanted && isSource(loop.XrfFileName)) ||
                     (program.ReservedXrefWanted && isSource(loop.RwdFileName));
  if (!clash) return true;
  output::showDosError(86);  // Sharing conflict: the program is open for reading
  return false;
}

}  // namespace

namespace {

// The extension a shortened name (a screen text) keeps: a dot and up to three characters
// (".BAS").
std::string_view keptExtension(std::string_view name) {
  // The dot counts among the four cells, so ".BAS" is kept and ".BASIC" is not. A dot in first
  // place starts the name itself and is no extension. The result is a view into `name`, which must
  // outlive it.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && console::cellCount(name.substr(dot)) <= 4)
    return name.substr(dot);
  return {};
}

// The start of a shown name in `cells` cells, then "~" and the extension it keeps.
std::string shortened(std::string_view shown, std::string_view extension, std::size_t cells,
                      std::string_view digits = {}) {
  return std::string(console::cellPrefix(shown, cells)) + std::string(digits) + "~" +
         std::string(extension);
}

}  // namespace

std::string listFieldName(std::string_view name) {
  const std::string shown = console::shownName(name);
  if (console::cellCount(shown) <= 12) return shown;
  // The start of the name, "~" where it was cut, and the extension.
  const std::string_view extension = keptExtension(shown);
  // Eleven cells remain beside the "~". "LONGPROGRAM.BAS" keeps 11 - 4 = 7 cells of its start and
  // becomes "LONGPRO~.BAS", 12 cells in all.
  return shortened(shown, extension, 11 - console::cellCount(extension));
}

std::vector<std::string> listFields(const std::vector<std::string>& names) {
  std::vector<std::string> fields, shown;
  fields.reserve(names.size());
  for (const std::string& name : names) {
    shown.push_back(console::shownName(name));
    fields.push_back(listFieldName(name));
  }
  // Looks at the fields as they stand at the time of the call, so numbers already given out in the
  // last loop count as taken too.
  auto taken = [&](const std::string& field, std::size_t except) {
    for (std::size_t j = 0; j < fields.size(); ++j)
      if (j != except && fields[j] == field) return true;
    return false;
  };
  // Shortened names that show like another entry get a number before their "~".
  std::vector<bool> clash(names.size(), false);
  // All clashes are found before any field changes. Were they tested while numbering, the last of
  // a group would no longer clash once the others had their numbers, and would stay without one. A
  // name that fits in 12 cells keeps its field, and the shortened one gives way.
  for (std::size_t i = 0; i < names.size(); ++i)
    clash[i] = console::cellCount(shown[i]) > 12 && taken(fields[i], i);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!clash[i]) continue;
    const std::string_view extension = keptExtension(shown[i]);
    for (int number = 1;; ++number) {
      const std::string digits = std::to_string(number);
      // The digits take their room from the start of the name, so the field stays within 12 cells.
      // "LONGPROGRAM1.BAS" and "LONGPROGRAM2.BAS" both shorten to "LONGPRO~.BAS"; the first
      // becomes "LONGPR1~.BAS", and the second finds 1 taken and becomes "LONGPR2~.BAS".
      const std::string candidate = shortened(
          shown[i], extension, 11 - console::cellCount(extension) - digits.size(), digits);
      if (!taken(candidate, i)) {
        fields[i] = candidate;
        break;
      }
    }
  }
  return fields;
}

std::string outputFileName(std::string_view programName, std::string_view suffix) {
  return writers::documentName(std::string(programName), std::string(suffix));
}

std::string_view fileNamePart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Keeps the slash, so that directoryOf and fileNamePart of a path join up to the path again:
// "src/A.BAS" gives "src/" and "A.BAS". Without a slash the directory is empty.
std::string directoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string documentIn(std::string_view directory, std::string_view programName,
                       std::string_view suffix) {
  // With no directory given, the program's own path stays in the name passed on. Otherwise only
  // its file name part is used, so "src/A.BAS" with directory "out" gets a document under "out/".
  if (directory.empty()) return outputFileName(programName, suffix);
  std::string path(directory);
  if (path.back() != '/') path += '/';
  return path + outputFileName(fileNamePart(programName), suffix);
}

std::string documentName(std::string_view programName, std::string_view suffix) {
  return documentIn(loop.DocumentDirectory, programName, suffix);
}

void buildProgramList() {
  const int n = output::countFiles("*.BAS");
  // Both checks come before anything is stored: the arrays below have room for MaxProgramFiles
  // names, the last at entry MaxProgramFiles + 1.
  if (n > Settings::MaxProgramFiles) stopWithMessage("Too Many *.BAS files");
  if (n == 0) stopWithMessage("No *.BAS files ... ");
  std::vector<std::string> names = filesMatching("*.BAS");
  // A file that appeared since the count gets no entry.
  if (names.size() > static_cast<std::size_t>(n)) names.resize(static_cast<std::size_t>(n));
  const std::vector<std::string> fields = listFields(names);
  const std::size_t entries = Settings::MaxProgramFiles + 3;
  loop.ProgramList.assign(entries, std::string(14, ' '));
  loop.ProgramFiles.assign(entries, std::string());
  loop.ProgramList[1] = "...End Pgm....";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The two blanks in front are where pickProgram puts its mark, so the name starts at the third
    // character. Two and twelve cells fill the entry's 14.
    loop.ProgramList[i + 2] = "  " + console::cellsPadded(fields[i], 12);
    loop.ProgramFiles[i + 2] = names[i];
  }
  // Taken from the names found, not from n, since files may also have gone since the count. The
  // one added is the entry that ends the program.
  loop.ProgramEntryCount = static_cast<int>(names.size()) + 1;
  // No document of the run is written over a program of the list (a name linked to it).
  std::vector<platform::FileIdentity> programs;
  for (const std::string& name : names) programs.push_back(platform::identityOf(name));
  platform::protectFromDocuments(programs);
}

void buildWordListList() {
  const int m = output::countFiles("QUERNAX.W*");
  // One file fewer than MaxWordListFiles, because the default list takes entry 1: the last file
  // then lands at entry MaxWordListFiles, the end of the arrays.
  if (m > Settings::MaxWordListFiles - 1) stopWithMessage("Too Many QUERNAX.W* files");
  loop.WordListList.assign(Settings::MaxWordListFiles + 1, std::string(12, ' '));
  loop.WordListFiles.assign(Settings::MaxWordListFiles + 1, std::string());
  if (m > 0) {
    std::vector<std::string> names = filesMatching("QUERNAX.W*");
    if (names.size() > static_cast<std::size_t>(m)) names.resize(static_cast<std::size_t>(m));
    const std::vector<std::string> fields = listFields(names);
    loop.WordListList[1] = "..DEFAULT...";
    for (std::size_t i = 0; i < names.size(); ++i) {
      loop.WordListList[i + 2] = console::cellsPadded(fields[i], 12);
      loop.WordListFiles[i + 2] = names[i];
    }
    loop.WordListEntryCount = static_cast<int>(names.size()) + 1;
    loop.DefaultListOnly = false;
  } else {
    // With no list files there is nothing to choose, so the built-in words are loaded at once and
    // programLoop skips the question. In the other case no words are loaded here; that waits for
    // the pick.
    loop.DefaultListOnly = true;
    wordlists::reservedWords.ReservedWordCount = wordlists::BuiltInWordCount;
    settings.WordListName = "Default";
    wordlists::loadBuiltInWordList();
  }
}

// Runs at the head of each round of programLoop, whatever way the last program ended, since
// processProgram has many early returns that leave flags set.
void resetProgramState() {
  program.ListingActive = false;
  program.SelectiveWanted = false;
  program.SelectiveMode = false;
  program.UserXrefWanted = false;
  program.ReservedXrefWanted = false;
  program.HasLineNumbers = false;
  program.NotAscii = false;
  program.ExtendedReadingNote = nullptr;
  program.PassIndex = 0;
  program.FaultLine = 0;
  scanner::resetProgramReferences();
  output::endPrinterJob();
  // File output has to be the state before any question is asked: when no option is chosen,
  // processProgram reaches endProgramFiles without having asked for the destination, and that
  // tests this flag.
  output::channel.OutputToFile = true;
  output::channel.FirstPageOfDocument = true;
  output::channel.PageNumber = 0;
  output::channel.SectionTitle = "Line Labels";
}

// Returns the entry number picked, 1 meaning the end of the run, which Esc gives too. End and Home
// come back from the list as keys; they move the start position and the list is drawn again.
int pickProgram() {
  const Settings& s = settings;
  int picked = 1;
  while (true) {
    console::clearBlock(6, 1, 25, 80, s.NormalColour);
    console::writeAt("Select Program to X-Ref/List", 6, 26, s.HighlightColour);
    console::writeAt("Use \x18\x19\x1b\x1a to Traverse List", 23, 27, s.HighlightColour);
    // The position kept is one past the last pick. After the last of 5 entries it is 6, which is
    // beyond the list, so the next pick starts at entry 1 again.
    const int start =
        loop.ProgramListPosition > loop.ProgramEntryCount ? 1 : loop.ProgramListPosition;
    int count = loop.ProgramEntryCount;
    platform::KeyCode key = 0;
    console::pickFromList(loop.ProgramList, 1, start, count, key, s.HighlightColour, s.BarColour,
                          15, 3, 3, 8, 12);
    console::console.LastKey = key;
    if (key == End) {
      loop.ProgramListPosition = loop.ProgramEntryCount;
      continue;
    }
    if (key == Home) {
      loop.ProgramListPosition = 1;
      continue;
    }
    // `count` goes in as the number of entries and comes back as the entry picked.
    picked = key == Settings::EscKey ? 1 : count;
    break;
  }
  loop.ProgramListPosition = picked + 1;
  // The mark is set on picking, before any document is made, so a program cancelled later is
  // marked as well.
  if (picked > 1) {
    // The entry's own field from its third character on, so a marked entry reads as before.
    std::string& entry = loop.ProgramList[static_cast<std::size_t>(picked)];
    std::string field = entry.substr(2);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    entry = console::cellsPadded(std::string(1, DoneMark) + " " + field, 14);
  }
  console::clearBlock(6, 1, 25, 80, s.NormalColour);
  return picked;
}

// Returns 0 for Esc, 1 for the built-in list, else the entry of a list file. Only the built-in
// words are loaded here; for a file the caller sets WordListName and calls loadNamedWordList.
int pickWordList() {
  const Settings& s = settings;
  int start = 1;
  int picked = 0;
  while (true) {
    console::clearBlock(6, 1, 25, 80, s.NormalColour);
    console::writeAt("Select Reserved Word List to Use", 6, 24, s.HighlightColour);
    console::writeAt("Use \x18\x19 to Traverse List", 23, 28, s.HighlightColour);
    int count = loop.WordListEntryCount;
    platform::KeyCode key = 0;
    console::pickFromList(loop.WordListList, 1, start, count, key, s.HighlightColour, s.BarColour,
                          loop.WordListEntryCount, 1, 1, 8, 34);
    console::console.LastKey = key;
    if (key == End) {
      start = loop.WordListEntryCount;
      continue;
    }
    if (key == Home) {
      start = 1;
      continue;
    }
    if (key == Settings::EscKey) return 0;
    picked = count;
    break;
  }
  if (picked == 1) {
    wordlists::reservedWords.ReservedWordCount = wordlists::BuiltInWordCount;
    wordlists::loadBuiltInWordList();
  }
  return picked;
}

bool loadNamedWordList() {
  wordlists::loadWordListFile();
  // A rejected list is not sorted, and the caller returns to the program pick without processing
  // anything.
  if (wordlists::reservedWords.WordListRejected) return false;
  wordlists::sortReservedWords();
  return true;
}

// The way out is endRun, after entry 1 is picked; each `continue` starts a fresh round with the
// state reset.
[[noreturn]] void programLoop() {
  while (true) {
    resetProgramState();
    const int picked = pickProgram();
    if (picked == 1) {
      // The index is written once, when the user ends the run. A failure is reported but does not
      // keep the run from ending.
      if (const int error = writeIndexOfPages()) reportDocumentFailure(error, "INDEX.HTML");
      endRun();
    }
    loop.ProgramName = loop.ProgramFiles[static_cast<std::size_t>(picked)];
    program.SourceFileName = program.HeaderName = loop.ProgramName;
    // Three cases: the user picks a list for each program; a list named beforehand is loaded anew
    // for each program; or, with only the default, the words buildWordListList loaded are used as
    // they are.
    if (!settings.WordListGiven && !loop.DefaultListOnly) {
      const int list = pickWordList();
      console::clearBlock(6, 1, 25, 80, settings.NormalColour);
      if (list == 0) continue;
      if (list == 1) {
        settings.WordListName = "..DEFAULT...";
      } else {
        settings.WordListName = loop.WordListFiles[static_cast<std::size_t>(list)];
        if (!loadNamedWordList()) continue;
      }
    } else if (settings.WordListGiven) {
      if (!loadNamedWordList()) continue;
    }
    processProgram();
  }
}

// False when a source pass did not complete; documents begun by then are not finished here. The
// caller must have set the flags in program, and this uses them up: UserXrefWanted is false on a
// normal return.
bool makeDocuments() {
  const Settings& s = settings;
  output::OutputChannel& out = output::channel;
  if (program.ListingActive || program.SelectiveWanted) {
    out.ReportFileMode = false;
    if (out.OutputToFile) {
      // createFile and openFile in one: an old listing is written over, not cut first.
      output::createAndOpenFile(loop.ListingFileName, out.ListingFile);
      if (output::lastFileOpFailed()) output::reportDosError();
    }
    out.OutputLine = s.PrinterSetupString;
    output::emitLine();
  }
  xref::report.userLabelsMade = xref::report.reservedWordsMade = false;
  // A round makes at most one cross-reference. With both wanted, the first round makes the listing
  // and the user labels, then clears UserXrefWanted, and the second makes the reserved words. With
  // one or none wanted, a single round does it.
  while (true) {
    if (sourcePass() != PassOutcome::Completed) return false;
    if (program.UserXrefWanted) {
      out.ReportFileName = loop.XrfFileName;
      xref::printCrossReference();
    } else if (program.ReservedXrefWanted) {
      out.SectionTitle = "Res Words";
      out.ReportFileName = loop.RwdFileName;
      xref::printCrossReference();
    }
    program.PassIndex = 1;
    if (!program.UserXrefWanted) break;
    program.UserXrefWanted = false;
    if (!program.ReservedXrefWanted) break;
  }
  return true;
}

void processProgram() {
  const Settings& s = settings;
  platform::FileIdentity source;
  if (!sourceCanBeRead(source)) return;
  const std::string& name = loop.ProgramName;
  loop.XrfFileName = documentName(name, "XRF");
  loop.ListingFileName = documentName(name, "LST");
  loop.RwdFileName = documentName(name, "RWD");
  output::channel.ReportFileName = loop.XrfFileName;
  // Drops the three letters of the extension but keeps the dot: "DEMO.BAS" gives "DEMO.". A name
  // shorter than three characters gives an empty base.
  const std::string base = name.substr(0, name.size() >= 3 ? name.size() - 3 : 0);
  loop.OutputNames = console::shownName(base);

  console::console.StatusText = "Processing: " + console::shownName(name) +
                                " using reserved word list: " + console::shownName(s.WordListName);
  writeOnRow(console::console.StatusText, 6, 7, s.NormalColour);
  for (int row = 7; row <= 20; ++row) console::writeAt(s.ScreenLines[row], row, 1, s.NormalColour);
  console::drawBox(8, 6, 14, 74, 1, s.HighlightColour);
  console::writeAt("[ OPTIONS ]", 8, 35, s.HighlightColour);
  if (!s.CommandLine.empty()) {
    console::writeAt("Command Line In:", 15, 15, s.NormalColour);
    writeOnRow(s.CommandLine, 15, 35, s.HighlightColour);
  }

  // The four questions: Full, Selective, User Label X-Ref, Reserved Word X-Ref.
  std::string& answers = loop.Answers;
  // Four questions and the destination, in the order of the preset text, which must therefore hold
  // five characters. No question asked yet reads as no.
  answers = "NNNNF";
  for (int q = 0; q < 4; ++q) {
    const int row = 9 + q;
    char answer;
    // Preset answers are taken as they stand: they are not folded to capitals, 'Q' does not
    // cancel, and anything but 'Y' counts as no. The rule that a full listing rules out a
    // selective one applies only to typed answers.
    if (s.PresetAnswers) {
      answer = s.PresetAnswerText[static_cast<std::size_t>(q)];
    } else if (q == 1 && answers[0] == 'Y') {
      answer = 'N';
    } else {
      answer = askAnswer(row, q == 3 ? 'N' : 'Y');
      // Nothing has been created at this point, so leaving needs no closing steps.
      if (answer == 'Q') return;
      if (answer != 'Y') answer = 'N';
    }
    answers[static_cast<std::size_t>(q)] = answer;
    showAnswer(row, answer);
  }

  program.ListingActive = answers[0] == 'Y';
  program.SelectiveWanted = program.SelectiveMode = answers[1] == 'Y';
  // What follows the base in the document name is the part to show, so the names read like
  // "DEMO.LST XRF RWD". The cut needs a document name at least as long as the base, or substr
  // throws.
  const std::string lst = outputFileName(name, "LST").substr(base.size());
  const std::string xrf = outputFileName(name, "XRF").substr(base.size());
  const std::string rwd = outputFileName(name, "RWD").substr(base.size());
  if (program.ListingActive || program.SelectiveWanted) loop.OutputNames += lst;
  program.UserXrefWanted = answers[2] == 'Y';
  if (program.UserXrefWanted) loop.OutputNames += " " + xrf;
  program.ReservedXrefWanted = answers[3] == 'Y';
  if (program.ReservedXrefWanted) loop.OutputNames += " " + rwd;
  if (!program.ListingActive && !program.SelectiveWanted && !program.UserXrefWanted &&
      !program.ReservedXrefWanted) {
    console::setMessageLine("   No options entered. ");
    console::showMessage();
    endProgramFiles();
    return;
  }

  char where = s.PresetAnswers ? s.PresetAnswerText[4] : askAnswer(13, 'F');
  if (!s.PresetAnswers && where == 'Q') return;
  // Only 'P' selects the printer. Any other answer, typed or preset, is turned into 'F' and shown
  // that way.
  if (where == 'P') {
    output::channel.OutputToFile = false;
    loop.OutputNames = "PRINTER";
  } else {
    where = 'F';
    output::channel.OutputToFile = true;
  }
  answers[4] = where;
  showAnswer(13, where);
  writeOnRow(loop.OutputNames, 13, 53, s.NormalColour);
  if (!output::channel.OutputToFile) {
    console::console.StatusText = "Make sure your printer is on and READY";
    console::showPrompt();
  }

  // The answers may have taken a while: the program as it is now.
  if (!console::console.screenless) source = platform::identityOf(program.SourceFileName);
  // Has to come after the answers, which decide the documents to compare, and before
  // makeDocuments, which creates the first of them.
  if (!documentsLeaveSourceIntact(source)) return;
  // The result is kept rather than acted on at once: a printer job must be finished even when the
  // pass was cancelled, and its failure takes precedence.
  const bool made = makeDocuments();
  // A printer job that failed is reported after its documents, instead of "Output on: PRINTER".
  if (!output::channel.OutputToFile && !output::finishPrinterJob()) return;
  if (!made) return;  // cancelled or rejected: straight back to the pick
  // Reached only when all passes completed and any printer job ended well.
  writeBrowsableDocuments();

  console::console.StatusText = "Output on: " + loop.OutputNames;
  writeOnRow(console::console.StatusText, 22, 45, s.HighlightColour);
  console::console.StatusText = " End of current program X-Ref";
  console::writeAt(console::console.StatusText, 22, 6, s.NormalColour);
  console::waitToContinue();
  endProgramFiles();
}

}  // namespace run
