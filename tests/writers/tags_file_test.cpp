// The tags file read back: sorted by byte value, in the format Vim reads, one line per label,
// SUB, FUNCTION, DIM SHARED and CONST name, each pointing at a line where the cross-reference of
// the same run has that name (a definition for labels and procedures); an update replaces one
// program's lines and keeps the rest; Vim itself jumps with it when it is installed.
#include "writers/tags_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_files.h"

#include "tests/writers/page_reading.h"
#include "tests/writers/report_reading.h"

namespace writers_test {
namespace {

struct Tag {
  std::string name, file;
  int line = 0;
  std::string kind;
  int lineField = 0;
};

// The lines of the file, and each tag line taken apart; a line of another form fails.
std::vector<Tag> readTags(const std::string& text, std::vector<std::string>& lines) {
  std::vector<Tag> tags;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    if (line.rfind("!_TAG_", 0) == 0) continue;
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
      const std::size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    EXPECT_EQ(fields.size(), 5u) << line;
    if (fields.size() != 5) continue;
    Tag t;
    t.name = fields[0];
    t.file = fields[1];
    EXPECT_EQ(fields[2].substr(fields[2].size() - 2), ";\"") << line;
    t.line = std::stoi(fields[2]);
    EXPECT_EQ(fields[3].rfind("kind:", 0), 0u) << line;
    t.kind = fields[3].substr(5);
    EXPECT_EQ(fields[4].rfind("line:", 0), 0u) << line;
    t.lineField = std::stoi(fields[4].substr(5));
    tags.push_back(t);
  }
  return tags;
}

std::string sample(const std::string& name) {
  return testing_support::readFile(std::string(QUERNAX_SOURCE_DIR) + "/examples/" + name);
}

// The entry of `name` in a section of the report, or nullptr.
const ReportEntry* reportEntry(const Report& report, const std::string& title,
                               const std::string& name) {
  for (const ReportSection& s : report.sections)
    if (s.title == title)
      for (const ReportEntry& e : s.entries)
        if (e.name == name) return &e;
  return nullptr;
}

TEST_F(WritersTest, TagsPointAtTheDefinitionsOfTheCrossReference) {
  testing_support::writeFile("GUESS.BAS", sample("GUESS.BAS"));
  const auto run =
      runProgram("D.BAS",
                 {"DIM SHARED Grid(10) AS INTEGER, Count", "CONST Limit = 5, Low = 1", "DIM Local",
                  "Start:", "CALL Fill", "GOTO Start", "SUB Fill", "Count = Limit", "END SUB"},
                 "YNYNF");
  const auto guess = runExistingProgram("GUESS.BAS", "YNYNF");
  ASSERT_EQ(writers::updateTagsFile(run->documents), 0);
  ASSERT_EQ(writers::updateTagsFile(guess->documents), 0);
  std::vector<std::string> lines;
  const std::vector<Tag> tags = readTags(testing_support::readFile("tags"), lines);
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << "the file is not sorted";
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[2], "!_TAG_FILE_SORTED\t1\t/sorted by byte value/");

  // Each program's tags, worked out by hand from its text.
  std::vector<std::string> seen;
  for (const Tag& t : tags)
    seen.push_back(t.file + " " + t.name + " " + t.kind + " " + std::to_string(t.line));
  std::sort(seen.begin(), seen.end());
  const std::vector<std::string> expected = {"D.BAS Count v 1",
                                             "D.BAS Fill s 7",
                                             "D.BAS Grid v 1",
                                             "D.BAS Limit c 2",
                                             "D.BAS Low c 2",
                                             "D.BAS Start l 4",
                                             "GUESS.BAS Ask l 14",
                                             "GUESS.BAS Clamp% f 35",
                                             "GUESS.BAS Congratulate l 25",
                                             "GUESS.BAS NewGame l 11",
                                             "GUESS.BAS ShowBanner s 29"};
  EXPECT_EQ(seen, expected);

  // Against the reports of the same runs: a label's or procedure's line is its first line in
  // the label section (its definition); a DIM SHARED or CONST name's line is one of its lines.
  const Report reports[] = {readReport(run->xrf), readReport(guess->xrf)};
  for (const Tag& t : tags) {
    EXPECT_EQ(t.line, t.lineField) << t.name;
    const Report& report = reports[t.file == "D.BAS" ? 0 : 1];
    if (t.kind == "v" || t.kind == "c") {
      const ReportEntry* e = reportEntry(report, "Variables", t.name);
      ASSERT_NE(e, nullptr) << t.name;
      EXPECT_NE(std::find(e->lines.begin(), e->lines.end(), t.line), e->lines.end()) << t.name;
    } else {
      const ReportEntry* e = reportEntry(report, "Line Labels", t.name);
      ASSERT_NE(e, nullptr) << t.name;
      EXPECT_EQ(e->lines.front(), t.line) << t.name;
    }
  }
}

TEST_F(WritersTest, UpdateReplacesTheProgramsLinesAndKeepsTheRest) {
  testing_support::writeFile("tags",
                             "!_TAG_FILE_SORTED\t1\t//\n"
                             "Other\tOTHER.BAS\t3;\"\tkind:l\tline:3\n"
                             "Gone\tT.BAS\t9;\"\tkind:l\tline:9\n");
  const auto run = runProgram("T.BAS", {"Here:", "GOTO Here"}, "NNYNF");
  ASSERT_EQ(writers::updateTagsFile(run->documents), 0);
  std::vector<std::string> lines;
  readTags(testing_support::readFile("tags"), lines);
  const std::vector<std::string> expected = {
      "!_TAG_FILE_ENCODING\tutf-8\t//",
      "!_TAG_FILE_FORMAT\t2\t/kind and line fields after ;\"/",
      "!_TAG_FILE_SORTED\t1\t/sorted by byte value/",
      "!_TAG_PROGRAM_NAME\tQUERNAX\t//",
      "Here\tT.BAS\t1;\"\tkind:l\tline:1",
      "Other\tOTHER.BAS\t3;\"\tkind:l\tline:3",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(testing_support::fileExists("tags.new"));
}

// The new file is made beside the old one under a name of its own: whatever stands there, a
// file a killed run left or a link to another file, is replaced, never written through.
TEST_F(WritersTest, TheNewTagsFileIsNeverWrittenThroughALink) {
  testing_support::writeFile("victim.txt", "keep me\n");
  ASSERT_EQ(symlink("victim.txt", "tags.new"), 0);
  const auto run = runProgram("T.BAS", {"Here:"}, "NNYNF");
  ASSERT_EQ(writers::updateTagsFile(run->documents), 0);
  EXPECT_EQ(testing_support::readFile("victim.txt"), "keep me\n");
  struct stat st {};
  ASSERT_EQ(lstat("tags", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(testing_support::readFile("tags").ends_with("\nHere\tT.BAS\t1;\"\tkind:l\tline:1\n"));
  EXPECT_NE(lstat("tags.new", &st), 0);

  testing_support::writeFile("tags.new", "left by a killed run\n");
  ASSERT_EQ(writers::updateTagsFile(run->documents), 0);
  EXPECT_EQ(testing_support::readFile("tags").find("killed"), std::string::npos);
  EXPECT_FALSE(testing_support::fileExists("tags.new"));
}

// Two runs updating one tags file at once take turns: the one that waits reads the file the
// other put back, so neither program's lines are lost (runs of make -j lost them before).
TEST_F(WritersTest, UpdatesOfOneTagsFileTakeTurns) {
  const writers::ProgramTags tags{"tags", "T.BAS", {"Here\tT.BAS\t1;\"\tkind:l\tline:1"}};
  int error = -1;
  std::thread waiting;
  {
    const platform::DirectoryLock other(".");  // another run, in the middle of its update
    ASSERT_TRUE(other.held());
    waiting = std::thread([&] { error = writers::updateTagsFile("tags", {&tags}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(testing_support::fileExists("tags")) << "written while the other run held it";
    testing_support::writeFile("tags", "Other\tOTHER.BAS\t3;\"\tkind:l\tline:3\n");
  }
  waiting.join();
  EXPECT_EQ(error, 0);
  const std::string text = testing_support::readFile("tags");
  EXPECT_NE(text.find("\nHere\tT.BAS\t1;"), std::string::npos) << text;
  EXPECT_NE(text.find("\nOther\tOTHER.BAS\t3;"), std::string::npos) << text;

  // A lock held for longer than the patience of the one who waits (a run stopped in the
  // middle of its update) is not waited for without end.
  const platform::DirectoryLock stuck(".");
  ASSERT_TRUE(stuck.held());
  const platform::DirectoryLock impatient(".", 50);
  EXPECT_FALSE(impatient.held());
}

// A tags name that is no regular file is refused and left as it is (a FIFO here; a link to a
// device that gives bytes without end, such as /dev/zero, filled the memory before).
TEST_F(WritersTest, ATagsNameThatIsNoRegularFileIsRefused) {
  const auto run = runProgram("T.BAS", {"Here:"}, "NNYNF");
  ASSERT_EQ(mkfifo("tags", 0644), 0);
  EXPECT_NE(writers::updateTagsFile(run->documents), 0);
  struct stat st {};
  ASSERT_EQ(lstat("tags", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(testing_support::fileExists("tags.new"));
  unlink("tags");
}

TEST_F(WritersTest, ReadOnlyTagsFileIsRefusedAndKept) {
  const std::string old = "Other\tOTHER.BAS\t3;\"\tkind:l\tline:3\n";
  testing_support::writeFile("tags", old);
  chmod("tags", 0444);
  const auto run = runProgram("T.BAS", {"Here:"}, "NNYNF");
  const int error = writers::updateTagsFile(run->documents);
  EXPECT_NE(error, 0);
  EXPECT_EQ(testing_support::readFile("tags"), old);
  chmod("tags", 0644);
}

// Vim reads the file: ":tag Clamp%" lands on line 35 of GUESS.BAS, ":tag Start" on line 4.
TEST_F(WritersTest, VimJumpsWithTheTagsFile) {
  if (std::system("command -v vim >/dev/null 2>&1") != 0) GTEST_SKIP() << "vim is not installed";
  testing_support::writeFile("GUESS.BAS", sample("GUESS.BAS"));
  const auto guess = runExistingProgram("GUESS.BAS", "NNYNF");
  ASSERT_EQ(writers::updateTagsFile(guess->documents), 0);
  for (const auto& [tag, line] :
       std::vector<std::pair<std::string, int>>{{"Clamp%", 35}, {"ShowBanner", 29}, {"Ask", 14}}) {
    std::remove("where.txt");
    const std::string command =
        "vim -u NONE -i NONE -N -n -es -c 'set tags=./tags' -c 'tag " + tag +
        "' -c 'call writefile([expand(\"%:t\") . \":\" . line(\".\")], \"where.txt\")' -c 'qa!' "
        "</dev/null >/dev/null 2>&1";
    std::system(command.c_str());
    ASSERT_TRUE(testing_support::fileExists("where.txt")) << tag;
    EXPECT_EQ(testing_support::readFile("where.txt"), "GUESS.BAS:" + std::to_string(line) + "\n")
        << tag;
  }
}

// Emacs, with the command of docs/quernax-tags.el, lands on the same lines (letter case
// ignored, as BASIC ignores it).
TEST_F(WritersTest, EmacsJumpsWithTheTagsFileAndTheCommandOfTheDocs) {
  if (std::system("command -v emacs >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "emacs is not installed";
  testing_support::writeFile("GUESS.BAS", sample("GUESS.BAS"));
  const auto guess = runExistingProgram("GUESS.BAS", "NNYNF");
  ASSERT_EQ(writers::updateTagsFile(guess->documents), 0);
  for (const auto& [tag, line] :
       std::vector<std::pair<std::string, int>>{{"clamp%", 35}, {"ShowBanner", 29}, {"ASK", 14}}) {
    std::remove("where.txt");
    const std::string command =
        "emacs -Q --batch -l " + std::string(QUERNAX_SOURCE_DIR) +
        "/docs/quernax-tags.el --eval '(progn (quernax-find-tag \"" + tag +
        "\") (write-region (format \"%s:%d\\n\" (buffer-name) (line-number-at-pos)) nil "
        "\"" +
        dir.path() + "/where.txt\"))' </dev/null >/dev/null 2>&1";
    std::system(command.c_str());
    ASSERT_TRUE(testing_support::fileExists("where.txt")) << tag;
    EXPECT_EQ(testing_support::readFile("where.txt"), "GUESS.BAS:" + std::to_string(line) + "\n")
        << tag;
  }
}

}  // namespace
}  // namespace writers_test
