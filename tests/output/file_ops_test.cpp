/*
 * Runs the file operations on real files in a temporary directory and checks both their results
 * and the error number they leave behind. That number is shared state which the next operation
 * clears, so it has to be read straight after the call it belongs to. The handle tests follow the
 * order create, open, write, close, with the handle passed from one call to the next. The last
 * test checks the two maps from error codes to these numbers without touching a file.
 */
#include "output/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tests/support/test_support.h"

namespace output {
namespace {

using testing_support::readFile;
using testing_support::runningAsRoot;
using testing_support::TempDir;
using testing_support::writeFile;

// A fresh current directory and a cleared error state for each test.
class FileOpsTest : public ::testing::Test {
 protected:
  FileOpsTest() { fileOps = FileOpsState{}; }
  TempDir dir_;
};

// DOS held a name to 64 characters; here it may be as long as the file system allows (255 bytes).
const std::string LongName = std::string(200, 'N') + ".LST";
// 252 + 4 = 256 bytes, one more than the file system takes, while LongName with 204 still fits.
const std::string TooLongName = std::string(252, 'N') + ".LST";

TEST_F(FileOpsTest, FileExistsTellsAMissingNameFromAMissingDirectory) {
  writeFile("GAME.BAS", "");
  ASSERT_EQ(mkdir("X.BAS", 0755), 0);

  EXPECT_TRUE(fileExists("GAME.BAS"));
  // The file is stored in upper case, so this finds it only because matching ignores case.
  EXPECT_TRUE(fileExists("game.bas"));
  EXPECT_TRUE(fileExists("*.BAS"));
  EXPECT_FALSE(lastFileOpFailed());

  // A missing name in an existing directory is a plain answer and sets no error; a caller tells it
  // from a real failure by lastFileOpFailed, since both return false.
  EXPECT_FALSE(fileExists("NOTHERE.BAS"));
  EXPECT_FALSE(lastFileOpFailed());

  EXPECT_FALSE(fileExists("X.BAS"));  // a directory is no file
  EXPECT_FALSE(lastFileOpFailed());

  EXPECT_FALSE(fileExists(LongName));
  EXPECT_FALSE(lastFileOpFailed());
  writeFile(LongName, "");
  EXPECT_TRUE(fileExists(LongName));
  EXPECT_FALSE(lastFileOpFailed());

  EXPECT_FALSE(fileExists("NODIR/GAME.BAS"));
  EXPECT_EQ(lastFileError(), 76);

  // GAME.BAS is a regular file used here as a directory, which counts as a path not found, just
  // like a directory that is missing.
  EXPECT_FALSE(fileExists("GAME.BAS/X"));
  EXPECT_EQ(lastFileError(), 76);

  EXPECT_FALSE(fileExists(""));
  EXPECT_EQ(lastFileError(), 64);

  // The next operation starts with a clear error number.
  EXPECT_TRUE(fileExists("GAME.BAS"));
  // The call before last left 64, so a zero here shows that a successful operation clears the old
  // number.
  EXPECT_FALSE(lastFileOpFailed());
  EXPECT_EQ(lastFileError(), 0);
}

TEST_F(FileOpsTest, CountFilesCountsMatchingRegularFilesOnly) {
  writeFile("game.bas", "");
  writeFile("GAME.BAS", "");
  writeFile("X.BASIC", "");
  writeFile("QUERNAX.BAK", "");
  writeFile("quernax.wds", "");
  ASSERT_EQ(mkdir("X.BAS", 0755), 0);

  // game.bas and GAME.BAS are two files on a case-sensitive file system and both count. X.BASIC
  // falls out because the pattern must match the whole extension, X.BAS because it is a directory.
  EXPECT_EQ(countFiles("*.BAS"), 2);
  EXPECT_EQ(countFiles("QUERNAX.W*"), 1);
  EXPECT_FALSE(lastFileOpFailed());

  // No match is a count of 0 without an error, whereas listFiles reports 53 for the same
  // situation.
  EXPECT_EQ(countFiles("*.XYZ"), 0);
  EXPECT_FALSE(lastFileOpFailed());

  EXPECT_EQ(countFiles("NODIR/*.BAS"), 0);
  EXPECT_EQ(lastFileError(), 76);
}

// Gives a sorted copy of the elements starting at `from`, because the order of names in a
// directory is not fixed. `from` must not exceed the size of the list.
std::vector<std::string> sortedFrom(const std::vector<std::string>& list, std::size_t from) {
  std::vector<std::string> part(list.begin() + static_cast<std::ptrdiff_t>(from), list.end());
  std::sort(part.begin(), part.end());
  return part;
}

TEST_F(FileOpsTest, ListFilesPadsEachNameToTwelveAndKeepsTheRest) {
  writeFile("AB.BAS", "");
  writeFile("game.bas", "");
  writeFile("a-rather-long-name.bas", "");
  writeFile("NOT.TXT", "");
  ASSERT_EQ(mkdir("X.BAS", 0755), 0);

  // Entry 0 unused, the specification in entry 1, one element per counted file after it.
  std::vector<std::string> list = {"", "*.BAS", std::string(14, ' '), std::string(12, '.') + "xy",
                                   std::string(14, ' ')};
  // listFiles fills elements that already exist, so the count must equal the number of elements
  // after the specification, here 3.
  ASSERT_EQ(countFiles(list[1]), 3);
  listFiles(list, 1);
  EXPECT_FALSE(lastFileOpFailed());
  EXPECT_EQ(list[0], "");
  EXPECT_EQ(list[1], "*.BAS");

  // The order is the directory's own: find which name went into each element.
  auto field = [](const std::string& name, const std::string& rest) {
    // Only the first 12 characters of an element are replaced: "AB.BAS" gets 6 blanks and then the
    // old rest, such as "xy". The 22-character name is not cut, so its element grows to 24.
    return name.size() >= 12 ? name + rest : name + std::string(12 - name.size(), ' ') + rest;
  };
  const std::string rests[] = {"  ", "xy", "  "};
  std::vector<std::string> found;
  for (std::size_t i = 2; i < list.size(); ++i) {
    std::string which;
    for (const char* name : {"AB.BAS", "game.bas", "a-rather-long-name.bas"}) {
      if (list[i] == field(name, rests[i - 2])) which = name;
    }
    EXPECT_FALSE(which.empty()) << "element " << i << ": \"" << list[i] << "\"";
    found.push_back(which);
  }
  std::sort(found.begin(), found.end());
  // Comparing the sorted names also shows that no file was listed twice and none left out.
  EXPECT_EQ(found, (std::vector<std::string>{"AB.BAS", "a-rather-long-name.bas", "game.bas"}));
}

TEST_F(FileOpsTest, ListFilesIntoElementsOfFourteenBlanks) {
  writeFile("AB.BAS", "");
  writeFile("CDEFGHIJ.BAS", "");
  std::vector<std::string> list = {"*.bas", std::string(14, ' '), std::string(14, ' ')};
  listFiles(list, 0);
  EXPECT_FALSE(lastFileOpFailed());
  // "AB.BAS" is followed by 6 blanks of padding and the 2 old ones, 8 in all; "CDEFGHIJ.BAS" is
  // exactly 12 long and needs no padding.
  EXPECT_EQ(sortedFrom(list, 1),
            (std::vector<std::string>{"AB.BAS" + std::string(8, ' '), "CDEFGHIJ.BAS  "}));
}

TEST_F(FileOpsTest, ListFilesStopsAtAnElementTooShortForAName) {
  writeFile("ONE.BAS", "");
  writeFile("TWO.BAS", "");
  // The first element has just the 12 characters a padded name needs, the second is one short.
  std::vector<std::string> list = {"*.BAS", std::string(12, ' '), std::string(11, '-')};
  listFiles(list, 0);
  EXPECT_EQ(lastFileError(), 83);
  // Either file may come first in the directory. The name stored before the error stays in place,
  // and the short element keeps its old content.
  EXPECT_TRUE(list[1] == "ONE.BAS     " || list[1] == "TWO.BAS     ") << list[1];
  EXPECT_EQ(list[2], std::string(11, '-'));
}

TEST_F(FileOpsTest, ListFilesWithoutAMatchIsFileNotFound) {
  std::vector<std::string> list = {"*.BAS", std::string(12, ' ')};
  listFiles(list, 0);
  EXPECT_EQ(lastFileError(), 53);
  EXPECT_EQ(list[1], std::string(12, ' '));
}

TEST_F(FileOpsTest, CreateFileMakesAnEmptyFileOrCutsAnExistingOne) {
  createFile("NEW.LST");
  EXPECT_FALSE(lastFileOpFailed());
  // The qualified name picks the helper of the test support; a plain fileExists would call the
  // function of this namespace that is itself under test.
  ASSERT_TRUE(testing_support::fileExists("NEW.LST"));
  EXPECT_EQ(readFile("NEW.LST"), "");

  writeFile("OLD.LST", "old listing");
  createFile("OLD.LST");
  EXPECT_FALSE(lastFileOpFailed());
  EXPECT_EQ(readFile("OLD.LST"), "");

  createFile(LongName);
  EXPECT_FALSE(lastFileOpFailed());
  EXPECT_TRUE(testing_support::fileExists(LongName));
}

TEST_F(FileOpsTest, CreateFileErrorNumbers) {
  writeFile("LOCKED.LST", "keep me");
  ASSERT_EQ(chmod("LOCKED.LST", 0444), 0);
  ASSERT_EQ(mkdir("DIR.LST", 0755), 0);
  struct Case {
    std::string name;
    int number;
  };
  // Both creating functions must give the same number for a name, so one table serves them.
  const Case cases[] = {
      {TooLongName, 64},   {"", 64},
      {"NODIR/X.LST", 76}, {"LOCKED.LST", 87},  // read-only in the DOS sense, also for root
      {"DIR.LST", 75},
  };
  for (const Case& c : cases) {
    createFile(c.name);
    EXPECT_EQ(lastFileError(), c.number) << "create \"" << c.name << "\"";
    // Starting from 99 shows that a failed call sets the handle to -1 itself.
    int handle = 99;
    createAndOpenFile(c.name, handle);
    EXPECT_EQ(lastFileError(), c.number) << "create and open \"" << c.name << "\"";
    EXPECT_EQ(handle, -1) << "create and open \"" << c.name << "\"";
  }
  EXPECT_FALSE(testing_support::fileExists(TooLongName));
  // The refusal must come before the file is cut, or the old text would be lost.
  EXPECT_EQ(readFile("LOCKED.LST"), "keep me");
}

// The listing made in one call over an old one, longer or shorter, holds only the new lines
// once closed; a handle of openFile is not cut (it writes where DOS would, over the start).
TEST_F(FileOpsTest, CreateAndOpenFileLeavesOnlyTheNewLines) {
  const std::string lines = "LINE 1\r\nLINE 2\r\n";
  // The old listing is far longer than the 16 new bytes, then shorter, then absent: the empty
  // string stands for no old file.
  for (const std::string& old : {std::string(300000, 'o'), std::string("o"), std::string()}) {
    SCOPED_TRACE(old.size());
    unlink("NAME.LST");
    if (!old.empty()) writeFile("NAME.LST", old);
    int handle = -1;
    createAndOpenFile("NAME.LST", handle);
    ASSERT_FALSE(lastFileOpFailed());
    EXPECT_GE(handle, 5);
    writeToHandle(handle, "LINE 1\r\n");
    writeToHandle(handle, "LINE 2\r\n");
    closeHandle(handle);
    EXPECT_FALSE(lastFileOpFailed());
    EXPECT_EQ(readFile("NAME.LST"), lines);
  }
  writeFile("OTHER.LST", "old listing");
  int handle = -1;
  openFile("OTHER.LST", handle);
  writeToHandle(handle, "new");
  closeHandle(handle);
  EXPECT_EQ(readFile("OTHER.LST"), "new listing");
}

TEST_F(FileOpsTest, CreateFileInADirectoryWithoutWritePermissionIsAccessDenied) {
  if (runningAsRoot()) GTEST_SKIP() << "root may write into any directory";
  ASSERT_EQ(mkdir("SHUT", 0555), 0);
  createFile("SHUT/X.LST");
  // A directory that refuses a new entry gives 75, unlike the 87 of an existing read-only file.
  EXPECT_EQ(lastFileError(), 75);
}

TEST_F(FileOpsTest, OpenWriteCloseMakesTheListingFile) {
  createFile("NAME.LST");
  int handle = 0;
  openFile("NAME.LST", handle);
  ASSERT_FALSE(lastFileOpFailed());
  EXPECT_GE(handle, 5);  // never one of the standard handles that closeHandle refuses
  writeToHandle(handle, "LINE 1\r\n");
  EXPECT_FALSE(lastFileOpFailed());
  writeToHandle(handle, "LINE 2\r\n");
  EXPECT_FALSE(lastFileOpFailed());
  closeHandle(handle);
  EXPECT_FALSE(lastFileOpFailed());
  EXPECT_EQ(readFile("NAME.LST"), "LINE 1\r\nLINE 2\r\n");

  // The handle is gone now.
  closeHandle(handle);
  EXPECT_EQ(lastFileError(), 52);
}

TEST_F(FileOpsTest, OpenFileErrorNumbers) {
  ASSERT_EQ(mkdir("DIR.LST", 0755), 0);
  struct Case {
    std::string name;
    int number;
  };
  // Opening never creates, so a missing file gives 53 here, where createFile would have made it.
  const Case cases[] = {
      {"MISSING.LST", 53}, {"NODIR/X.LST", 76}, {"DIR.LST", 75}, {TooLongName, 64}, {"", 64},
  };
  for (const Case& c : cases) {
    int handle = 99;
    openFile(c.name, handle);
    EXPECT_EQ(lastFileError(), c.number) << "open \"" << c.name << "\"";
    EXPECT_EQ(handle, -1) << "open \"" << c.name << "\"";
  }
}

TEST_F(FileOpsTest, OpenFileOfAnUnreadableFileIsAccessDenied) {
  if (runningAsRoot()) GTEST_SKIP() << "root may open any file";
  writeFile("SECRET.LST", "");
  ASSERT_EQ(chmod("SECRET.LST", 0), 0);
  int handle = 0;
  openFile("SECRET.LST", handle);
  EXPECT_EQ(lastFileError(), 75);
  EXPECT_EQ(handle, -1);
}

TEST_F(FileOpsTest, WriteToHandleRefusesAnEmptyText) {
  createFile("E.LST");
  int handle = -1;
  openFile("E.LST", handle);
  ASSERT_FALSE(lastFileOpFailed());
  writeToHandle(handle, "");
  EXPECT_EQ(lastFileError(), 83);
  // The refused write leaves the handle open, so it still has to be closed.
  closeHandle(handle);
  EXPECT_EQ(readFile("E.LST"), "");
}

TEST_F(FileOpsTest, AFullDiskIsDiskIsFull) {
  // On Linux /dev/full can be opened, but writing to it fails for lack of space. The link gives it
  // an ordinary name in the test directory.
  ASSERT_EQ(symlink("/dev/full", "FULL.LST"), 0);
  createFile("FULL.LST");
  ASSERT_FALSE(lastFileOpFailed());
  int handle = -1;
  openFile("FULL.LST", handle);
  ASSERT_FALSE(lastFileOpFailed());
  writeToHandle(handle, "LINE 1\r\n");
  EXPECT_EQ(lastFileError(), 61);
  closeHandle(handle);
  // A failed write does not spoil the handle: closing succeeds and clears the 61.
  EXPECT_FALSE(lastFileOpFailed());
}

TEST_F(FileOpsTest, CloseHandleNeverClosesAStandardHandle) {
  closeHandle(1);
  EXPECT_EQ(lastFileError(), 52);
  // fcntl returns -1 for a closed descriptor, so this proves that standard output survived the
  // call.
  EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
  // -1 is what a failed open leaves in the handle, so closing after such a failure reports 52.
  closeHandle(-1);
  EXPECT_EQ(lastFileError(), 52);
}

// Code 32 still has its own number, 87, while 33 and above share 127; for critical errors the same
// change comes between 12 and 13. The number 127 has the text "Undefined error".
TEST(ErrorMaps, CountCodesBeyondTheTableAsTheirLastEntry) {
  EXPECT_EQ(dosErrorNumber(32), 87);
  EXPECT_EQ(dosErrorNumber(33), 127);
  EXPECT_EQ(dosErrorNumber(34), 127);
  EXPECT_EQ(dosErrorNumber(255), 127);
  EXPECT_EQ(criticalErrorNumber(12), 57);
  EXPECT_EQ(criticalErrorNumber(13), 127);
  EXPECT_EQ(criticalErrorNumber(200), 127);
}

}  // namespace
}  // namespace output
