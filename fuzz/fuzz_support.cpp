/*
 * Gives the fuzz targets their scratch directory, file helpers and scanner state, and ends the
 * process when a check fails. The file helpers resolve relative names against the current
 * directory, so a target holds an InWorkDirectory while it calls them.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/screen.h"
#include "run/startup.h"
#include "state/settings.h"
#include "wordlists/reserved_words.h"

namespace fuzzing {

const std::string& workDirectory() {
  static const std::string path = [] {
    // mkdtemp overwrites the six X characters in place, so the string must be writable and
    // afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "quernax-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("quernax fuzz: temporary directory");
      std::abort();
    }
    // The directory goes when the process ends normally (the fuzzer's -runs or time limit).
    static const std::string removeAtExit = pattern;
    // The handler captures nothing, as atexit takes a plain function pointer, hence the static
    // copy, which is built before registration and so outlives the handler's run.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return pattern;
  }();
  return path;
}

// An open descriptor, unlike a relative path, still leads back after chdir.
InWorkDirectory::InWorkDirectory() : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
  check(previous_ >= 0 && chdir(workDirectory().c_str()) == 0, "entering the work directory");
}

InWorkDirectory::~InWorkDirectory() {
  if (fchdir(previous_) != 0) std::perror("quernax fuzz: leaving the work directory");
  close(previous_);
}

void writeBytes(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(out), "writing the fuzz input file");
}

std::string readBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& name) {
  return access(name.c_str(), F_OK) == 0;
}

void setUpScanner(std::int32_t maxRefs) {
  // The reset comes first so that it cannot undo the settings made below.
  run::resetAllState();
  state::Settings& s = state::settings;
  state::makeScreenLines(s);
  state::makeMarginTexts(s);
  state::derivePrintSettings(s);
  s.MaxRefs = maxRefs;
  s.MaxRefsText = state::formatNumber5(maxRefs);
  wordlists::loadBuiltInWordList();
  console::console.messageSink = [](const std::string&) {};
}

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "quernax fuzz: check failed: %s\n", what);
  // abort skips the atexit handlers, so a failed check leaves the work directory on disk.
  std::abort();
}

}  // namespace fuzzing
