#include "writers/tags_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "output/file_ops.h"
#include "platform/dos_files.h"
#include "writers/name_index.h"
#include "writers/text_out.h"

namespace writers {

namespace {

// The lines every file begins with (they sort before any tag: "!" is below every letter).
constexpr std::string_view Header[] = {
    "!_TAG_FILE_ENCODING\tutf-8\t//",
    "!_TAG_FILE_FORMAT\t2\t/kind and line fields after ;\"/",
    "!_TAG_FILE_SORTED\t1\t/sorted by byte value/",
    "!_TAG_PROGRAM_NAME\tQUERNAX\t//",
};

std::string tagLine(std::string_view name, const std::string& file, std::uint32_t line, char kind) {
  std::string text(name);
  text += '\t';
  text += file;
  text += '\t';
  putNumber(text, line);
  text += ";\"\tkind:";
  text += kind;
  text += "\tline:";
  putNumber(text, line);
  return text;
}

// The file field of a line: between its first and second TAB.
std::string_view fileField(std::string_view line) {
  const std::size_t first = line.find('\t');
  if (first == std::string_view::npos) return {};
  const std::size_t second = line.find('\t', first + 1);
  if (second == std::string_view::npos) return {};
  return line.substr(first + 1, second - first - 1);
}

// The lines of an existing file; false when it exists and cannot be read. Only a regular file
// is read: a device would give bytes without end (a link to /dev/zero filled the memory), and
// neither it nor a FIFO holds tags to keep; they are refused as a directory is.
bool readLines(const std::string& path, std::vector<std::string>& lines, int& errorNumber) {
  const int handle = platform::openHandle(path, O_RDONLY);
  if (handle < 0) {
    if (errno == ENOENT) return true;
    errorNumber = output::errorNumberFromErrno(errno, path);
    return false;
  }
  struct stat status {};
  if (fstat(handle, &status) == 0 && !S_ISREG(status.st_mode)) {
    ::close(handle);
    errorNumber = output::errorNumberFromErrno(EISDIR, path);
    return false;
  }
  std::string text;
  char block[65536];
  while (true) {
    const ssize_t n = ::read(handle, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      errorNumber = output::errorNumberFromErrno(errno, path);
      ::close(handle);
      return false;
    }
    if (n == 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  ::close(handle);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    at = end + 1;
  }
  return true;
}

}  // namespace

std::string tagsFileField(const ProgramDocuments& documents) {
  return documents.sourcePath.empty() ? documents.programName : documents.sourcePath;
}

bool fitsTagsFile(std::string_view file) {
  return file.find_first_of("\t\r\n") == std::string_view::npos;
}

std::vector<std::string> tagLines(const ProgramDocuments& documents) {
  NameIndex index = makeNameIndex(documents);
  return tagLines(documents, index);
}

std::vector<std::string> tagLines(const ProgramDocuments& documents, NameIndex& index) {
  std::vector<std::string> lines;
  const xref::CrossReference* x = documents.userLabels;
  const std::string file = tagsFileField(documents);
  if (!x || !fitsTagsFile(file)) return lines;
  findDeclarations(index);
  std::vector<bool> header(documents.lines.size() + 1, false);
  for (const Procedure& p : index.procedures) header[p.firstLine] = true;
  // Every definition of the label section, under the spelling it is written with there.
  for (std::uint32_t g = 0; g < x->labelGroups; ++g) {
    const xref::Group& group = x->groups[g];
    const NameKind kind = index.groups[g].kind;
    for (std::uint32_t e = group.first; e < group.first + group.count; ++e) {
      const xref::Occurrence& o = x->occurrences[e];
      if (!o.definition) continue;
      // A procedure's other definitions (a label of the same name) are labels.
      char letter = kind == NameKind::NumericLabel ? NumericLabelTag : LabelTag;
      if (o.line < header.size() && header[o.line])
        letter = kind == NameKind::Function ? FunctionTag : SubTag;
      lines.push_back(tagLine(x->spelling(o), file, o.line, letter));
    }
  }
  for (const Declaration& d : index.declarations)
    lines.push_back(tagLine(x->names->spelling(d.spelling), file, d.line,
                            d.constant ? ConstantTag : SharedTag));
  return lines;
}

int updateTagsFile(const ProgramDocuments& documents) {
  NameIndex index = makeNameIndex(documents);
  return updateTagsFile(documents, index);
}

ProgramTags programTags(const ProgramDocuments& documents, NameIndex& index) {
  ProgramTags tags;
  tags.path = inOutputDirectory(documents, "tags");
  tags.file = tagsFileField(documents);
  tags.lines = tagLines(documents, index);
  return tags;
}

int updateTagsFile(const ProgramDocuments& documents, NameIndex& index) {
  const ProgramTags tags = programTags(documents, index);
  return updateTagsFile(tags.path, {&tags});
}

int updateTagsFile(const std::string& path, const std::vector<const ProgramTags*>& programs) {
  // Runs updating the file at once take turns: each reads the file the one before put back.
  const platform::DirectoryLock turn(path.substr(0, path.rfind('/') + 1));
  // A read-only file is refused as the other documents' files are.
  if (platform::isReadOnlyFile(path)) return output::createErrorNumber(EACCES, path);
  std::vector<std::string> old;
  int errorNumber = 0;
  if (!readLines(path, old, errorNumber)) return errorNumber;
  std::vector<std::string_view> replaced;
  for (const ProgramTags* p : programs) replaced.push_back(p->file);
  std::sort(replaced.begin(), replaced.end());
  std::vector<std::string> lines;
  for (std::string& line : old) {
    if (line.rfind("!_TAG_", 0) == 0) continue;  // written anew
    // The lines of the programs updated, replaced.
    if (std::binary_search(replaced.begin(), replaced.end(), fileField(line))) continue;
    lines.push_back(std::move(line));
  }
  for (const ProgramTags* p : programs) lines.insert(lines.end(), p->lines.begin(), p->lines.end());
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());

  // The new file beside the old one, then put in its place. It is made new: a file or link of
  // its name (left by a run that was killed, or put there by someone else) is never written
  // through.
  const std::string fresh = path + ".new";
  BlockFile out;
  if (!out.openNew(fresh)) return out.errorNumber;
  for (const std::string_view h : Header) {
    out.put(h);
    out.put('\n');
  }
  for (const std::string& line : lines) {
    out.put(line);
    out.put('\n');
    out.mayFlush();
  }
  errorNumber = out.finish();
  if (errorNumber == 0 && std::rename(fresh.c_str(), path.c_str()) != 0)
    errorNumber = output::errorNumberFromErrno(errno, path);
  if (errorNumber != 0) std::remove(fresh.c_str());
  return errorNumber;
}

}  // namespace writers
