#include "output/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/dos_files.h"

namespace output {

FileOpsState fileOps;

namespace {

using platform::DosFailure;

// DOS error codes and own causes (platform::DosCode) to error numbers.
constexpr std::array<int, 34> DosErrorMap = {
    0,                                       // 0 no error
    127,                                     // 1 invalid function
    53,                                      // 2 file not found
    76,                                      // 3 path not found
    78,                                      // 4 too many open files
    75,                                      // 5 access denied
    52,                                      // 6 invalid handle
    127, 127, 127, 127, 127, 127, 127, 127,  // 7..14 memory, environment, format, data, ...
    77,                                      // 15 invalid drive
    75,                                      // 16 attempt to remove the current directory
    74,                                      // 17 not the same device
    53,                                      // 18 no more files
    64,                                      // 19 own: bad name
    58,                                      // 20 own: file already exists
    61,                                      // 21 own: short write
    67,                                      // 22 own: create refused, name does not exist
    62,                                      // 23 own: input past end
    80,                                      // 24 own: invalid time
    81,                                      // 25 own: invalid date
    82,                                      // 26 own: invalid parameter
    83,                                      // 27 own: text or array element too small
    84,                                      // 28 own: current directory renamed
    73,                                      // 29 own: locking not available
    85,                                      // 30 own: lock violation
    86,                                      // 31 own: sharing violation
    87,                                      // 32 own: file is read-only
    127,                                     // 33 anything else
};

// Critical-error codes (platform::CriticalCode) to error numbers.
constexpr std::array<int, 14> CriticalErrorMap = {
    70,   // 0 write-protected disk
    68,   // 1 unknown unit
    71,   // 2 drive not ready
    57,   // 3 unknown command
    57,   // 4 data error
    57,   // 5 bad request length
    57,   // 6 seek error
    72,   // 7 unknown media type
    57,   // 8 sector not found
    27,   // 9 printer out of paper
    25,   // 10 write fault
    57,   // 11 read fault
    57,   // 12 general failure
    127,  // 13 anything else
};

int numberOf(DosFailure failure) {
  return failure.critical ? criticalErrorNumber(failure.code) : dosErrorNumber(failure.code);
}

void recordCause(int code) {
  fileOps.FileErrorNumber = dosErrorNumber(code);
}

// Steps shared by the operations that take a name: clear the error number, refuse an empty
// name, and copy the name for the system call. A name too long for the file system is refused
// by the call (error 64, as an empty one).
bool beginNamed(std::string_view name, std::string& path) {
  fileOps.FileErrorNumber = 0;
  const std::string_view file = name.substr(name.rfind('/') + 1);
  if (file.empty()) {
    recordCause(platform::DosBadName);
    return false;
  }
  path.assign(name);
  return true;
}

// The name field of a found file: blank-filled to 12 characters, a longer name whole.
std::string nameField(const std::string& found) {
  std::string field = found;
  if (field.size() < ListNameWidth) field.resize(ListNameWidth, ' ');
  return field;
}

}  // namespace

int dosErrorNumber(int code) {
  int last = static_cast<int>(DosErrorMap.size()) - 1;
  return DosErrorMap[static_cast<std::size_t>(std::clamp(code, 0, last))];
}

int criticalErrorNumber(int code) {
  int last = static_cast<int>(CriticalErrorMap.size()) - 1;
  return CriticalErrorMap[static_cast<std::size_t>(std::clamp(code, 0, last))];
}

int errorNumberFromErrno(int err, std::string_view name) {
  return numberOf(platform::dosFailureFromErrno(err, name));
}

int createErrorNumber(int err, std::string_view name) {
  DosFailure failure = platform::dosFailureFromErrno(err, name);
  std::string path(name);
  if (!failure.critical && failure.code == platform::DosAccessDenied &&
      platform::isReadOnlyFile(path)) {
    failure.code = platform::DosReadOnly;
  }
  // No room for a new name: DOS calls that a full directory.
  if (!failure.critical && failure.code == platform::DosShortWrite &&
      access(path.c_str(), F_OK) != 0) {
    failure.code = platform::DosDirectoryFull;
  }
  return numberOf(failure);
}

bool fileExists(std::string_view name) {
  std::string spec;
  if (!beginNamed(name, spec)) return false;
  std::vector<std::string> names;
  int err = platform::findMatchingFiles(spec, names);
  if (err != 0) {
    fileOps.FileErrorNumber = errorNumberFromErrno(err, spec);
    return false;
  }
  return !names.empty();
}

int countFiles(std::string_view spec) {
  std::string path;
  if (!beginNamed(spec, path)) return 0;
  std::vector<std::string> names;
  int err = platform::findMatchingFiles(path, names);
  if (err != 0) {
    fileOps.FileErrorNumber = errorNumberFromErrno(err, path);
    return 0;
  }
  return static_cast<int>(std::min<std::size_t>(names.size(), 32767));
}

void listFiles(std::vector<std::string>& list, std::size_t first) {
  std::string spec;
  if (!beginNamed(first < list.size() ? std::string_view(list[first]) : std::string_view(), spec))
    return;
  std::vector<std::string> names;
  int err = platform::findMatchingFiles(spec, names);
  if (err != 0) {
    fileOps.FileErrorNumber = errorNumberFromErrno(err, spec);
    return;
  }
  if (names.empty()) {
    recordCause(platform::DosNoMoreFiles);
    return;
  }
  std::size_t index = first;
  for (const std::string& found : names) {
    // More files than elements (one appeared since they were counted): the list ends here.
    if (++index >= list.size()) return;
    std::string& element = list[index];
    if (element.size() < ListNameWidth) {
      recordCause(platform::DosBufferTooSmall);
      return;
    }
    element.replace(0, ListNameWidth, nameField(found));
  }
}

void createFile(std::string_view name) {
  std::string path;
  if (!beginNamed(name, path)) return;
  if (platform::makeEmptyFile(path) != 0) fileOps.FileErrorNumber = createErrorNumber(errno, path);
}

void createAndOpenFile(std::string_view name, int& handle) {
  handle = -1;
  std::string path;
  if (!beginNamed(name, path)) return;
  std::uint64_t oldLength = 0;
  handle = platform::aboveStandardHandles(platform::createHandle(path, oldLength));
  if (handle < 0) {
    fileOps.FileErrorNumber = createErrorNumber(errno, path);
    return;
  }
  fileOps.writtenOver = handle;
  fileOps.writtenOverLength = oldLength;
  fileOps.writtenOverBytes = 0;
}

void openFile(std::string_view name, int& handle) {
  handle = -1;
  std::string path;
  if (!beginNamed(name, path)) return;
  handle = platform::openHandle(path, O_RDWR);
  if (handle < 0) fileOps.FileErrorNumber = errorNumberFromErrno(errno, path);
}

void writeToHandle(int handle, std::string_view text) {
  fileOps.FileErrorNumber = 0;
  if (text.empty()) {
    recordCause(platform::DosBufferTooSmall);
    return;
  }
  int err = 0;
  std::size_t written = platform::writeAll(handle, text, err);
  if (handle == fileOps.writtenOver) fileOps.writtenOverBytes += written;
  if (err != 0) {
    fileOps.FileErrorNumber = errorNumberFromErrno(err, "");
  } else if (written < text.size()) {
    recordCause(platform::DosShortWrite);
  }
}

void closeHandle(int handle) {
  fileOps.FileErrorNumber = 0;
  if (handle >= 0 && handle < platform::FirstFileHandle) {
    recordCause(platform::DosInvalidHandle);
    return;
  }
  if (handle == fileOps.writtenOver) {
    fileOps.writtenOver = -1;
    if (platform::closeCreated(handle, fileOps.writtenOverLength, fileOps.writtenOverBytes) != 0)
      fileOps.FileErrorNumber = errorNumberFromErrno(errno, "");
    return;
  }
  // After EINTR the descriptor is closed all the same.
  if (close(handle) != 0 && errno != EINTR) {
    fileOps.FileErrorNumber = errorNumberFromErrno(errno, "");
  }
}

bool lastFileOpFailed() {
  return fileOps.FileErrorNumber != 0;
}

int lastFileError() {
  return fileOps.FileErrorNumber;
}

}  // namespace output
