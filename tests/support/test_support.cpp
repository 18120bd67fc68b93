/*
 * Gives a test a scratch directory by changing the current directory of the whole process, so
 * relative file names land there until the TempDir is destroyed; nested ones must therefore end in
 * reverse order.
 */
#include "tests/support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd");
  previous_ = cwd;
  std::string pattern = (std::filesystem::temp_directory_path() / "quernax-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

TempDir::~TempDir() {
  // Without a way back, nothing is deleted and the directory stays.
  if (chdir(previous_.c_str()) != 0) return;
  std::error_code ec;
  // Give back write permission first so read-only fixtures can be removed.
  // Symbolic links are left alone: chmod would change what they point to (/dev/full, say).
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
    if (!entry.is_symlink(ec)) chmod(entry.path().c_str(), 0755);
  chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& name) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& name) {
  struct stat st;
  // stat follows links, so a dangling link counts as missing.
  return stat(name.c_str(), &st) == 0;
}

bool runningAsRoot() {
  return geteuid() == 0;
}

}  // namespace testing_support
