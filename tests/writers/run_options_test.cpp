// --html, --json and --tags in real runs: the lines a run hands the writers are the program's
// lines and listing pages as they are read back apart from the run (from the files), what a
// batch run writes is what the writers make of the program, and the pages go where the other
// documents go.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/scripted_terminal.h"
#include "run/batch.h"
#include "run/startup.h"
#include "tests/support/test_support.h"
#include "tests/writers/page_reading.h"
#include "tests/writers/run_documents.h"
#include "writers/program_writers.h"

namespace writers_test {
namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::writeFile;

std::string sample(const std::string& name) {
  return readFile(std::string(QUERNAX_SOURCE_DIR) + "/examples/" + name);
}

std::string lines(const std::vector<std::string>& text) {
  std::string all;
  for (const std::string& l : text) all += l + "\r\n";
  return all;
}

int batch(const std::vector<std::string>& args, const run::BatchOptions& options,
          std::string& messages) {
  ::testing::internal::CaptureStderr();
  platform::setFixedLocalTime(&FixedTime);
  const int status = run::runBatch(args, options);
  platform::setFixedLocalTime(nullptr);
  messages = ::testing::internal::GetCapturedStderr();
  return status;
}

run::BatchOptions htmlAndJson() {
  run::BatchOptions options;
  options.program.html = options.program.json = true;
  return options;
}

// The page and the JSON the writers make of the program in the current directory, read back
// apart from the run, written into expected/.
void writeExpected(const std::string& name, const std::string& answers) {
  mkdir("expected", 0755);
  const auto run = runExistingProgram(name, answers);
  ASSERT_TRUE(run) << name;
  run->documents.outputDirectory = "expected";
  const auto failures =
      writers::writeProgramDocuments(run->documents, writers::WriterChoice{true, true}, nullptr);
  ASSERT_TRUE(failures.empty());
}

// The targets of a page's links.
std::vector<std::string> linkTargets(const Element& page) {
  std::vector<std::string> targets;
  for (const Element* a : page.find("a")) targets.push_back(a->attribute("href"));
  return targets;
}

bool holds(const std::vector<std::string>& all, const std::string& one) {
  for (const std::string& s : all)
    if (s == one) return true;
  return false;
}

class RunOptionsTest : public WritersTest {};

struct ProgramCase {
  const char* title;
  const char* name;
  std::string text;
  const char* answers;
  const char* page;  // the names the run gives its documents
  const char* json;
};

std::vector<ProgramCase> programCases() {
  return {
      {"the sample, both reports", "GUESS.BAS", sample("GUESS.BAS"), "YNYYF", "GUESS.HTML",
       "GUESS.JSON"},
      {"letter case of the extension", "shapes.bas", sample("shapes.bas"), "YNYNF", "shapes.html",
       "shapes.json"},
      {"a selective listing over two pages", "SEL.BAS",
       lines({"X = 1", "'>", "Start:", "  GOTO Start", "''", "Y = X", "'<", "Z = 2", "'>",
              "PRINT Z", "'<"}),
       "NYYNF", "SEL.HTML", "SEL.JSON"},
      {"the reserved-word report alone, no listing", "RES.BAS",
       lines({"PRINT 1", "REM note", "' note", "\tIF X THEN PRINT X"}), "NNNYF", "RES.HTML",
       "RES.JSON"},
      {"comments, REM lines, TABs and an empty line", "MIX.BAS",
       lines({"' head", "", "\tA = 1: REM set", "rem lower", "SUB Show (N)", "\tPRINT N", "END SUB",
              "CALL Show(A)"}),
       "YNYYF", "MIX.HTML", "MIX.JSON"},
  };
}

TEST_F(RunOptionsTest, KeptLinesAreTheProgramsLinesWithTheirListingPages) {
  for (const ProgramCase& c : programCases()) {
    SCOPED_TRACE(c.title);
    writeFile(c.name, c.text);
    const auto run = runExistingProgram(c.name, c.answers);
    ASSERT_TRUE(run);
    const writers::ProgramDocuments& d = run->documents;
    const std::vector<ListedLine> expected = programLines(c.name);
    const std::vector<std::uint32_t> pages = listingPages(run->lst, expected.size());
    const bool selective = c.answers[0] != 'Y' && c.answers[1] == 'Y';
    ASSERT_EQ(d.lines.size(), expected.size());
    for (std::size_t n = 1; n <= expected.size(); ++n) {
      SCOPED_TRACE("line " + std::to_string(n));
      EXPECT_EQ(d.lineText(n), expected[n - 1].text);
      EXPECT_EQ(d.lines[n - 1].kind, expected[n - 1].kind);
      EXPECT_EQ(d.lines[n - 1].page, pages[n - 1]);
      EXPECT_EQ(d.lines[n - 1].selected, selective && pages[n - 1] != 0);
    }
  }
}

TEST_F(RunOptionsTest, BatchDocumentsAreWhatTheWritersMakeOfTheProgram) {
  for (const ProgramCase& c : programCases()) {
    SCOPED_TRACE(c.title);
    writeFile(c.name, c.text);
    writeExpected(c.name, c.answers);
    std::string messages;
    EXPECT_EQ(batch({std::string("O=") + c.answers, c.name}, htmlAndJson(), messages), 0);
    EXPECT_EQ(messages, "");
    ASSERT_TRUE(fileExists(c.page));
    EXPECT_EQ(readFile(c.page), readFile(std::string("expected/") + c.page));
    EXPECT_EQ(readFile(c.json), readFile(std::string("expected/") + c.json));
    EXPECT_FALSE(fileExists("INDEX.HTML"));  // one program: no index
    EXPECT_FALSE(fileExists("tags"));        // not asked for
  }
}

TEST_F(RunOptionsTest, InteractiveRunWritesThePageForEveryProgram) {
  writeFile("GUESS.BAS", sample("GUESS.BAS"));
  writeExpected("GUESS.BAS", "YNYNF");
  // Down and Enter pick GUESS.BAS (after "...End Pgm...."); Enter ends the end-of-program wait;
  // Esc at the next pick ends the run.
  platform::ScriptedTerminal terminal(
      {platform::Key::Down, platform::Key::Enter, platform::Key::Enter, platform::Key::Esc});
  platform::setFixedLocalTime(&FixedTime);
  run::runQuernax("O=YNYNF", terminal, state::ProgramOptions{.html = true, .tags = true});
  platform::setFixedLocalTime(nullptr);
  run::resetAllState();
  EXPECT_EQ(readFile("GUESS.HTML"), readFile("expected/GUESS.HTML"));
  EXPECT_FALSE(fileExists("GUESS.JSON"));
  EXPECT_NE(readFile("tags").find("NewGame\tGUESS.BAS\t11;\""), std::string::npos);
}

// A program named by its absolute path is linked by a relative one all the same.
TEST_F(RunOptionsTest, SeveralProgramsGetAnIndexAndOneTagsFile) {
  writeFile("GUESS.BAS", sample("GUESS.BAS"));
  writeFile("shapes.bas", sample("shapes.bas"));
  ASSERT_EQ(mkdir("sub", 0755), 0);
  writeFile("sub/T.BAS", lines({"Top:", "GOTO Top"}));
  const std::string absolute = std::filesystem::current_path().string() + "/sub/T.BAS";
  run::BatchOptions options = htmlAndJson();
  options.program.tags = true;
  std::string messages;
  EXPECT_EQ(batch({"O=YNYYF", "GUESS.BAS", "shapes.bas", absolute}, options, messages), 0);
  EXPECT_EQ(messages, "");
  const auto index = readPage("INDEX.HTML");
  const std::vector<std::string> targets = linkTargets(*index);
  EXPECT_TRUE(holds(targets, "GUESS.HTML"));
  EXPECT_TRUE(holds(targets, "shapes.html"));
  EXPECT_TRUE(holds(targets, "sub/T.HTML"));
  EXPECT_TRUE(holds(targets, "GUESS.HTML#L11")) << "the label NewGame: of line 11";
  const std::string tags = readFile("tags");
  EXPECT_NE(tags.find("\tGUESS.BAS\t"), std::string::npos);
  EXPECT_NE(tags.find("\tshapes.bas\t"), std::string::npos);
}

// A batch run updates the tags file once with the lines of all its programs: the old lines of
// those programs go, every other line stays, and the file is the same whether the programs
// were made one after another or two at a time. A tags file that cannot be written is
// reported once, naming it, with status 1; the programs keep their documents.
TEST_F(RunOptionsTest, BatchUpdatesTheTagsFileOnceWithEveryProgram) {
  writeFile("A.BAS", lines({"Top:", "GOTO Top"}));
  writeFile("B.BAS", lines({"SUB Walk", "END SUB", "CALL Walk"}));
  const std::string header =
      "!_TAG_FILE_ENCODING\tutf-8\t//\n"
      "!_TAG_FILE_FORMAT\t2\t/kind and line fields after ;\"/\n"
      "!_TAG_FILE_SORTED\t1\t/sorted by byte value/\n"
      "!_TAG_PROGRAM_NAME\tQUERNAX\t//\n";
  const std::string keep = "Keep\tC.BAS\t3;\"\tkind:l\tline:3\n";
  for (const int jobs : {1, 2}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    writeFile("tags", header + keep + "Old\tA.BAS\t9;\"\tkind:l\tline:9\n");
    run::BatchOptions options;
    options.program.tags = true;
    options.jobs = jobs;
    std::string messages;
    EXPECT_EQ(batch({"O=YNYYF", "A.BAS", "B.BAS"}, options, messages), 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(readFile("tags"), header + keep + "Top\tA.BAS\t1;\"\tkind:l\tline:1\n" +
                                    "Walk\tB.BAS\t1;\"\tkind:s\tline:1\n");

    chmod("tags", 0444);
    const std::string before = readFile("tags");
    EXPECT_EQ(batch({"O=YNYYF", "A.BAS", "B.BAS"}, options, messages), 1);
    EXPECT_EQ(messages.rfind("quernax: tags: DOS Error #", 0), 0u) << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    EXPECT_EQ(readFile("tags"), before);
    EXPECT_TRUE(fileExists("A.XRF") && fileExists("B.RWD"));
    chmod("tags", 0644);
  }
}

// Without the page the pass keeps the names of the lines that may declare only: the JSON
// document and the tags are the same bytes as when the page is made with them, declarations
// after a colon and on an indented line included, none taken from a literal.
TEST_F(RunOptionsTest, JsonAndTagsWithoutThePageAreTheSame) {
  writeFile("D.BAS", lines({"DIM SHARED Grid(10) AS INTEGER, Count", "Start: CONST Limit = 5",
                            "  X = 1: DIM SHARED Total", "PRINT \"a: DIM SHARED Fake\"",
                            "DIM Local", "CALL Fill", "GOTO Start", "SUB Fill",
                            "Count = Limit + Total + X + Local", "END SUB"}));
  run::BatchOptions all = htmlAndJson();
  all.program.tags = true;
  std::string messages;
  ASSERT_EQ(batch({"O=YNYYF", "D.BAS"}, all, messages), 0);
  EXPECT_EQ(messages, "");
  const std::string json = readFile("D.JSON"), tags = readFile("tags");
  for (const std::string tag :
       {"Count\tD.BAS\t1;\"\tkind:v\tline:1\n", "Grid\tD.BAS\t1;\"\tkind:v\tline:1\n",
        "Start\tD.BAS\t2;\"\tkind:l\tline:2\n", "Limit\tD.BAS\t2;\"\tkind:c\tline:2\n",
        "Total\tD.BAS\t3;\"\tkind:v\tline:3\n", "Fill\tD.BAS\t8;\"\tkind:s\tline:8\n"})
    EXPECT_NE(tags.find(tag), std::string::npos) << tag;
  EXPECT_EQ(tags.find("Fake"), std::string::npos);
  EXPECT_EQ(tags.find("Local"), std::string::npos);

  std::remove("D.JSON");
  std::remove("tags");
  run::BatchOptions jsonOnly;
  jsonOnly.program.json = true;
  ASSERT_EQ(batch({"O=YNYYF", "D.BAS"}, jsonOnly, messages), 0);
  EXPECT_EQ(readFile("D.JSON"), json);
  run::BatchOptions tagsOnly;
  tagsOnly.program.tags = true;
  ASSERT_EQ(batch({"O=YNYYF", "D.BAS"}, tagsOnly, messages), 0);
  EXPECT_EQ(readFile("tags"), tags);
}

TEST_F(RunOptionsTest, PagesGoWhereTheOtherDocumentsGo) {
  mkdir("src", 0755);
  mkdir("lib", 0755);
  mkdir("out", 0755);
  writeFile("src/A.BAS", lines({"Top:", "GOTO Top"}));
  writeFile("lib/B.BAS", lines({"SUB Run", "END SUB", "CALL Run"}));
  run::BatchOptions options = htmlAndJson();
  options.program.tags = true;
  std::string messages;
  // Next to each program; the index in the current directory links them by their paths.
  EXPECT_EQ(batch({"O=NNYNF", "src/A.BAS", "lib/B.BAS"}, options, messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_TRUE(fileExists("src/A.HTML"));
  EXPECT_TRUE(fileExists("lib/B.JSON"));
  const std::vector<std::string> targets = linkTargets(*readPage("INDEX.HTML"));
  EXPECT_TRUE(holds(targets, "src/A.HTML"));
  EXPECT_TRUE(holds(targets, "lib/B.HTML"));
  EXPECT_NE(readFile("src/tags").find("Top\tA.BAS\t1;\""), std::string::npos);
  // Into --output-dir: the tags file names the program by its path from there.
  options.outputDirectory = "out";
  EXPECT_EQ(batch({"O=NNYNF", "src/A.BAS"}, options, messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_TRUE(fileExists("out/A.HTML"));
  EXPECT_TRUE(fileExists("out/A.JSON"));
  EXPECT_NE(readFile("out/tags").find("Top\t../src/A.BAS\t1;\""), std::string::npos);
  EXPECT_FALSE(fileExists("out/INDEX.HTML"));  // one program
}

TEST_F(RunOptionsTest, NoCrossReferenceNoPage) {
  writeFile("X.BAS", lines({"Top:", "GOTO Top"}));
  run::BatchOptions options = htmlAndJson();
  options.program.tags = true;
  std::string messages;
  EXPECT_EQ(batch({"O=YNNNF", "X.BAS"}, options, messages), 0);
  EXPECT_EQ(messages, "");
  EXPECT_TRUE(fileExists("X.LST"));
  EXPECT_FALSE(fileExists("X.HTML"));
  EXPECT_FALSE(fileExists("X.JSON"));
  EXPECT_FALSE(fileExists("tags"));
}

// A page that cannot be written fails the program like any document: a message naming the
// file, status 1, and its documents removed (kept with --keep-partial).
TEST(RunOptionsFailureTest, APageThatCannotBeWrittenFailsTheProgram) {
  testing_support::TempDir dir;
  writeFile("X.BAS", lines({"Top:", "GOTO Top"}));
  mkdir("X.HTML", 0755);  // a directory where the page would go
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "removed");
    run::BatchOptions options = htmlAndJson();
    options.keepPartial = keep;
    std::string messages;
    EXPECT_EQ(batch({"O=YNYNF", "X.BAS"}, options, messages), 1);
    EXPECT_EQ(messages.rfind("quernax: X.BAS:", 0), 0u) << messages;
    EXPECT_NE(messages.find("DOS Error #"), std::string::npos) << messages;
    EXPECT_TRUE(messages.ends_with(": X.HTML\n")) << messages;
    EXPECT_EQ(fileExists("X.LST"), keep);
    EXPECT_EQ(fileExists("X.XRF"), keep);
    EXPECT_EQ(fileExists("X.JSON"), keep);
  }
  rmdir("X.HTML");
}

// A program whose name holds a TAB or a line end cannot stand in a tags file (the name would
// end the file field, or the line): it is left out of the file and fails like a document that
// cannot be written; the other program's lines are written. The message shows the name's
// control characters as "?", as it shows an escape sequence in a file name, which would
// otherwise reach the terminal.
TEST(RunOptionsFailureTest, AProgramNameTheTagsFileCannotHoldIsLeftOutOfIt) {
  testing_support::TempDir dir;
  writeFile("OK.BAS", lines({"SUB Walk", "END SUB"}));
  writeFile("T\tAB.BAS", lines({"SUB Tab", "END SUB"}));
  writeFile("N\nL.BAS", lines({"SUB Newline", "END SUB"}));
  run::BatchOptions options;
  options.program.tags = true;
  std::string messages;
  EXPECT_EQ(batch({"O=YNYNF", "OK.BAS", "T\tAB.BAS", "N\nL.BAS"}, options, messages), 1);
  EXPECT_EQ(messages,
            "quernax: T?AB.BAS: DOS Error #  64  Bad filename: tags\n"
            "quernax: N?L.BAS: DOS Error #  64  Bad filename: tags\n");
  const std::string tags = readFile("tags");
  EXPECT_TRUE(tags.ends_with("\nWalk\tOK.BAS\t1;\"\tkind:s\tline:1\n")) << tags;
  EXPECT_EQ(tags.find("Tab"), std::string::npos) << tags;
  EXPECT_EQ(tags.find("Newline"), std::string::npos) << tags;
  EXPECT_TRUE(fileExists("OK.XRF"));

  writeFile("E\x1b[1m.BAS", lines({"Top:", "GOTO Top"}));
  mkdir("E\x1b[1m.HTML", 0755);  // the page cannot be written
  options = htmlAndJson();
  EXPECT_EQ(batch({"O=YNYNF", "E\x1b[1m.BAS"}, options, messages), 1);
  EXPECT_EQ(messages.find('\x1b'), std::string::npos) << messages;
  EXPECT_EQ(messages.rfind("quernax: E?[1m.BAS: DOS Error #", 0), 0u) << messages;
  EXPECT_TRUE(messages.ends_with(": E?[1m.HTML\n")) << messages;
  rmdir("E\x1b[1m.HTML");
}

// A program that fails leaves no entry in INDEX.HTML (its page is not there to link) and no
// lines in the tags file, made one after another or by workers; with --keep-partial its tag
// lines stay, and still no link leads to a page that was never written.
TEST(RunOptionsFailureTest, AFailedProgramHasNoEntryInTheIndexNorLinesInTheTags) {
  testing_support::TempDir dir;
  writeFile("A.BAS", lines({"Top:", "GOTO Top"}));
  writeFile("B.BAS", lines({"Gone:", "GOTO Gone"}));
  writeFile("C.BAS", lines({"Here:", "GOTO Here"}));
  mkdir("B.HTML", 0755);  // B's page cannot be written
  struct Case {
    int jobs;
    bool keepPartial;
    bool gone;  // B's tag line in the file
  };
  for (const Case& c : {Case{1, false, false}, Case{3, false, false}, Case{1, true, true}}) {
    SCOPED_TRACE("--jobs " + std::to_string(c.jobs) + (c.keepPartial ? " --keep-partial" : ""));
    std::remove("tags");
    run::BatchOptions options = htmlAndJson();
    options.program.tags = true;
    options.jobs = c.jobs;
    options.keepPartial = c.keepPartial;
    std::string messages;
    EXPECT_EQ(batch({"O=YNYNF", "A.BAS", "B.BAS", "C.BAS"}, options, messages), 1);
    EXPECT_EQ(messages, "quernax: B.BAS: DOS Error #  75  Access denied: B.HTML\n");
    EXPECT_EQ(fileExists("B.XRF"), c.keepPartial);
    std::vector<std::string> faults;
    const auto index = parseHtml(readFile("INDEX.HTML"), faults);
    EXPECT_EQ(faults, std::vector<std::string>{});
    const std::vector<std::string> targets = linkTargets(*index);
    EXPECT_TRUE(holds(targets, "A.HTML"));
    EXPECT_TRUE(holds(targets, "C.HTML"));
    for (const std::string& target : targets) EXPECT_NE(target.rfind("B.HTML", 0), 0u) << target;
    const std::string tags = readFile("tags");
    EXPECT_NE(tags.find("\nTop\tA.BAS\t1;"), std::string::npos) << tags;
    EXPECT_NE(tags.find("\nHere\tC.BAS\t1;"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("\nGone\tB.BAS\t1;") != std::string::npos, c.gone) << tags;
  }
  rmdir("B.HTML");
}

}  // namespace
}  // namespace writers_test
