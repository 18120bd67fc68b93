#include "writers/program_documents.h"

#include <algorithm>
#include <cstddef>

#include "scanner/tokenizer.h"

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

LineKind classifyLine(const std::string& copy) {
  std::size_t begin = 0, end = copy.size();
  while (begin < end && (copy[begin] == ' ' || copy[begin] == '\0')) ++begin;
  while (end > begin && (copy[end - 1] == ' ' || copy[end - 1] == '\0')) --end;
  const std::string_view source(copy.data() + begin, end - begin);
  if (!source.empty() && source[0] == '\'') return LineKind::Comment;
  using scanner::detail::startsWithNoCase;
  const bool rem = source.size() >= 4 ? startsWithNoCase(source.data(), source.size(), "REM ")
                                      : source.size() == 3 &&
                                            startsWithNoCase(source.data(), source.size(), "REM");
  return rem ? LineKind::Rem : LineKind::Code;
}

std::string listingCopy(const std::string& raw) {
  std::size_t tabs = 0;
  while (tabs < raw.size() && raw[tabs] == '\t') ++tabs;
  std::string copy = std::string(tabs * 3, ' ') + raw.substr(tabs);
  if (copy.empty()) copy = " ";
  return copy;
}

}  // namespace writers
