// Shared by the fuzz targets: a private working directory for the whole fuzzing process, and
// the program's state set up the way the scanner and the reader expect it without a screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzing {

// A fresh temporary directory, made once per process and removed at its normal end.
const std::string& workDirectory();

// Makes the work directory current for one input; goes back to the previous directory after,
// so that libFuzzer's own relative paths (corpus, artifacts) keep working.
class InWorkDirectory {
 public:
  InWorkDirectory();
  ~InWorkDirectory();
  InWorkDirectory(const InWorkDirectory&) = delete;
  InWorkDirectory& operator=(const InWorkDirectory&) = delete;

 private:
  int previous_;
};

// Writes the bytes to the named file in the current directory, replacing it.
void writeBytes(const std::string& name, std::string_view bytes);

// The whole file, or "" when it cannot be read.
std::string readBytes(const std::string& name);

// TRUE when the name exists in the current directory.
bool fileExists(const std::string& name);

// Resets every subsystem, loads the built-in word list, sizes the reference table for maxRefs
// references and routes messages to a sink that drops them (no terminal, no key waits).
void setUpScanner(std::int32_t maxRefs);

// Aborts with the message when the condition is false (a finding for libFuzzer).
void check(bool condition, const char* what);

}  // namespace fuzzing
