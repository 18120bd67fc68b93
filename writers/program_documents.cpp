#include "writers/program_documents.h"

#include <algorithm>
#include <cstddef>

namespace writers {

namespace {

bool isLower(char c) {
  return c >= 'a' && c <= 'z';
}

}  // namespace

std::string documentName(const std::string& programName, const std::string& extension) {
  // The letters of the new extension follow the case of the program's three, the fourth and
  // later that of its last.
  const std::size_t base = programName.size() >= 3 ? programName.size() - 3 : 0;
  const std::string own = programName.substr(base);
  std::string name = programName.substr(0, base);
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const std::size_t k = own.empty() ? 0 : std::min(i, own.size() - 1);
    const bool lower = !own.empty() && isLower(own[k]);
    const char c = extension[i];
    name.push_back(lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return name;
}

std::string inOutputDirectory(const ProgramDocuments& documents, const std::string& name) {
  const std::string& dir = documents.outputDirectory;
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace writers
