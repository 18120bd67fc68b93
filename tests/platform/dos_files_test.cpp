/*
 * Checks how DOS-style file calls behave on a POSIX file system: matching names, listing files,
 * turning errno into DOS failures, and opening, writing and closing handles. Tests that touch
 * relative names first make a TempDir, which becomes the current directory, so it must exist
 * before the first file is made. The writing tests follow one path: createHandle reports the old
 * length, writeAll returns the bytes written, and closeCreated takes both numbers to cut off what
 * is left of the old file.
 */
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace platform {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// A star may match nothing, so "*.BAS" takes ".bas", while a question mark needs exactly one
// character. "*AB" on "AAB" needs a retry: with the star empty, the first A fits but B meets A, so
// the star must take one A. "@" and "`" differ only in bit 0x20, as do upper and lower case
// letters, so folding by that bit alone would wrongly match them.
TEST(WildcardMatch, FollowsDosWildcardsWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.BAS", "game.bas", true},
      {"*.BAS", "GAME.BAS", true},
      {"*.BAS", "Game.Bas", true},
      {"*.BAS", "X.BASIC", false},
      {"*.BAS", "BAS", false},
      {"*.BAS", ".bas", true},
      {"*.BAS", "a.b.bas", true},
      {"QUERNAX.W*", "quernax.wds", true},
      {"QUERNAX.W*", "QUERNAX.W", true},
      {"QUERNAX.W*", "quernax.xw", false},
      {"?.BAS", "A.BAS", true},
      {"?.BAS", "AB.BAS", false},
      {"?.BAS", ".BAS", false},
      {"A*B*C", "AxxBxxC", true},
      {"A*B*C", "AxxCxxB", false},
      {"*AB", "AAB", true},
      {"*", "anything", true},
      {"**", "", true},
      {"", "", true},
      {"", "A", false},
      {"NAME.BAS", "name.bas", true},
      {"NAME.BAS", "name.ba", false},
      // Only a..z fold; other bytes are themselves.
      {"[1]", "[1]", true},
      {"@", "`", false},
      {"\xc3\x89.BAS", "\xc3\xa9.bas", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
  }
}

TEST(DosFailureFromErrno, TranslatesErrnoToWhatDosWouldHaveSaid) {
  TempDir dir;
  // SUB has to be on disk because ENOENT alone does not tell a missing file from a missing
  // directory. "SUB/MISSING.BAS" gives file not found, but "NODIR/MISSING.BAS" gives path not
  // found.
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  struct Case {
    int err;
    const char* path;
    bool critical;
    int code;
  };
  const Case cases[] = {
      {ENOENT, "MISSING.BAS", false, DosFileNotFound},
      {ENOENT, "SUB/MISSING.BAS", false, DosFileNotFound},
      {ENOENT, "NODIR/MISSING.BAS", false, DosPathNotFound},
      {ENOENT, "NODIR/DEEPER/X.BAS", false, DosPathNotFound},
      {ENOTDIR, "FILE/X.BAS", false, DosPathNotFound},
      {EACCES, "X", false, DosAccessDenied},
      {EPERM, "X", false, DosAccessDenied},
      {EISDIR, "SUB", false, DosAccessDenied},
      {EMFILE, "X", false, DosTooManyOpenFiles},
      {ENFILE, "X", false, DosTooManyOpenFiles},
      {EBADF, "", false, DosInvalidHandle},
      {ENAMETOOLONG, "X", false, DosBadName},
      {ENOSPC, "", false, DosShortWrite},
      {ETXTBSY, "X", false, DosSharingViolation},
      {EROFS, "X", true, CriticalWriteProtected},
      {EIO, "X", true, CriticalGeneralFailure},
      {ENXIO, "X", true, CriticalDriveNotReady},
      {ENODEV, "X", true, CriticalUnknownUnit},
      {EOVERFLOW, "X", false, DosOtherError},
  };
  for (const Case& c : cases) {
    DosFailure failure = dosFailureFromErrno(c.err, c.path);
    EXPECT_EQ(failure.critical, c.critical) << "errno " << c.err << " on " << c.path;
    EXPECT_EQ(failure.code, c.code) << "errno " << c.err << " on " << c.path;
  }
}

// Directory order is not defined, so results are compared after sorting by byte value: "." comes
// before "G", and "G" before "g". The list is taken by value, which leaves the caller's own order
// alone.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Needs a file system that tells case apart, since game.bas and GAME.BAS must exist side by side.
TEST(FindMatchingFiles, ListsRegularFilesOnlyWithTheirNamesAsOnDisk) {
  TempDir dir;
  writeFile("game.bas", "");
  writeFile("GAME.BAS", "");
  writeFile(".hidden.bas", "");
  writeFile("X.BASIC", "");
  writeFile("BAS", "");
  ASSERT_EQ(mkdir("X.BAS", 0755), 0);                // a directory is never listed
  ASSERT_EQ(symlink("game.bas", "link.bas"), 0);     // a link to a file counts as the file
  ASSERT_EQ(symlink("X.BAS", "dirlink.bas"), 0);     // a link to a directory does not
  ASSERT_EQ(symlink("nothing", "dangling.bas"), 0);  // nor a link to nothing

  std::vector<std::string> names;
  ASSERT_EQ(findMatchingFiles("*.BAS", names), 0);
  EXPECT_EQ(sorted(names),
            (std::vector<std::string>{".hidden.bas", "GAME.BAS", "game.bas", "link.bas"}));

  // The list still holds four names here, so this also shows that a call replaces old results, and
  // that finding nothing is success, not an error.
  ASSERT_EQ(findMatchingFiles("*.XYZ", names), 0);
  EXPECT_TRUE(names.empty());
}

TEST(FindMatchingFiles, SearchesTheDirectoryTheSpecificationNames) {
  TempDir dir;
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  writeFile("SUB/inner.bas", "");
  writeFile("outer.bas", "");
  writeFile("PLAIN", "");

  std::vector<std::string> names;
  ASSERT_EQ(findMatchingFiles("SUB/*.BAS", names), 0);
  // Names come back without their directory: "inner.bas", not "SUB/inner.bas".
  EXPECT_EQ(names, std::vector<std::string>{"inner.bas"});

  // A failure is returned as the errno value itself, and the name left from the search before is
  // cleared.
  EXPECT_EQ(findMatchingFiles("NODIR/*.BAS", names), ENOENT);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(findMatchingFiles("PLAIN/*.BAS", names), ENOTDIR);
}

TEST(Handles, StayClearOfTheStandardHandles) {
  TempDir dir;
  writeFile("A.TXT", "x");
  // All three stay open together; closing each in turn could hand out the same number again and
  // test just one.
  int handles[3];
  for (int& handle : handles) {
    handle = openHandle("A.TXT", O_RDONLY);
    EXPECT_GE(handle, FirstFileHandle);
    EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
  }
  for (int handle : handles) close(handle);

  // The program's own descriptors keep off a standard stream closed before: with the standard
  // error closed, the file does not take its number.
  const int savedError = dup(STDERR_FILENO);
  ASSERT_GE(savedError, 0);
  // POSIX gives out the lowest free descriptor, so from here a plain open could receive number 2.
  close(STDERR_FILENO);
  const int own = openDescriptor("A.TXT", O_RDONLY, true);
  std::uint64_t oldLength = 0;
  const int created = createHandle("B.TXT", oldLength);
  // If either file had taken number 2, this dup2 would close it silently; the number checks below
  // would still show it.
  dup2(savedError, STDERR_FILENO);
  close(savedError);
  EXPECT_GT(own, STDERR_FILENO);
  EXPECT_GT(created, STDERR_FILENO);
  EXPECT_NE(fcntl(own, F_GETFD) & FD_CLOEXEC, 0);
  close(own);
  closeCreated(created, oldLength, 0);
}

TEST(Handles, CreateRefusesAReadOnlyFileWhoeverRunsTheProgram) {
  TempDir dir;
  writeFile("LOCKED.LST", "keep");
  ASSERT_EQ(chmod("LOCKED.LST", 0444), 0);
  // Cleared so that EACCES can only come from the call below. Permission bits do not stop root
  // from opening a file, so the refusal cannot rest on open failing.
  errno = 0;
  std::uint64_t oldLength = 0;
  EXPECT_EQ(createHandle("LOCKED.LST", oldLength), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(testing_support::readFile("LOCKED.LST"), "keep");

  writeFile("OLD.LST", "old text");
  int handle = createHandle("OLD.LST", oldLength);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(oldLength, 8u);
  // With 8 old bytes and 0 written, closing has to leave an empty file.
  EXPECT_EQ(closeCreated(handle, oldLength, 0), 0);
  EXPECT_EQ(testing_support::readFile("OLD.LST"), "");
}

// A document made again over the old one: whatever way the old file is held and however long
// it was, the name ends up with only the new bytes, in the same file with the old file's
// permissions; a link and a second name of the file are written through.
TEST(Handles, CreatedFileHoldsOnlyTheNewBytesAndKeepsWhatTheNameWas) {
  TempDir dir;
  const std::string longOld(100000, 'o');
  // This makes 70003 bytes, so over the 100000 old ones a tail of 29997 must go. The "end" marker
  // shows up a lost or misplaced last part.
  const std::string longNew = std::string(70000, 'n') + "end";
  struct Case {
    const char* name;
    std::function<void()> make;  // the old file under DOC.LST
    std::string written;         // the new document
    const char* alsoShows;       // another name that shows the new bytes, or nullptr
  };
  const Case cases[] = {
      {"a plain old file", [] { writeFile("DOC.LST", "old text"); }, "new", nullptr},
      {"an old file longer than the new", [&] { writeFile("DOC.LST", longOld); }, longNew, nullptr},
      {"an old file shorter than the new", [] { writeFile("DOC.LST", "o"); }, longNew, nullptr},
      {"nothing written over an old file", [] { writeFile("DOC.LST", "old text"); }, "", nullptr},
      {"an empty old file", [] { writeFile("DOC.LST", ""); }, "new", nullptr},
      {"no old file", [] {}, "new", nullptr},
      {"a link to a file",
       [] {
         writeFile("TARGET.LST", "old text");
         ASSERT_EQ(symlink("TARGET.LST", "DOC.LST"), 0);
       },
       "new", "TARGET.LST"},
      {"a file with a second name",
       [] {
         writeFile("OTHER.LST", "old text");
         // Both names share one inode, so replacing DOC.LST with a new file would leave the old
         // text under OTHER.LST.
         ASSERT_EQ(link("OTHER.LST", "DOC.LST"), 0);
       },
       "new", "OTHER.LST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, or symlink and link would fail on an existing name. Errors
    // for names that are not there are ignored.
    for (const char* name : {"DOC.LST", "TARGET.LST", "OTHER.LST"}) unlink(name);
    // A failed ASSERT inside make returns only from the lambda, and the loop body carries on.
    c.make();
    struct stat before;
    // stat follows a link, so the inode kept here is the target's.
    const bool existed = stat("DOC.LST", &before) == 0;
    if (existed) {
      ASSERT_EQ(chmod("DOC.LST", 0640), 0);
    }
    std::uint64_t oldLength = 0;
    const int handle = createHandle("DOC.LST", oldLength);
    ASSERT_GE(handle, 0);
    int err = 0;
    EXPECT_EQ(writeAll(handle, c.written, err), c.written.size());
    EXPECT_EQ(closeCreated(handle, oldLength, c.written.size()), 0);
    EXPECT_EQ(testing_support::readFile("DOC.LST"), c.written);
    if (c.alsoShows != nullptr) {
      EXPECT_EQ(testing_support::readFile(c.alsoShows), c.written);
    }
    struct stat after;
    // lstat looks at the name itself, which shows whether the link survived.
    ASSERT_EQ(lstat("DOC.LST", &after), 0);
    // Tied to the text of the case name: renaming that case means changing this string too.
    EXPECT_EQ(S_ISLNK(after.st_mode), std::string(c.name) == "a link to a file");
    ASSERT_EQ(stat("DOC.LST", &after), 0);
    if (existed) {
      EXPECT_EQ(after.st_mode & 07777, 0640u);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
}

// A handle of a device or a pipe has no length to cut: closeCreated only closes it.
TEST(Handles, CloseCreatedOfADeviceOnlyCloses) {
  // Starts at 1 so that the 0 expected below proves createHandle set it.
  std::uint64_t oldLength = 1;
  const int handle = createHandle("/dev/null", oldLength);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(oldLength, 0u);
  int err = 0;
  EXPECT_EQ(writeAll(handle, "some bytes", err), 10u);
  EXPECT_EQ(closeCreated(handle, oldLength, 10), 0);
  EXPECT_EQ(fcntl(handle, F_GETFD), -1);  // closed
}

// Each write to /dev/full fails with ENOSPC. The count covers only bytes that went out, here 0,
// and the reason comes back through err.
TEST(WriteAll, ReportsTheErrorOfAFullDevice) {
  int handle = openHandle("/dev/full", O_WRONLY);
  ASSERT_GE(handle, 0);
  int err = 0;
  EXPECT_EQ(writeAll(handle, "some bytes", err), 0u);
  EXPECT_EQ(err, ENOSPC);
  close(handle);
}

}  // namespace
}  // namespace platform
