// The POSIX side of the DOS-style file operations: wildcard matching of names, the regular files
// of a directory that match a specification, descriptors kept clear of the standard handles,
// whole-buffer reads and writes, and the translation of errno into what DOS would have reported.
// Owns no state; output/file_ops and output/text_file are built on it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// DOS error codes, and the file operations' own causes that share their range (the indexes of
// the file operations' DosErrorMap).
enum DosCode : int {
  DosNoError = 0,
  DosInvalidFunction = 1,
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyOpenFiles = 4,
  DosAccessDenied = 5,
  DosInvalidHandle = 6,
  DosNotEnoughMemory = 8,
  DosNotSameDevice = 17,
  DosNoMoreFiles = 18,
  DosBadName = 19,         // own cause: empty or too long
  DosFileExists = 20,      // own cause
  DosShortWrite = 21,      // own cause: fewer bytes written than given (disk full)
  DosDirectoryFull = 22,   // own cause: create refused and the name does not exist
  DosBufferTooSmall = 27,  // own cause: a text or array element too small
  DosLockViolation = 30,   // own cause
  DosSharingViolation = 31,
  DosReadOnly = 32,  // own cause: the file is read-only
  DosOtherError = 33,
};

// The codes DOS hands to its critical-error handler (the indexes of CriticalErrorMap).
enum CriticalCode : int {
  CriticalWriteProtected = 0,
  CriticalUnknownUnit = 1,
  CriticalDriveNotReady = 2,
  CriticalUnknownMedia = 7,
  CriticalWriteFault = 10,
  CriticalGeneralFailure = 12,
};

// What DOS would have reported for a failed call: a DosCode, or a CriticalCode for the faults
// that DOS sends to its critical-error handler (read-only file system, I/O error, no device).
struct DosFailure {
  bool critical = false;
  int code = DosNoError;
};

// The one translation of errno: err is the errno of a failed call on path. ENOENT means "file
// not found" when the path's directory exists and "path not found" when it does not.
DosFailure dosFailureFromErrno(int err, std::string_view path);

// True when name matches the DOS wildcard pattern: "*" any run of characters, "?" any one
// character, letters a..z equal to A..Z, every other byte only itself.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Collects into names the regular files (symbolic links followed; directories never) whose
// names match the last component of spec, from the directory that spec names before its last
// "/" (the current directory when there is none), in the order the directory gives them, as
// they are on disk. Returns 0, or the errno of the failure to read the directory.
int findMatchingFiles(std::string_view spec, std::vector<std::string>& names);

// Handles below this number are the standard ones that the file operations never close, so
// every handle they hand out is at least this number.
constexpr int FirstFileHandle = 5;

// open(2) with O_CLOEXEC, the descriptor moved to FirstFileHandle or above; -1 and errno on
// failure.
int openHandle(const std::string& path, int flags);

// open(2) with O_CLOEXEC for the program's own reading and writing, whose descriptors no file
// operation sees: moved only off the three standard streams (one closed when the program
// began would otherwise take the file). A file not known to be regular must not make the open
// wait: it is opened without blocking, which `regular` false ends at once; with `regular`
// true it stays so, which a regular file does not notice, and endNonblocking ends it for a
// file that turns out not to be. -1 and errno on failure.
int openDescriptor(const std::string& path, int flags, bool regular);
void endNonblocking(int handle);

// The descriptor moved to FirstFileHandle or above (closed there); -1 and errno on failure.
int aboveStandardHandles(int handle);

// True when path is an existing file (not a directory) with no write permission bit: read-only
// in the DOS sense, whoever runs the program.
bool isReadOnlyFile(const std::string& path);

// What tells one state of a file from another: the file itself, its size and the times of its
// last change. Two equal identities with `known` set are the same file, not written in between.
struct FileIdentity {
  bool known = false;
  unsigned long long device = 0, inode = 0, size = 0;
  long long modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// TRUE when both identities are known and name one file (the same device and inode), whatever
// was written to it in between.
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// The identity of an open file, and of a named one (`known` false when it cannot be had).
FileIdentity identityOf(int handle);
FileIdentity identityOf(const std::string& path);
// The identity in a status the caller already has.
FileIdentity identityOf(const struct stat& status);

// The programs of the run, which no document may be written over: a document's name can be
// another name (a link) of one of them, and writing it would lose the program. createHandle
// and makeEmptyFile refuse such a file with ETXTBSY.
struct ProtectedFiles {
  std::vector<std::pair<unsigned long long, unsigned long long>> files;  // device, inode; sorted
};
extern ProtectedFiles protectedFiles;

// Adds files (those whose identity is known) to protectedFiles, once each.
void protectFromDocuments(const std::vector<FileIdentity>& files);
void protectFromDocuments(const FileIdentity& file);
// True when path names a file of protectedFiles.
bool isProtectedFromDocuments(const std::string& path);

// Opens path for writing a document from its start (a descriptor of openDescriptor), as DOS
// create does: a read-only file (isReadOnlyFile) is refused with EACCES, also for a user whom
// the system would let write it. An old regular file that holds data is written over in place
// rather than cut to length 0 first: its pages and blocks are used again instead of freed and
// taken anew; its length is `oldLength` (0 when the file is made anew or cut first). The
// writer counts what it writes from the start and ends the handle with closeCreated, which cuts
// the file where the writing stopped, so the file then holds only the new bytes whichever way
// the writing ended. -1 and errno on failure.
int createHandle(const std::string& path, std::uint64_t& oldLength);

// Makes path a new file for writing (a descriptor of openDescriptor, ended with closeCreated
// and an old length of 0), for a file that is written whole and then takes a document's place:
// whatever stands at path (an old file, or a symbolic link, which is never followed) is
// removed first, and the create fails with EEXIST when something is put there in between.
int createNewFile(const std::string& path);

// An exclusive lock on a directory, held while the value lives, for a file of it that is read,
// changed and put back in its place: two runs doing that at once (make -j) would each put back
// the file without the other's change. It waits while another run holds the lock, until an
// ending signal comes or `patienceMs` have passed (an update holds it for a moment: a run that
// holds it for ten seconds is stopped or stuck); where no lock can be had (a file system
// without them, a directory that cannot be opened) it holds none and the file is updated as
// without it.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& directory, int patienceMs = 10'000);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool held() const { return held_; }

 private:
  int handle_ = -1;
  bool held_ = false;
};

// Ends a handle of createHandle that wrote `end` bytes over an old file of `oldLength`: the
// file is cut at `end` when the old one reached past it (no need to ask the system where the
// handle stands or how long the file is), and the handle closed, even when the cut fails. 0,
// or -1 and errno of the cut or the close.
int closeCreated(int handle, std::uint64_t oldLength, std::uint64_t end);

// Leaves path an empty file, as createHandle does, without keeping a descriptor: 0, or -1 and
// errno on failure.
int makeEmptyFile(const std::string& path);

// Writes all of bytes, going on after partial writes. Returns the number written; err is the
// errno of the call that failed, or 0 when all were written or the system wrote nothing without
// an error.
std::size_t writeAll(int handle, std::string_view bytes, int& err);

// Reads up to count bytes, going on after partial reads, until count or the end of the file.
// Returns the number read, or -1 when the first read fails.
long readFully(int handle, char* into, std::size_t count);

}  // namespace platform
