// The program's own options and batch mode: how the "--" options and the batch program names
// are kept out of the DOS-style command tail, --help, --version and the usage errors of the
// built program, batch documents compared with those of an interactive run of the same answers,
// the exit statuses and messages of rejected, missing and unwritable programs and of a table
// overflow, the progress line on a terminal, and the installed tree with its manual page.
#include "run/batch.h"
#include "state/program_state.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/keys.h"
#include "platform/scripted_terminal.h"
#include "platform/worker_processes.h"
#include "run/batch_workers.h"
#include "run/program_main.h"
#include "run/startup.h"
#include "state/settings.h"
#include "tests/support/test_support.h"
#include "tests/xref/document_text.h"

namespace run {

using state::parseCommandLine;
using state::program;
using state::Settings;
using state::upperCased;
namespace {

namespace Key = platform::Key;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// --- Running the built program --------------------------------------------------------------

struct Outcome {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out, err;
};

// A file outside the current directory for one stream of a child.
class ScratchFile {
 public:
  ScratchFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quernax-stream-XXXXXX").string();
    fd_ = mkstemp(pattern.data());
    path_ = pattern;
  }
  ~ScratchFile() {
    if (fd_ >= 0) close(fd_);
    std::remove(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  int fd() const { return fd_; }
  std::string text() const { return readFile(path_); }

 private:
  int fd_ = -1;
  std::string path_;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

void prepareChildEnvironment(const Environment& env) {
  unsetenv("QUERNAX_MEMORY");
  setenv("QUERNAX_PRINTER", "/dev/null", 1);  // never the real printer
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
}

// Runs `program` (looked up on PATH when it holds no "/") in the current directory with standard
// input from /dev/null and both output streams captured.
Outcome runCommand(const std::string& program, const std::vector<std::string>& args,
                   const Environment& env = {}) {
  ScratchFile out, err;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out.fd(), 1);
    dup2(err.fd(), 2);
    prepareChildEnvironment(env);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    outcome.status = WEXITSTATUS(status);
  outcome.out = out.text();
  outcome.err = err.text();
  return outcome;
}

Outcome runQuernaxBinary(const std::vector<std::string>& args, const Environment& env = {}) {
  return runCommand(QUERNAX_BINARY, args, env);
}

// --- Documents worked out from the layout rules ----------------------------------------------

using document_text::FixedTime;
const std::string Stamp = "03-07-2026 @ 09:05";

std::string crlf(const std::string& text) {
  return text + "\r\n";
}

// The listing of a program in standard print with no margin: the empty set-up line, the header
// (stamp, 16 blanks, name, tag; 62 blanks and the page number), the numbered lines, the end line.
std::string standardListing(const std::string& name, const std::vector<std::string>& lines) {
  std::string text = crlf("") + crlf(Stamp + std::string(16, ' ') + name + "  [ QUERNAX ]") +
                     crlf(std::string(62, ' ') + "Page  1");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string number = std::to_string(i + 1);
    text += crlf(std::string(4 - number.size(), ' ') + number + "  " + lines[i]);
  }
  return text + crlf("\f");
}

std::string source(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += crlf(l);
  return text;
}

// The documents of the current directory, by name.
std::map<std::string, std::string> documents() {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    const std::string upper = upperCased(name);
    const std::string extension = upper.size() > 4 ? upper.substr(upper.size() - 4) : "";
    if (extension == ".LST" || extension == ".XRF" || extension == ".RWD")
      found[name] = readFile(name);
  }
  return found;
}

void removeDocuments() {
  for (const auto& [name, text] : documents()) std::remove(name.c_str());
}

std::vector<std::string> namesOf(const std::map<std::string, std::string>& docs) {
  std::vector<std::string> names;
  for (const auto& [name, text] : docs) names.push_back(name);
  return names;
}

using document_text::FixedRun;

int batchInProcess(const std::vector<std::string>& args, std::string* messages = nullptr,
                   const BatchOptions& options = {}) {
  ::testing::internal::CaptureStderr();
  const int status = runBatch(args, options);
  const std::string written = ::testing::internal::GetCapturedStderr();
  if (messages) *messages = written;
  return status;
}

// --- Option separation -----------------------------------------------------------------------

TEST(ProgramArguments, DoubleDashOptionsAreTakenOutOfTheCommandTail) {
  using Request = ProgramArguments::Request;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Request request;
    bool batch;
    std::vector<std::string> dosArgs;
    std::string unknown;
    bool extended = false;
  };
  const std::vector<Case> cases = {
      {"batch first",
       {"--batch", "O=YNNNF", "A.BAS"},
       Request::Run,
       true,
       {"O=YNNNF", "A.BAS"},
       ""},
      {"batch between", {"L=5", "--batch", "/M"}, Request::Run, true, {"L=5", "/M"}, ""},
      {"no option", {"/t", "r=words"}, Request::Run, false, {"/t", "r=words"}, ""},
      {"single dash is DOS text", {"-x"}, Request::Run, false, {"-x"}, ""},
      {"after a lone --", {"--", "--batch", "L=3"}, Request::Run, false, {"--batch", "L=3"}, ""},
      {"help", {"L=2", "--help"}, Request::Help, false, {"L=2"}, ""},
      {"version", {"--version", "--frob"}, Request::Version, false, {}, ""},
      {"unknown stops the reading",
       {"--frob", "--help"},
       Request::UnknownOption,
       false,
       {},
       "--frob"},
      {"DOS text in an option", {"--L=7"}, Request::UnknownOption, false, {}, "--L=7"},
      {"option with a value", {"--batch=yes"}, Request::UnknownOption, false, {}, "--batch=yes"},
      {"-h", {"L=2", "-h", "--frob"}, Request::Help, false, {"L=2"}, ""},
      {"-V", {"-V"}, Request::Version, false, {}, ""},
      {"-h after a lone --", {"--", "-h"}, Request::Run, false, {"-h"}, ""},
      {"output directory apart",
       {"--batch", "--output-dir", "out", "A.BAS"},
       Request::Run,
       true,
       {"A.BAS"},
       ""},
      {"output directory joined",
       {"--output-dir=out", "--batch", "A.BAS"},
       Request::Run,
       true,
       {"A.BAS"},
       ""},
      {"output directory missing",
       {"--batch", "A.BAS", "--output-dir"},
       Request::MissingValue,
       true,
       {"A.BAS"},
       "--output-dir"},
      {"output directory empty",
       {"--batch", "--output-dir=", "A.BAS"},
       Request::MissingValue,
       true,
       {},
       "--output-dir"},
      {"batch options without --batch",
       {"--keep-partial", "--output-dir", "out"},
       Request::BatchOnly,
       false,
       {},
       "--keep-partial"},
      {"extended", {"--extended", "--batch", "A.BAS"}, Request::Run, true, {"A.BAS"}, "", true},
      {"extended alone", {"/M", "--extended"}, Request::Run, false, {"/M"}, "", true},
      {"extended after a lone --",
       {"--", "--extended"},
       Request::Run,
       false,
       {"--extended"},
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramArguments parsed = separateArguments(c.args);
    EXPECT_EQ(parsed.request, c.request);
    EXPECT_EQ(parsed.batch, c.batch);
    EXPECT_EQ(parsed.dosArgs, c.dosArgs);
    EXPECT_EQ(parsed.unknownOption, c.unknown);
    EXPECT_EQ(parsed.options.extended, c.extended);
  }
  const ProgramArguments both =
      separateArguments({"--keep-partial", "--batch", "--output-dir", "out", "X.BAS"});
  EXPECT_TRUE(both.keepPartial);
  EXPECT_EQ(both.outputDirectory, "out");
  EXPECT_EQ(separateArguments({"--batch", "--output-dir=a b"}).outputDirectory, "a b");
  // --jobs: a whole number from 1 to 1024, apart or joined, in batch mode only.
  struct Jobs {
    std::vector<std::string> args;
    Request request;
    int jobs;
  };
  for (const Jobs& c : {Jobs{{"--batch", "--jobs", "3", "A.BAS"}, Request::Run, 3},
                        Jobs{{"--jobs=1024", "--batch"}, Request::Run, 1024},
                        Jobs{{"--batch", "--jobs", "0"}, Request::BadJobs, 0},
                        Jobs{{"--batch", "--jobs=1025"}, Request::BadJobs, 0},
                        Jobs{{"--batch", "--jobs", "two"}, Request::BadJobs, 0},
                        Jobs{{"--batch", "--jobs=-2"}, Request::BadJobs, 0},
                        Jobs{{"--batch", "--jobs"}, Request::BadJobs, 0},
                        Jobs{{"--jobs", "2"}, Request::BatchOnly, 2}}) {
    SCOPED_TRACE(c.args.back());
    const ProgramArguments parsed = separateArguments(c.args);
    EXPECT_EQ(parsed.request, c.request);
    EXPECT_EQ(parsed.jobs, c.jobs);
  }
  // The documents' options, in both modes and in any order.
  for (const bool inBatch : {false, true}) {
    std::vector<std::string> args = {"--tags", "O=YNYNF", "--json", "--html", "X.BAS"};
    if (inBatch) args.insert(args.begin() + 2, "--batch");
    const ProgramArguments documents = separateArguments(args);
    EXPECT_EQ(documents.request, Request::Run);
    EXPECT_EQ(documents.batch, inBatch);
    EXPECT_TRUE(documents.options.html && documents.options.json && documents.options.tags);
    EXPECT_EQ(documents.dosArgs, (std::vector<std::string>{"O=YNYNF", "X.BAS"}));
  }
  EXPECT_FALSE(separateArguments({"--html"}).options.json);
}

TEST(ProgramArguments, TheJoinedTailHoldsOnlyTheDosStyleArguments) {
  // "--batch" and "--" are gone before the tail is made: the command line is what remains,
  // upper-cased, and the margin comes from L=5 alone.
  const ProgramArguments parsed = separateArguments({"--batch", "l=5", "--", "/m", "O=yny"});
  const std::string tail = joinCommandTail(parsed.dosArgs);
  EXPECT_EQ(tail, "l=5 /m O=yny");
  Settings s;
  parseCommandLine(tail, s);
  EXPECT_EQ(s.CommandLine, "L=5 /M O=YNY");
  EXPECT_EQ(s.LeftMargin, 5);
  EXPECT_TRUE(s.Monochrome);
  EXPECT_EQ(s.PresetAnswerText, "YNYNF");  // the appended blanks answer N, output F
}

TEST(BatchArguments, ProgramNamesAreTakenOutOfTheCommandTail) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> programs;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"mixed", {"O=YNNNF", "a.bas", "/T", "L=3", "B.BAS"}, {"a.bas", "B.BAS"}, "O=YNNNF /T L=3"},
      {"names like options",
       {"O=X.BAS", "L=9.BAS", "r=w.Bas", "/M.BAS"},
       {"O=X.BAS", "L=9.BAS", "r=w.Bas", "/M.BAS"},
       ""},
      {"lower-case options",
       {"o=nnyyf", "l=2", "r=words", "prog"},
       {"prog"},
       "o=nnyyf l=2 r=words"},
      {"other text is a name", {"README", "X.BASIC"}, {"README", "X.BASIC"}, ""},
      {"no name", {"/D", "O=YNYNF"}, {}, "/D O=YNYNF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchArguments parsed = separateBatchArguments(c.args);
    EXPECT_EQ(parsed.programs, c.programs);
    EXPECT_EQ(parsed.commandTail, c.tail);
  }
}

class BatchTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(BatchTest, ProgramsNamedLikeOptionsSetNothing) {
  FixedRun fixed;
  // Taken as options, O=X.BAS would answer N four times and L=9.BAS would set a margin of 9.
  writeFile("O=X.BAS", source({"X = 1"}));
  writeFile("L=9.BAS", source({"X = 1"}));
  std::string messages;
  EXPECT_EQ(batchInProcess({"l=9.bas", "O=X.BAS"}, &messages), 0);
  EXPECT_EQ(messages, "");
  // The starting answers YNYNF for both: listing and user-label cross-reference, no margin.
  EXPECT_EQ(namesOf(documents()),
            (std::vector<std::string>{"L=9.LST", "L=9.XRF", "O=X.LST", "O=X.XRF"}));
  EXPECT_EQ(readFile("L=9.LST"), standardListing("L=9.BAS", {"X = 1"}));
  EXPECT_EQ(readFile("O=X.LST"), standardListing("O=X.BAS", {"X = 1"}));
}

// --- Batch documents against an interactive run ----------------------------------------------

const std::string GameSource = source({
    "' game",
    "'>",
    "start:",
    "X = 1: PRINT X",
    "'<",
    "SUB Show (A)",
    "  IF A > 0 THEN GOTO start",
    "END SUB",
    "''",
    "REM end",
    "CALL Show(X)",
});
const std::string ShapesSource = source({"DIM R, S", "R = S * 2", "PRINT R; S"});

TEST_F(BatchTest, DocumentsEqualThoseOfTheInteractiveProgram) {
  FixedRun fixed;
  writeFile("GAME.BAS", GameSource);
  writeFile("shapes.bas", ShapesSource);
  writeFile("WORDS", "PRINT\r\nDIM\r\nGOTO\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> dosArgs;  // as given to both runs
    bool asked;                        // no O=: the interactive run answers the questions
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"starting answers", {}, true, {"GAME.LST", "GAME.XRF", "shapes.lst", "shapes.xrf"}},
      {"everything, 12 pitch, margin 4",
       {"O=YNYYF", "/T", "L=4"},
       false,
       {"GAME.LST", "GAME.RWD", "GAME.XRF", "shapes.lst", "shapes.rwd", "shapes.xrf"}},
      {"selective, PCL",
       {"O=NYNYF", "/D"},
       false,
       {"GAME.LST", "GAME.RWD", "shapes.lst", "shapes.rwd"}},
      {"word list of R=", {"R=WORDS", "O=NNNYF", "L=2"}, false, {"GAME.RWD", "shapes.rwd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    removeDocuments();
    // Interactive: GAME.BAS is entry 2, under the bar after one Down; after it the pick starts
    // on shapes.bas. Enter keeps each offered answer; a key ends each end-of-program wait; the
    // end of the script (Esc) ends the run.
    platform::ScriptedTerminal terminal;
    terminal.push(Key::Down);
    for (int program = 0; program < 2; ++program) {
      terminal.push(Key::Enter);
      if (c.asked)
        for (int answer = 0; answer < 4; ++answer) terminal.push(Key::Enter);
      terminal.push(Key::Enter);
    }
    runQuernax(joinCommandTail(c.dosArgs), terminal);
    resetAllState();
    const std::map<std::string, std::string> interactive = documents();
    EXPECT_EQ(namesOf(interactive), c.expected);

    removeDocuments();
    std::vector<std::string> args = c.dosArgs;
    args.push_back("SHAPES.BAS");  // in the other order, and in another letter case
    args.push_back("game.bas");
    std::string messages;
    EXPECT_EQ(batchInProcess(args, &messages), 0);
    EXPECT_EQ(messages, "");
    const std::map<std::string, std::string> batch = documents();
    EXPECT_EQ(namesOf(batch), c.expected);
    for (const auto& [name, text] : interactive) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(batch.count(name) ? batch.at(name) : "(missing)", text);
    }
  }
}

// --- The built program: help, version, usage errors ------------------------------------------

TEST_F(BatchTest, HelpNamesTheOptionsSettingsFilesAndBatchMode) {
  const Outcome help = runQuernaxBinary({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: quernax ", 0), 0u) << help.out;
  for (const char* needed : {"--jobs N",
                             "/M ",
                             "/D ",
                             "/E ",
                             "/T ",
                             "O=",
                             "R=",
                             "L=",
                             "QUERNAX_MEMORY",
                             "QUERNAX_PRINTER",
                             "NAME.LST",
                             "NAME.XRF",
                             "NAME.RWD",
                             "--batch",
                             "--extended",
                             "--html",
                             "--json",
                             "--tags",
                             "--version",
                             "Exit status",
                             "-h, --help",
                             "-V, --version",
                             "--output-dir DIR",
                             "--keep-partial",
                             "SOURCE_DATE_EPOCH",
                             "NO_COLOR",
                             "Ctrl-C",
                             "80 x 24"}) {
    SCOPED_TRACE(needed);
    EXPECT_NE(help.out.find(needed), std::string::npos);
  }
  std::size_t start = 0;
  while (start < help.out.size()) {
    const std::size_t end = help.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the text ends with a line end";
    EXPECT_LT(end - start, 80u) << help.out.substr(start, end - start);
    start = end + 1;
  }
  // --help wins over a later unknown option and over batch mode: nothing is processed.
  writeFile("A.BAS", source({"X = 1"}));
  const Outcome again = runQuernaxBinary({"--batch", "A.BAS", "--help", "--frob"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, help.out);
  EXPECT_FALSE(fileExists("A.LST"));
}

TEST_F(BatchTest, VersionIsTheNameAndTheTitlesVersion) {
  const Outcome version = runQuernaxBinary({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quernax 2.0\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(BatchTest, UnknownOptionIsAUsageErrorBeforeAnythingElse) {
  writeFile("A.BAS", source({"X = 1"}));
  const std::string expected =
      "quernax: unrecognized option '--frob'\nTry 'quernax --help' for more information.\n";
  const std::vector<std::vector<std::string>> cases = {
      {"--frob"},
      {"--frob", "--help"},
      {"--batch", "A.BAS", "--frob"},
      {"O=YNNNF", "--frob", "--version"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(joinCommandTail(args));
    // Not a terminal either: the option error comes first, and nothing reaches standard output
    // (no screen is drawn).
    const Outcome outcome = runQuernaxBinary(args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, expected);
    EXPECT_FALSE(fileExists("A.LST"));
  }
}

// An option or a setting quoted by a usage error shows its control characters as "?": an
// escape sequence in it never reaches the terminal.
TEST_F(BatchTest, UsageErrorsShowControlCharactersAsQuestionMarks) {
  writeFile("A.BAS", source({"X = 1"}));
  struct Case {
    std::vector<std::string> args;
    Environment env;
    std::string errStart;
  };
  const std::vector<Case> cases = {
      {{"--\x1b[2J"}, {}, "quernax: unrecognized option '--?[2J'\n"},
      {{"--batch", "A.BAS"}, {{"QUERNAX_MEMORY", "\x1b[2J"}}, "quernax: QUERNAX_MEMORY='?[2J' is"},
      {{}, {{"SOURCE_DATE_EPOCH", "\x1b]0;x\x07"}}, "quernax: SOURCE_DATE_EPOCH='?]0;x?' is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errStart);
    const Outcome outcome = runQuernaxBinary(c.args, c.env);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.rfind(c.errStart, 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
  }
}

TEST_F(BatchTest, InteractiveModeWithoutATerminalPointsToBatch) {
  writeFile("A.BAS", source({"X = 1"}));
  const Outcome outcome = runQuernaxBinary({"O=YNYNF"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.rfind("quernax: ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find("terminal"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("--batch"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fileExists("A.LST"));
}

TEST_F(BatchTest, NamesThatAreNoProgramOfTheDirectoryAreUsageErrors) {
  writeFile("A.BAS", source({"X = 1"}));
  writeFile("NOTES", "text\r\n");
  writeFile("B.BAK", "text\r\n");
  mkdir("D.BAS", 0755);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing",
       {"--batch", "A.BAS", "NOPE.BAS"},
       "quernax: NOPE.BAS: no such *.BAS file in this directory\n"},
      {"not a .BAS file",
       {"--batch", "NOTES", "A.BAS"},
       "quernax: NOTES: no such *.BAS file in this directory\n"},
      {"other extension",
       {"--batch", "A.BAS", "B.BAK"},
       "quernax: B.BAK: no such *.BAS file in this directory\n"},
      {"a directory",
       {"--batch", "A.BAS", "D.BAS"},
       "quernax: D.BAS: no such *.BAS file in this directory\n"},
      {"no program",
       {"--batch", "O=YNNNF"},
       "quernax: --batch needs the names of the programs to process\n"
       "Try 'quernax --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runQuernaxBinary(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(namesOf(documents()), std::vector<std::string>{}) << "nothing is written";
  }
  // A memory setting that is no size is a usage error too, in both modes.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--batch", "A.BAS"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(joinCommandTail(args));
    const Outcome outcome = runQuernaxBinary(args, {{"QUERNAX_MEMORY", "12Q"}});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("quernax: QUERNAX_MEMORY='12Q' is not a size", 0), 0u)
        << outcome.err;
    EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
  }
}

// --- Exit statuses and messages of batch runs -------------------------------------------------

TEST_F(BatchTest, CompletedProgramsGiveStatusZeroAndNoOutput) {
  writeFile("A.BAS", source({"X = 1"}));
  writeFile("b.bas", source({"Y = 2"}));
  const Outcome outcome = runQuernaxBinary({"--batch", "O=YNYYF", "a.bas", "B.BAS"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");  // standard error is no terminal: no progress line either
  EXPECT_EQ(namesOf(documents()),
            (std::vector<std::string>{"A.LST", "A.RWD", "A.XRF", "b.lst", "b.rwd", "b.xrf"}));
}

TEST_F(BatchTest, ExtendedReadingAcceptsWhatTheDosRulesRefuse) {
  writeFile("N.BAS", source({"GOSUB 100", "END", "100 PRINT X", "RETURN"}));
  const Outcome plain = runQuernaxBinary({"--batch", "O=YNYNF", "N.BAS"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err,
            "quernax: N.BAS:3: This program contains line numbers- not accepted.\n"
            "quernax: N.BAS: --extended reads line numbers, as numeric labels\n");
  const Outcome extended = runQuernaxBinary({"--batch", "--extended", "O=YNYNF", "N.BAS"});
  EXPECT_EQ(extended.status, 0);
  EXPECT_EQ(extended.err, "");
  EXPECT_NE(readFile("N.LST").find("N.BAS  [ QUERNAX+]\r\n"), std::string::npos);
  EXPECT_NE(readFile("N.XRF").find("\r\n100         3    1  \r\n"), std::string::npos);
}

TEST_F(BatchTest, RejectedProgramGivesStatusOneAndTheNextProgramIsStillMade) {
  writeFile("A.BAS", source({"X = 1"}));
  writeFile("N.BAS", source({"X = 1", "10 PRINT X"}));
  writeFile("T.BAS", source({"X = 1", "Y = 2\t"}));
  const Outcome outcome = runQuernaxBinary({"--batch", "N.BAS", "T.BAS", "A.BAS"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  // Each message names the line it is about: the second line of both programs.
  EXPECT_EQ(outcome.err,
            "quernax: N.BAS:2: This program contains line numbers- not accepted.\n"
            "quernax: N.BAS: --extended reads line numbers, as numeric labels\n"
            "quernax: T.BAS:2: This is not an ASCII file. CH= 9\n"
            "quernax: T.BAS: --extended reads TABs anywhere in a line\n");
  // The rejected programs leave no document (their listings stopped at the line before);
  // A.BAS after them gets both documents.
  EXPECT_EQ(namesOf(documents()), (std::vector<std::string>{"A.LST", "A.XRF"}));
}

// Each program is read through the descriptor its check opened, and nothing is left open once
// the run is over: not for a program made, nor for one refused between its check and its pass
// (its listing linked to it), nor for one rejected during the pass.
TEST_F(BatchTest, NoProgramIsLeftOpenAfterTheRun) {
  writeFile("A.BAS", source({"X = 1"}));
  writeFile("L.BAS", source({"Y = 2"}));
  writeFile("N.BAS", source({"X = 1", "10 PRINT X"}));
  ASSERT_EQ(link("L.BAS", "L.LST"), 0);
  const auto openPrograms = [] {
    std::vector<std::string> names;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
      if (!error && target.extension() == ".BAS") names.push_back(target.filename().string());
    }
    return names;
  };
  for (const std::vector<std::string>& order :
       {std::vector<std::string>{"A.BAS", "N.BAS", "L.BAS"}, {"L.BAS", "N.BAS", "A.BAS"}}) {
    std::vector<std::string> args{"O=YNYNF"};
    args.insert(args.end(), order.begin(), order.end());
    std::string messages;
    BatchOptions options;
    options.jobs = 1;
    EXPECT_EQ(batchInProcess(args, &messages, options), 1);
    EXPECT_NE(messages.find("quernax: L.BAS: DOS Error #  86  Sharing conflict"),
              std::string::npos);
    EXPECT_EQ(openPrograms(), std::vector<std::string>{});
    EXPECT_NE(readFile("A.LST").find("X = 1"), std::string::npos);  // A.BAS was made
    std::filesystem::remove("A.LST");
  }
}

TEST_F(BatchTest, RefusedWordListGivesStatusOneForEveryProgram) {
  writeFile("A.BAS", source({"PRINT 1"}));
  writeFile("B.BAS", source({"PRINT 2"}));
  std::vector<std::string> words;
  for (int i = 0; i < 600; ++i) words.push_back("W" + std::to_string(i));
  writeFile("WORDS", source(words));  // 600 words: one more than a list file may hold
  const Outcome outcome = runQuernaxBinary({"--batch", "R=WORDS", "O=YNNYF", "A.BAS", "B.BAS"});
  EXPECT_EQ(outcome.status, 1);
  // "Reached max of " + " 600" + " Reserved Words ", its trailing blank removed.
  EXPECT_EQ(outcome.err,
            "quernax: A.BAS: Reached max of  600 Reserved Words\n"
            "quernax: B.BAS: Reached max of  600 Reserved Words\n");
  EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
}

TEST_F(BatchTest, DocumentThatCannotBeWrittenGivesStatusOne) {
  if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  writeFile("A.BAS", source({"X = 1"}));
  writeFile("B.BAS", source({"Y = 2"}));
  // "    DOS Error # " + " 61" + two blanks + the text of error 61, its leading blanks dropped.
  const std::string full = "quernax: A.BAS: DOS Error #  61  Disk is full\n";
  struct Case {
    const char* name;
    const char* linked;  // the document of A.BAS that is a link to the full device
    std::vector<std::string> otherDocuments;
  };
  const std::vector<Case> cases = {
      {"listing", "A.LST", {"B.LST", "B.XRF"}},
      // A.BAS did not get all its documents: its complete listing goes too.
      {"cross-reference", "A.XRF", {"B.LST", "B.XRF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    removeDocuments();
    ASSERT_EQ(symlink("/dev/full", c.linked), 0);
    const Outcome outcome = runQuernaxBinary({"--batch", "A.BAS", "B.BAS"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, full);
    std::remove(c.linked);
    // The interactive program would end the run here; batch mode goes on with B.BAS.
    EXPECT_EQ(namesOf(documents()), c.otherDocuments);
    const std::string tail = crlf("   1  Y = 2") + crlf("\f");
    const std::string listing = readFile("B.LST");
    ASSERT_GE(listing.size(), tail.size());
    EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
  }
}

TEST_F(BatchTest, MessagesThatAreNoFailureKeepStatusZero) {
  writeFile("A.BAS", source({"X = 1"}));
  // Four N answers: the alert without its leading and trailing blanks.
  Outcome outcome = runQuernaxBinary({"--batch", "O=NNNNF", "A.BAS"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "quernax: A.BAS: No options entered.\n");
  EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});

  // The printer: the reminder is a message line of its own, and the listing goes to the
  // printer device, not to a file.
  const std::string printer =
      (std::filesystem::temp_directory_path() / ("quernax-printer-" + std::to_string(getpid())))
          .string();
  std::remove(printer.c_str());
  outcome = runQuernaxBinary({"--batch", "O=YNNNP", "A.BAS"}, {{"QUERNAX_PRINTER", printer}});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "quernax: A.BAS: Make sure your printer is on and READY\n");
  EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
  const std::string printed = readFile(printer);
  std::remove(printer.c_str());
  EXPECT_NE(printed.find("\r\n   1  X = 1\r\n\f\r\n"), std::string::npos) << printed;
}

// A printer that fails is reported after the program's documents in one message line, the
// command's first line of standard error (or what went wrong) after the DOS error's text, and
// the status is 1; the next program is still made.
TEST_F(BatchTest, APrinterThatFailsIsReportedWithStatusOne) {
  writeFile("A.BAS", source({"X = 1"}));
  writeFile("B.BAS", source({"Y = 2"}));
  const std::string path = dir.path() + "/NODIR/PRN";
  struct Case {
    const char* name;
    std::string printer;
    std::string detail;  // "" for the missing command, whose line is the shell's
  };
  const std::vector<Case> cases = {
      {"false", "|false", "the printer command exited with status 1"},
      {"a command that says why", "|cat >/dev/null; echo 'lp: Error - no printer' >&2; exit 1",
       "lp: Error - no printer"},
      {"a missing command", "|no-such-printer-command-here", ""},
      {"an unwritable path", path, path + ": No such file or directory"},
  };
  const std::string reminder = "quernax: A.BAS: Make sure your printer is on and READY\n";
  const std::string failure = "quernax: A.BAS: DOS Error #  68  Device unavailable: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runQuernaxBinary({"--batch", "O=YNYNP", "A.BAS", "B.BAS"},
                                             {{"QUERNAX_PRINTER", c.printer}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind(reminder + failure, 0), 0u) << outcome.err;
    const std::size_t end = outcome.err.find('\n', reminder.size());
    ASSERT_NE(end, std::string::npos);
    const std::string detail = outcome.err.substr(reminder.size() + failure.size(),
                                                  end - reminder.size() - failure.size());
    if (c.detail.empty()) {
      EXPECT_NE(detail.find("no-such-printer-command-here"), std::string::npos) << detail;
      EXPECT_NE(detail.find("not found"), std::string::npos) << detail;
    } else {
      EXPECT_EQ(detail, c.detail);
    }
    // B.BAS went to the same printer after it, and failed the same way.
    EXPECT_NE(outcome.err.find("quernax: B.BAS: DOS Error #  68  Device unavailable: "),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
  }
}

// 300 reference slots: (25200 - 6000) \ 64. Every line stores ten references, so line 30 fills
// slot 300; the message names that line.
const std::string TenRefs = "A = B + C + D + E + F + G + H + I + J";
const std::string OverflowLine =
    "quernax: BIG.BAS:30: REF OVERFLOW at Line #   30  Ref #   300  :Maximum Refs is   300\n"
    "quernax: BIG.BAS: the reference table holds 300 references: set QUERNAX_MEMORY higher (64 "
    "bytes a reference)\n";

TEST_F(BatchTest, TooLittleMemoryWritesNothing) {
  // (25199 - 6000) \ 64 = 299 slots, one short of the least the program works with.
  writeFile("A.BAS", source({"X = 1"}));
  const Outcome outcome = runQuernaxBinary({"--batch", "A.BAS"}, {{"QUERNAX_MEMORY", "25199"}});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "quernax: Sorry, Not Enough Memory !\n");
  EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
}

TEST_F(BatchTest, OverflowWithoutListingGoesOnWithTheNextProgram) {
  writeFile("BIG.BAS", source(std::vector<std::string>(31, TenRefs)));
  writeFile("A.BAS", source({"X = 1"}));
  const Outcome outcome =
      runQuernaxBinary({"--batch", "O=NNYNF", "BIG.BAS", "A.BAS"}, {{"QUERNAX_MEMORY", "25200"}});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, OverflowLine);
  // BIG.BAS gets no report; the run is not over: A.BAS gets its cross-reference.
  EXPECT_EQ(namesOf(documents()), std::vector<std::string>{"A.XRF"});
}

TEST_F(BatchTest, OverflowWithListingLetsTheListingRunToItsEnd) {
  FixedRun fixed{"25200"};
  std::vector<std::string> lines(31, TenRefs);
  writeFile("BIG.BAS", source(lines));
  std::string messages;
  BatchOptions keep;
  keep.keepPartial = true;
  EXPECT_EQ(batchInProcess({"BIG.BAS"}, &messages, keep), 1);
  EXPECT_EQ(messages, OverflowLine);
  // Kept (--keep-partial): the marker stands before line 30, then the listing goes on as after
  // Enter.
  std::string expected = standardListing("BIG.BAS", lines);
  const std::string line30 = crlf("  30  " + TenRefs);
  const std::string marker =
      crlf(std::string(20, '=') + " Start of Ref Limit Overflow " + std::string(20, '='));
  expected.insert(expected.find(line30), marker);
  EXPECT_EQ(readFile("BIG.LST"), expected);
  EXPECT_FALSE(fileExists("BIG.XRF"));
  // Without --keep-partial the program, which got no cross-reference, leaves no document.
  EXPECT_EQ(batchInProcess({"BIG.BAS"}, &messages), 1);
  EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
}

// --- Progress line -----------------------------------------------------------------------------

TEST_F(BatchTest, ProgressLineOnlyWhenStandardErrorIsATerminal) {
  writeFile("A.BAS", source({"X = 1", "Y = X"}));
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) GTEST_SKIP() << "no pseudo-terminal to be had";
  if (pid == 0) {
    prepareChildEnvironment({});
    execl(QUERNAX_BINARY, QUERNAX_BINARY, "--batch", "A.BAS", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  while (true) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      shown.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has gone
    }
  }
  close(master);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // One line for A.BAS, written in place over itself, and cleared at the end.
  // The first poll of the pass comes before line 1 is counted.
  EXPECT_EQ(shown.rfind("\rquernax: A.BAS: pass 1, line 0, references 0\x1b[K", 0), 0u) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "the line is never ended";
  const std::string clear = "\r\x1b[K";
  ASSERT_GE(shown.size(), clear.size());
  EXPECT_EQ(shown.substr(shown.size() - clear.size()), clear);
  EXPECT_EQ(namesOf(documents()), (std::vector<std::string>{"A.LST", "A.XRF"}));
}

// --- Batch mode on paths -----------------------------------------------------------------------

// The listing of GUESS.BAS in standard print as its page header shows it: the file name alone,
// wherever the program lies and however it was named.
const std::vector<std::string> GuessLines = {"X = 1", "PRINT X"};

// A program named by a path is read there, and its documents go next to it; the page headers
// show its file name without the directory.
TEST_F(BatchTest, ProgramsGivenByPathHaveTheirDocumentsBesideThem) {
  FixedRun fixed;
  ASSERT_EQ(mkdir("src", 0755), 0);
  ASSERT_EQ(mkdir("src/deep", 0755), 0);
  writeFile("src/GUESS.BAS", source(GuessLines));
  writeFile("src/deep/GUESS.BAS", source(GuessLines));
  // A path far longer than a DOS name may be (64 characters, 79 for the reader).
  const std::string longDirectory = "src/" + std::string(90, 'd');
  ASSERT_EQ(mkdir(longDirectory.c_str(), 0755), 0);
  writeFile(longDirectory + "/GUESS.BAS", source(GuessLines));
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char* name;
    std::string argument;
    std::string listing, report;  // where the documents must be
  };
  const std::vector<Case> cases = {
      {"relative", "src/GUESS.BAS", "src/GUESS.LST", "src/GUESS.XRF"},
      {"with ./", "./src/GUESS.BAS", "src/GUESS.LST", "src/GUESS.XRF"},
      {"two levels", "src/deep/GUESS.BAS", "src/deep/GUESS.LST", "src/deep/GUESS.XRF"},
      {"absolute", here + "/src/GUESS.BAS", "src/GUESS.LST", "src/GUESS.XRF"},
      {"letter case differs", "src/guess.bas", "src/GUESS.LST", "src/GUESS.XRF"},
      {"a long path", here + "/" + longDirectory + "/GUESS.BAS", longDirectory + "/GUESS.LST",
       longDirectory + "/GUESS.XRF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string messages;
    EXPECT_EQ(batchInProcess({c.argument}, &messages), 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(readFile(c.listing), standardListing("GUESS.BAS", GuessLines));
    EXPECT_TRUE(fileExists(c.report));
    EXPECT_EQ(namesOf(documents()), std::vector<std::string>{}) << "nothing in the directory";
    std::remove(c.listing.c_str());
    std::remove(c.report.c_str());
  }
}

// A file name longer than DOS allowed (64 characters, 79 for reading) is read and written whole,
// neither refused nor cut to the name of another file.
TEST_F(BatchTest, ALongFileNameIsTakenWhole) {
  FixedRun fixed;
  const std::string stem(150, 'G');
  const std::string cut = stem.substr(0, 79);
  writeFile(stem + ".BAS", source(GuessLines));
  writeFile(cut, "NOT THIS ONE\r\n");
  std::string messages;
  EXPECT_EQ(batchInProcess({stem + ".BAS"}, &messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(readFile(stem + ".LST"), standardListing(stem + ".BAS", GuessLines));
  EXPECT_TRUE(fileExists(stem + ".XRF"));
  EXPECT_EQ(readFile(cut), "NOT THIS ONE\r\n");
}

// --output-dir puts every program's documents into one directory, by their file names; a
// directory that does not exist (or a file) is a usage error and nothing is written.
TEST_F(BatchTest, OutputDirectoryTakesTheDocuments) {
  FixedRun fixed;
  ASSERT_EQ(mkdir("src", 0755), 0);
  ASSERT_EQ(mkdir("out", 0755), 0);
  writeFile("src/GUESS.BAS", source(GuessLines));
  writeFile("A.BAS", source({"Y = 2"}));
  writeFile("NOTDIR", "x");
  for (const std::string directory : {"out", "out/", "./out"}) {
    SCOPED_TRACE(directory);
    BatchOptions options;
    options.outputDirectory = directory;
    std::string messages;
    EXPECT_EQ(batchInProcess({"src/GUESS.BAS", "A.BAS"}, &messages, options), 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(readFile("out/GUESS.LST"), standardListing("GUESS.BAS", GuessLines));
    EXPECT_EQ(readFile("out/A.LST"), standardListing("A.BAS", {"Y = 2"}));
    EXPECT_TRUE(fileExists("out/GUESS.XRF"));
    EXPECT_TRUE(fileExists("out/A.XRF"));
    EXPECT_FALSE(fileExists("src/GUESS.LST"));
    EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
    for (const char* name : {"out/GUESS.LST", "out/GUESS.XRF", "out/A.LST", "out/A.XRF"})
      std::remove(name);
  }
  struct Refused {
    std::string directory;
    std::string err;
  };
  for (const Refused& r : {Refused{"missing", "quernax: --output-dir missing: no such directory\n"},
                           Refused{"NOTDIR", "quernax: --output-dir NOTDIR: not a directory\n"}}) {
    SCOPED_TRACE(r.directory);
    const Outcome outcome = runQuernaxBinary({"--batch", "--output-dir", r.directory, "A.BAS"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, r.err);
    EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
    EXPECT_FALSE(fileExists("missing"));
  }
}

// Two programs of one name in two directories would write the same documents into the output
// directory: the run is refused before anything is written. One file named twice, or by two of
// its names, is no clash.
TEST_F(BatchTest, ProgramsWhoseDocumentsWouldHaveOneNameAreRefused) {
  FixedRun fixed;
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("b", 0755), 0);
  ASSERT_EQ(mkdir("out", 0755), 0);
  writeFile("a/G.BAS", source({"A = 1"}));
  writeFile("b/G.BAS", source({"B = 1"}));
  ASSERT_EQ(link("a/G.BAS", "b/H.BAS"), 0);
  ASSERT_EQ(mkdir("c", 0755), 0);
  ASSERT_EQ(link("a/G.BAS", "c/G.BAS"), 0);

  Outcome outcome = runQuernaxBinary(
      {"--batch", "--html", "--tags", "--output-dir", "out", "a/G.BAS", "b/H.BAS", "b/G.BAS"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "quernax: b/G.BAS: its documents would replace those of a/G.BAS (out/G.LST)\n");
  EXPECT_TRUE(std::filesystem::is_empty("out"));

  BatchOptions options;
  options.outputDirectory = "out";
  std::string messages;
  EXPECT_EQ(batchInProcess({"a/G.BAS", "./a/G.BAS", "c/G.BAS"}, &messages, options), 0);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(readFile("out/G.LST"), standardListing("G.BAS", {"A = 1"}));

  // Next to each program, the names differ.
  EXPECT_EQ(batchInProcess({"a/G.BAS", "b/G.BAS"}, &messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(readFile("a/G.LST"), standardListing("G.BAS", {"A = 1"}));
  EXPECT_EQ(readFile("b/G.LST"), standardListing("G.BAS", {"B = 1"}));
}

// A name given exactly is the file of that name; letter case is ignored only when no file has
// the exact name, and only when one file alone matches so.
TEST_F(BatchTest, AnExactNameIsTakenBeforeOneThatDiffersInLetterCase) {
  FixedRun fixed;
  writeFile("guess.bas", source({"LOWER = 1"}));
  writeFile("GUESS.BAS", source({"UPPER = 1"}));
  writeFile("ONLY.BAS", source({"ONLY = 1"}));
  struct Case {
    const char* argument;
    const char* listing;    // the document made
    const char* header;     // the name its page header shows
    const char* firstLine;  // the program read
  };
  const Case cases[] = {
      {"guess.bas", "guess.lst", "guess.bas", "LOWER = 1"},
      {"GUESS.BAS", "GUESS.LST", "GUESS.BAS", "UPPER = 1"},
      {"only.bas", "ONLY.LST", "ONLY.BAS", "ONLY = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    removeDocuments();
    std::string messages;
    EXPECT_EQ(batchInProcess({"O=YNNNF", c.argument}, &messages), 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(namesOf(documents()), std::vector<std::string>{c.listing});
    EXPECT_EQ(readFile(c.listing), standardListing(c.header, {c.firstLine}));
  }
  // Neither of two names that differ from it only in letter case is taken.
  removeDocuments();
  const Outcome outcome = runQuernaxBinary({"--batch", "Guess.bas"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "quernax: Guess.bas: no file of that exact name in this directory, and 2 differ from "
            "it only in letter case: GUESS.BAS guess.bas\n");
  EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
}

// A message names the program as given (with its directory) and the line it is about.
TEST_F(BatchTest, MessagesNameTheProgramAndTheLine) {
  ASSERT_EQ(mkdir("src", 0755), 0);
  writeFile("src/N.BAS", source({"X = 1", "Y = 2", "30 PRINT X"}));
  writeFile("L.BAS", source({"X = 1", std::string(249, 'A')}));
  writeFile("C.BAS", source({"' comment", "PRINT \"ok\"", "X = \x01"}));
  writeFile("E.BAS", source({"X = 1"}));
  writeFile("T.BAS", source({"\tX = 1", "X = 1\tY = 2"}));
  writeFile("B.BAS", source({"\xEF\xBB\xBFX = 1"}));
  struct Case {
    const char* argument;
    const char* answers;
    std::string err;
  };
  // A refusal that the extended reading would not make is followed by a line saying so.
  const Case cases[] = {
      {"src/N.BAS", "O=YNYNF",
       "quernax: src/N.BAS:3: This program contains line numbers- not accepted.\n"
       "quernax: src/N.BAS: --extended reads line numbers, as numeric labels\n"},
      // The line being read, longer than 248 characters, is line 2.
      {"L.BAS", "O=YNYNF",
       "quernax: L.BAS:2: This is not an ASCII file. CH= 255\n"
       "quernax: L.BAS: the line is longer than 248 characters: --extended reads lines of any "
       "length\n"},
      // A control character is refused by either reading.
      {"C.BAS", "O=NNYNF", "quernax: C.BAS:3: This is not an ASCII file. CH= 1\n"},
      // The TAB that indents line 1 is taken; the one inside line 2 is not.
      {"T.BAS", "O=NNYNF",
       "quernax: T.BAS:2: This is not an ASCII file. CH= 9\n"
       "quernax: T.BAS: --extended reads TABs anywhere in a line\n"},
      {"B.BAS", "O=NNYNF",
       "quernax: B.BAS:1: This is not an ASCII file. CH= 239\n"
       "quernax: B.BAS: the file begins with a UTF-8 byte-order mark, which --extended skips\n"},
      // A message about no line names the program alone, its text without leading blanks.
      {"E.BAS", "O=NNNNF", "quernax: E.BAS: No options entered.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const Outcome outcome = runQuernaxBinary({"--batch", c.answers, c.argument});
    EXPECT_EQ(outcome.err, c.err);
  }
}

// Options that batch mode cannot honour are usage errors: one line naming the option, status 2,
// nothing written (the interactive program takes them its own way, as it always did).
TEST_F(BatchTest, OptionsThatCannotBeHonouredAreRefused) {
  writeFile("A.BAS", source({"X = 1"}));
  writeFile("WORDS", "PRINT\r\n");
  ASSERT_EQ(mkdir("WORDDIR", 0755), 0);
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  const std::string margin = ": the margin is a whole number from 0 to 10\n";
  const std::vector<Case> cases = {
      {{"L=abc"}, "quernax: L=abc" + margin},
      {{"L=99"}, "quernax: L=99" + margin},
      {{"L=11"}, "quernax: L=11" + margin},
      {{"L=-3"}, "quernax: L=-3" + margin},
      {{"L="}, "quernax: L=" + margin},
      {{"O=YNYNF,L=1 2"},
       "quernax: 2: not an option (the options are /M, /D, /E, /T, O=, R= and L=)\n"},
      {{"R=NOPE"}, "quernax: R=NOPE: no such word-list file\n"},
      {{"R=WORDDIR"}, "quernax: R=WORDDIR: no such word-list file\n"},
      {{"R="}, "quernax: R=: the name of a word-list file is missing\n"},
      {{"/X"}, "quernax: /X: unknown switch letter X (the switches are /M, /D, /E and /T)\n"},
      {{"/MD", "/dq"},
       "quernax: /dq: unknown switch letter Q (the switches are /M, /D, /E and /T)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    std::vector<std::string> args = {"--batch"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("A.BAS");
    const Outcome outcome = runQuernaxBinary(args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
  }
  if (geteuid() != 0) {
    ASSERT_EQ(chmod("WORDS", 0), 0);
    const Outcome outcome = runQuernaxBinary({"--batch", "R=WORDS", "A.BAS"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "quernax: R=WORDS: the word-list file cannot be read (Permission denied)\n");
    chmod("WORDS", 0644);
  }
  // What can be honoured is: margins 0 and 10, switch letters in any case and in several words,
  // commas and blanks between options, the word list by another letter case.
  FixedRun fixed;
  std::string messages;
  EXPECT_EQ(batchInProcess({"l=10", "/t", "/M", "O=YNNNF,L=0", "r=words", "A.BAS"}, &messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_TRUE(fileExists("A.LST"));
  const BatchOptionsRead read = readBatchOptions({"/t", "O=YNYNF, L=4", "/MD", "R=a b"});
  EXPECT_EQ(read.refusal, "");
  EXPECT_EQ(read.commandTail, "/TMD O=YNYNF L=4");
  EXPECT_EQ(read.wordList, "a b");
}

// A program that does not get all its documents leaves none: its partial listing and the
// documents of an earlier run, which would look as if they belonged with it, are removed;
// --keep-partial keeps them as they are.
TEST_F(BatchTest, AFailedProgramLeavesNoDocumentUnlessKeepPartial) {
  FixedRun fixed;
  writeFile("N.BAS", source({"X = 1", "20 PRINT X"}));
  struct Case {
    const char* name;
    bool keep;
    std::map<std::string, std::string> left;
  };
  const std::vector<Case> cases = {
      {"removed", false, {}},
      // The listing up to the line before, with its end line; the earlier cross-references.
      {"kept",
       true,
       {{"N.LST", standardListing("N.BAS", {"X = 1"})},
        {"N.RWD", "earlier run\r\n"},
        {"N.XRF", "earlier run\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    removeDocuments();
    writeFile("N.XRF", "earlier run\r\n");
    writeFile("N.RWD", "earlier run\r\n");
    BatchOptions options;
    options.keepPartial = c.keep;
    std::string messages;
    EXPECT_EQ(batchInProcess({"O=YNYYF", "N.BAS"}, &messages, options), 1);
    EXPECT_EQ(messages,
              "quernax: N.BAS:2: This program contains line numbers- not accepted.\n"
              "quernax: N.BAS: --extended reads line numbers, as numeric labels\n");
    EXPECT_EQ(documents(), c.left);
  }
  // A document that is the program itself under another name is never removed.
  removeDocuments();
  ASSERT_EQ(link("N.BAS", "N.LST"), 0);
  std::string messages;
  EXPECT_EQ(batchInProcess({"O=YNNNF", "N.BAS"}, &messages), 1);
  EXPECT_EQ(messages, "quernax: N.BAS: DOS Error #  86  Sharing conflict\n");
  EXPECT_EQ(readFile("N.LST"), source({"X = 1", "20 PRINT X"}));
}

// --- Signals in batch mode ----------------------------------------------------------------------

// A signal that comes while a program goes to the printer: the run stops after it, before the
// next program, with a message naming it and the status 128 + the signal. The printer command
// sends the signal once it has read the whole job, so it has come by the time the command has
// been waited for, after the program's documents.
// A run waiting its turn to update the tags file (another run holds it) still ends at once on
// a signal, writing the tags of the programs it made.
TEST_F(BatchTest, ASignalEndsTheWaitForTheTagsFile) {
  writeFile("A.BAS", source({"Here:"}));
  const platform::DirectoryLock other(".");
  ASSERT_TRUE(other.held());
  const pid_t pid = fork();
  if (pid == 0) {
    const int none = open("/dev/null", O_RDWR);
    dup2(none, 0);
    dup2(none, 1);
    dup2(none, 2);
    prepareChildEnvironment({});
    execl(QUERNAX_BINARY, QUERNAX_BINARY, "--batch", "--tags", "O=NNYNF", "A.BAS", nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fileExists("tags")) << "written while another run held it";
  kill(pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; waited < 500 && ended == 0; ++waited) {  // five seconds at most
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the run went on waiting after SIGTERM";
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << status;  // ended by the signal, once it has cleaned up
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(readFile("tags").ends_with("\nHere\tA.BAS\t1;\"\tkind:l\tline:1\n"));
}

TEST_F(BatchTest, ASignalStopsTheRunBeforeTheNextProgram) {
  FixedRun fixed;
  writeFile("A.BAS", source({"X = 1"}));
  writeFile("B.BAS", source({"Y = 2"}));
  const std::string printed = dir.path() + "/PRN.OUT";
  const char* old = std::getenv("QUERNAX_PRINTER");
  const std::string saved = old ? old : "";
  setenv("QUERNAX_PRINTER", ("|cat >> '" + printed + "'; kill -TERM $PPID").c_str(), 1);
  std::string messages;
  const int status = batchInProcess({"O=YNNNP", "A.BAS", "B.BAS"}, &messages);
  if (old)
    setenv("QUERNAX_PRINTER", saved.c_str(), 1);
  else
    unsetenv("QUERNAX_PRINTER");
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(messages,
            "quernax: A.BAS: Make sure your printer is on and READY\n"
            "quernax: A.BAS: ended by SIGTERM\n");
  // A.BAS's listing went to the printer whole; B.BAS was never begun.
  EXPECT_EQ(readFile(printed), standardListing("A.BAS", {"X = 1"}));
}

// SIGINT, SIGTERM and SIGHUP while a large program is being listed: the run ends with a message
// naming it, its documents removed (kept with --keep-partial, the listing then whole lines up to
// where it stopped, with nothing of a longer old listing it was written over), and the process
// ends by that signal (the shell's status 128 + N).
TEST_F(BatchTest, SignalsEndTheRunCleanly) {
  std::string text;
  for (long n = 1; n <= 2000000; ++n) text += "PRINT " + std::to_string(n) + "\r\n";
  writeFile("BIG.BAS", text);
  const Environment epoch = {{"SOURCE_DATE_EPOCH", "1767225600"}};
  ASSERT_EQ(runQuernaxBinary({"--batch", "O=YNNNF", "BIG.BAS"}, epoch).status, 0);
  const std::string whole = readFile("BIG.LST");
  std::remove("BIG.LST");
  struct Case {
    int signal;
    bool keep;
    bool overOld = false;  // an old listing longer than the whole new one stands there
  };
  for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false},
                       Case{SIGTERM, true}, Case{SIGTERM, true, true}}) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.keep ? ", kept" : "") +
                 (c.overOld ? ", over an old listing" : ""));
    if (c.overOld) writeFile("BIG.LST", std::string(whole.size() + 100000, 'z'));
    ScratchFile err;
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(err.fd(), 2);
      prepareChildEnvironment(epoch);
      if (c.keep)
        execl(QUERNAX_BINARY, QUERNAX_BINARY, "--batch", "--keep-partial", "O=YNYNF", "BIG.BAS",
              static_cast<char*>(nullptr));
      else
        execl(QUERNAX_BINARY, QUERNAX_BINARY, "--batch", "O=YNYNF", "BIG.BAS",
              static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The signal comes once the first block of the listing is written (over an old listing:
    // once the file begins with it).
    int status = 0;
    bool ended = false;
    while (!ended) {
      struct stat st;
      if (!c.overOld && stat("BIG.LST", &st) == 0 && st.st_size >= 60000) break;
      if (c.overOld) {
        std::string head(60000, '\0');
        std::ifstream in("BIG.LST", std::ios::binary);
        if (in.read(head.data(), 60000) && head.compare(0, 60000, whole, 0, 60000) == 0) break;
      }
      ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    ASSERT_FALSE(ended) << "the run ended before the signal";
    ASSERT_EQ(kill(pid, c.signal), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::string name = c.signal == SIGINT    ? "SIGINT"
                             : c.signal == SIGTERM ? "SIGTERM"
                                                   : "SIGHUP";
    EXPECT_EQ(err.text(), "quernax: BIG.BAS: ended by " + name +
                              (c.keep ? "; its documents are kept as far as they were written\n"
                                      : "; its documents are removed\n"));
    if (!c.keep) {
      EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
      continue;
    }
    const std::string listing = readFile("BIG.LST");
    EXPECT_FALSE(fileExists("BIG.XRF"));
    ASSERT_GT(listing.size(), 60000u);
    ASSERT_LT(listing.size(), whole.size()) << "the pass had ended before the signal came";
    EXPECT_EQ(listing, whole.substr(0, listing.size()));
    EXPECT_TRUE(listing.ends_with("\r\n"));
    removeDocuments();
  }
}

// --- Reproducible documents ----------------------------------------------------------------------

// SOURCE_DATE_EPOCH set: the page headers carry that moment in UTC (whatever the time zone), so
// two runs on the same input give the same bytes. A value that is no number of seconds is a
// usage error in both modes; set empty it is as if unset.
TEST_F(BatchTest, SourceDateEpochMakesTheDocumentsTheSameEveryRun) {
  writeFile("A.BAS", source({"X = 1"}));
  struct Case {
    const char* epoch;
    const char* stamp;
  };
  const Case cases[] = {
      {"0", "01-01-1970 @ 00:00"},
      {"1767225600", "01-01-2026 @ 00:00"},
      {"1772874299", "03-07-2026 @ 09:04"},  // 2026-03-07 09:04:59 UTC: the minute, not rounded
      {"253402300799", "12-31-9999 @ 23:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch);
    std::map<std::string, std::string> runs[2];
    for (auto& documentsOfRun : runs) {
      removeDocuments();
      const Outcome outcome = runQuernaxBinary(
          {"--batch", "O=YNYYF", "A.BAS"}, {{"SOURCE_DATE_EPOCH", c.epoch}, {"TZ", "Asia/Tokyo"}});
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      documentsOfRun = documents();
    }
    EXPECT_EQ(namesOf(runs[0]), (std::vector<std::string>{"A.LST", "A.RWD", "A.XRF"}));
    EXPECT_EQ(runs[0], runs[1]);
    const std::string header = std::string(c.stamp) + std::string(16, ' ') + "A.BAS  [ QUERNAX ]";
    for (const auto& [name, text] : runs[0])
      EXPECT_EQ(text.substr(2, header.size()), header) << name;
  }
  removeDocuments();
  for (const char* bad : {"abc", "-1", "1e9", "12 ", "253402300800", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--batch", "A.BAS"}, std::vector<std::string>{}}) {
      const Outcome outcome = runQuernaxBinary(args, {{"SOURCE_DATE_EPOCH", bad}});
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, std::string("quernax: SOURCE_DATE_EPOCH='") + bad +
                                 "' is not a number of seconds since 1970-01-01 00:00 UTC (for "
                                 "example SOURCE_DATE_EPOCH=1767225600)\n");
      EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
    }
  }
  const Outcome unset = runQuernaxBinary({"--batch", "A.BAS"}, {{"SOURCE_DATE_EPOCH", ""}});
  EXPECT_EQ(unset.status, 0);
}

// --- Programs made at once ---------------------------------------------------------------------

TEST_F(BatchTest, WorkerCountFollowsTheProgramsAndWhatTheyShare) {
  std::filesystem::create_directories("x");
  std::filesystem::create_directories("y");
  const int cpus = platform::usableCpuCount();
  constexpr std::uint64_t MiB = 1024 * 1024;
  struct Case {
    const char* name;
    std::vector<std::string> programs;
    std::vector<std::uint64_t> sizes;
    int jobs;
    std::string answers = "YNYYF";
    bool tags = false;
    std::string outputDirectory = "";
    int expected = 1;
  };
  const std::vector<Case> cases = {
      {"one program", {"A.BAS"}, {9 * MiB}, 4},
      {"as many as asked",
       {"A.BAS", "B.BAS", "C.BAS", "D.BAS"},
       {1, 1, 1, 1},
       3,
       "YNYYF",
       false,
       "",
       3},
      {"no more than the programs", {"A.BAS", "B.BAS"}, {1, 1}, 8, "YNYYF", false, "", 2},
      {"the printer", {"A.BAS", "B.BAS"}, {1, 1}, 2, "YNYYP"},
      {"the tags file, written once at the end",
       {"A.BAS", "B.BAS"},
       {1, 1},
       2,
       "YNYYF",
       true,
       "",
       2},
      {"the same program twice", {"A.BAS", "./A.BAS"}, {1, 1}, 2},
      {"names that differ in letter case", {"x/A.BAS", "x/a.bas"}, {1, 1}, 2},
      {"one output directory", {"x/A.BAS", "y/A.BAS"}, {1, 1}, 2, "YNYYF", false, "x"},
      {"two directories", {"x/A.BAS", "y/A.BAS"}, {1, 1}, 2, "YNYYF", false, "", 2},
      {"small programs", {"A.BAS", "B.BAS", "C.BAS"}, {MiB, MiB / 4, 1}, 0},
      {"a worker more per 1.5 MiB",
       {"A.BAS", "B.BAS", "C.BAS"},
       {3 * MiB, MiB, 1},
       0,
       "YNYYF",
       false,
       "",
       std::min(cpus, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state::settings = Settings{};
    state::settings.PresetAnswerText = c.answers;
    state::settings.WriteTags = c.tags;
    BatchOptions options;
    options.jobs = c.jobs;
    options.outputDirectory = c.outputDirectory;
    EXPECT_EQ(batchWorkerCount(c.programs, c.sizes, options), c.expected);
  }
  state::settings = Settings{};
}

// Programs, rejected ones among them, made by three workers: the documents, INDEX.HTML, the
// messages (in the order of the programs) and the status are those of one after another.
TEST_F(BatchTest, WorkersGiveWhatOneAfterAnotherGives) {
  const std::vector<std::string> programs = {"A.BAS", "N.BAS", "B.BAS", "T.BAS",
                                             "C.BAS", "D.BAS", "E.BAS"};
  const Environment epoch = {{"SOURCE_DATE_EPOCH", "1767225600"}};
  std::map<std::string, std::map<std::string, std::string>> files;
  for (const std::string jobs : {"1", "3"}) {
    SCOPED_TRACE("--jobs " + jobs);
    std::filesystem::create_directories(jobs);
    ASSERT_EQ(chdir(jobs.c_str()), 0);
    for (const std::string& name : programs) {
      const std::string n(1, name[0]);
      std::vector<std::string> lines = {n + "x = 1",     "GOSUB Sub" + n,    "END",
                                        "Sub" + n + ":", "PRINT " + n + "x", "RETURN"};
      if (name == "N.BAS") lines[2] = "10 END";
      if (name == "T.BAS") lines[4] = "PRINT\tTx";
      writeFile(name, source(lines));
    }
    std::vector<std::string> args = {"--batch", "--jobs", jobs, "--html", "--json", "O=YNYYF"};
    args.insert(args.end(), programs.begin(), programs.end());
    const Outcome outcome = runQuernaxBinary(args, epoch);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "quernax: N.BAS:3: This program contains line numbers- not accepted.\n"
              "quernax: N.BAS: --extended reads line numbers, as numeric labels\n"
              "quernax: T.BAS:5: This is not an ASCII file. CH= 9\n"
              "quernax: T.BAS: --extended reads TABs anywhere in a line\n");
    for (const auto& entry : std::filesystem::directory_iterator("."))
      files[jobs][entry.path().filename().string()] = readFile(entry.path().string());
    ASSERT_EQ(chdir(".."), 0);
  }
  EXPECT_EQ(namesOf(files["3"]), namesOf(files["1"]));
  for (const auto& [name, text] : files["1"]) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files["3"][name], text);
  }
  // The five programs made have their five documents, and the index stands beside them.
  EXPECT_EQ(files["1"].size(), 7u + 5 * 5 + 1);
  EXPECT_TRUE(files["1"].count("INDEX.HTML"));
  EXPECT_FALSE(files["1"].count("N.LST") || files["1"].count("T.XRF"));
}

// The lines of a program that takes a while to list.
std::string longProgram(long lines) {
  std::string text;
  for (long n = 1; n <= lines; ++n) text += "PRINT " + std::to_string(n) + "\r\n";
  return text;
}

// Waits until `name` holds at least `bytes`; false if the process `pid` ended first.
bool waitForFile(const char* name, off_t bytes, pid_t pid) {
  while (true) {
    struct stat st;
    if (stat(name, &st) == 0 && st.st_size >= bytes) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    usleep(1000);
  }
}

pid_t startQuernax(const std::vector<std::string>& args, int errorFd) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(errorFd, 2);
    prepareChildEnvironment({});
    std::vector<char*> argv = {const_cast<char*>(QUERNAX_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(QUERNAX_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

// A signal to the run reaches the programs being made (by the run and by its worker): each ends
// with its message and without its documents, in the order of the programs, and the run ends
// by the signal.
TEST_F(BatchTest, ASignalEndsEveryProgramBeingMade) {
  writeFile("ONE.BAS", longProgram(1500000));
  writeFile("TWO.BAS", longProgram(1500000));
  ScratchFile err;
  const pid_t pid =
      startQuernax({"--batch", "--jobs", "2", "O=YNNNF", "ONE.BAS", "TWO.BAS"}, err.fd());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitForFile("ONE.LST", 60000, pid) && waitForFile("TWO.LST", 60000, pid))
      << "a program was made before the signal";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(err.text(),
            "quernax: ONE.BAS: ended by SIGTERM; its documents are removed\n"
            "quernax: TWO.BAS: ended by SIGTERM; its documents are removed\n");
  EXPECT_EQ(namesOf(documents()), std::vector<std::string>{});
}

// The worker of the run that holds `document` open.
pid_t workerWriting(pid_t run, const std::string& document) {
  const std::string list =
      readFile("/proc/" + std::to_string(run) + "/task/" + std::to_string(run) + "/children");
  std::istringstream children(list);
  for (pid_t child; children >> child;) {
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
      std::error_code linkError;
      const auto target = std::filesystem::read_symlink(fd.path(), linkError);
      if (!linkError && target.filename() == document) return child;
    }
  }
  return -1;
}

// A worker killed in the middle of a program loses that program alone: it is reported and its
// documents removed, the others are made, and the status is 1. The run makes programs too: the
// one killed is whichever of the two large ones a worker is making.
TEST_F(BatchTest, AWorkerThatDiesLosesOnlyItsProgram) {
  const std::string self = std::to_string(getpid());
  if (access(("/proc/" + self + "/task/" + self + "/children").c_str(), R_OK) != 0)
    GTEST_SKIP() << "no list of child processes in /proc to find the worker in";
  writeFile("ONE.BAS", longProgram(1500000));
  writeFile("TWO.BAS", longProgram(1500000));
  writeFile("S.BAS", source({"X = 1"}));
  ScratchFile err;
  const pid_t pid =
      startQuernax({"--batch", "--jobs", "2", "O=YNNNF", "ONE.BAS", "TWO.BAS", "S.BAS"}, err.fd());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitForFile("ONE.LST", 60000, pid) && waitForFile("TWO.LST", 60000, pid))
      << "a program was made before the kill";
  pid_t worker = -1;
  std::string lost;
  for (int tries = 0; worker < 0 && tries < 1000; ++tries) {
    for (const std::string name : {"ONE", "TWO"}) {
      worker = workerWriting(pid, name + ".LST");
      if (worker > 0) {
        lost = name;
        break;
      }
    }
    if (worker < 0) usleep(1000);
  }
  ASSERT_GT(worker, 0);
  ASSERT_EQ(kill(worker, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err.text(),
            "quernax: " + lost + ".BAS: ended by signal 9; its documents are removed\n");
  const std::string kept = lost == "ONE" ? "TWO" : "ONE";
  EXPECT_EQ(namesOf(documents()), (std::vector<std::string>{kept + ".LST", "S.LST"}));
  EXPECT_EQ(readFile("S.LST").substr(0, 2), "\r\n");
  EXPECT_TRUE(readFile(kept + ".LST").ends_with("\f\r\n"));
}

// --- Installed tree and manual page ------------------------------------------------------------

TEST_F(BatchTest, InstallPutsTheProgramAndTheManualPageUnderThePrefix) {
  const std::string buildDir = std::filesystem::path(QUERNAX_BINARY).parent_path().string();
  const std::string prefix = dir.path() + "/prefix";
  const Outcome install = runCommand("cmake", {"--install", buildDir, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  const std::string program = prefix + "/bin/quernax";
  EXPECT_EQ(access(program.c_str(), X_OK), 0);
  const Outcome version = runCommand(program, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quernax 2.0\n");

  const std::string page = prefix + "/share/man/man1/quernax.1";
  ASSERT_TRUE(fileExists(page));
  const std::string text = readFile(page);
  EXPECT_EQ(text, readFile(std::string(QUERNAX_SOURCE_DIR) + "/share/man/man1/quernax.1"));
  EXPECT_EQ(text.rfind(".TH QUERNAX 1 ", 0), 0u);
  for (const char* needed :
       {".SH NAME",    ".SH SYNOPSIS",    ".SH DESCRIPTION", ".SH INTERACTIVE MODE",
        ".SH KEYS",    ".SH OPTIONS",     ".SH BATCH MODE",  ".SH ENVIRONMENT",
        ".SH FILES",   ".SH EXIT STATUS", "QUERNAX_MEMORY",  "QUERNAX_PRINTER",
        "\\-\\-batch", "\\-\\-help",      "\\-\\-version",   ".B /M",
        ".B /D",       ".B /E",           ".B /T",           ".BI O=",
        ".BI R=",      ".BI L="}) {
    SCOPED_TRACE(needed);
    EXPECT_NE(text.find(needed), std::string::npos);
  }
}

TEST_F(BatchTest, ManualPageFormatsWithoutWarnings) {
  if (runCommand("groff", {"--version"}).status != 0) GTEST_SKIP() << "groff is not installed";
  const std::string page = std::string(QUERNAX_SOURCE_DIR) + "/share/man/man1/quernax.1";
  const Outcome check = runCommand("groff", {"-man", "-Tutf8", "-ww", "-z", page});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "");
  if (runCommand("man", {"--version"}).status == 0) {
    const Outcome man = runCommand("man", {"-l", "-P", "cat", page}, {{"MANWIDTH", "80"}});
    EXPECT_EQ(man.status, 0) << man.err;  // its warnings on the page are groff's, above
    EXPECT_NE(man.out.find("BATCH MODE"), std::string::npos);
  }
  // Formatted, the page carries its sections.
  const Outcome shown = runCommand("groff", {"-man", "-Tascii", "-P-cbou", page});
  EXPECT_EQ(shown.status, 0);
  for (const char* needed : {"NAME", "quernax - list and cross-reference BASIC programs",
                             "EXIT STATUS", "BATCH MODE", "QUERNAX_MEMORY"}) {
    SCOPED_TRACE(needed);
    EXPECT_NE(shown.out.find(needed), std::string::npos);
  }
}

}  // namespace
}  // namespace run
