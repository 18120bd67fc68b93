// File operations in the current directory, each leaving an error number behind
// (FileErrorNumber, 0 = success) with the numbers the DOS error texts are made for. They find
// and list the input files, test a word-list name, and create and write the listing file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace output {

constexpr std::size_t ListNameWidth = 12;  // the name field of a listFiles element

struct FileOpsState {
  int FileErrorNumber = 0;  // error number of the most recent file operation
  int writtenOver = -1;     // the handle of createAndOpenFile, cut where it ends at its close
  std::uint64_t writtenOverLength = 0;  // the length of the old file it writes over
  std::uint64_t writtenOverBytes = 0;   // what it has written
};

extern FileOpsState fileOps;

// TRUE when at least one file matches the name (wildcards ? and * allowed).
bool fileExists(std::string_view name);

// Number of regular files matching the wildcard specification (letter case ignored).
int countFiles(std::string_view spec);

// list[first] holds the wildcard file specification; the matching names, as they are on disk,
// go into list[first + 1], list[first + 2], ...: each name is written over the first characters
// of its element, blank-filled to 12 characters; a name longer than 12 replaces those 12
// characters whole. Elements shorter than 12 stop the list with error 83.
void listFiles(std::vector<std::string>& list, std::size_t first);

// Creates the file empty (an existing one is cut to length 0) and closes it.
void createFile(std::string_view name);

// Opens the file for reading and writing; handle receives the handle or -1.
void openFile(std::string_view name, int& handle);

// createFile then openFile in one call, as the listing is made: handle receives a handle that
// writes the file from its start, or -1 (with createFile's error numbers). An old file is
// written over in place, not cut first, and closeHandle cuts it where the writing ended.
void createAndOpenFile(std::string_view name, int& handle);

// Writes all of text to the handle; an empty text is refused with error 83.
void writeToHandle(int handle, std::string_view text);

// Closes the handle; the standard handles 0..4 are refused with error 52.
void closeHandle(int handle);

bool lastFileOpFailed();
int lastFileError();

// The error number of a DOS error code or own cause (DosErrorMap; codes above 33 count as 33)
// and of a critical-error code (CriticalErrorMap; codes above 12 count as 13).
int dosErrorNumber(int code);
int criticalErrorNumber(int code);

// The error number for a system call on name that failed with errno err. The text reader and
// writer report their failures with it, so their numbers are the file operations' numbers.
int errorNumberFromErrno(int err, std::string_view name);

// The same for a create of name refused with errno err: an existing read-only file gives 87.
int createErrorNumber(int err, std::string_view name);

}  // namespace output
