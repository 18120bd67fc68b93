// Helpers shared by the test binaries: a fresh temporary directory made current for one test,
// file helpers, and a whole-program reset with a scripted terminal and a fixed clock.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// Makes a new temporary directory the current directory; the destructor goes back and removes it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void writeFile(const std::string& name, std::string_view bytes);
std::string readFile(const std::string& name);
bool fileExists(const std::string& name);

// True when the tests run with privileges that ignore permission bits (root).
bool runningAsRoot();

}  // namespace testing_support
