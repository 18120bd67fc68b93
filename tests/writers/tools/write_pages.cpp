// Writes the pages of programs for the browser check and the benchmark: each named program of
// the current directory is processed by the real program (as in the writers' tests), then its
// NAME.HTML, NAME.JSON and tags lines are written, and INDEX.HTML when there are several. With
// --time, the time of each program's run and of each writer goes to standard output.
//
// usage: writers_pages [--time] [--answers YNYYF] PROGRAM.BAS...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/writers/run_documents.h"
#include "writers/html_page.h"
#include "writers/index_page.h"
#include "writers/json_document.h"
#include "writers/name_index.h"
#include "writers/tags_file.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  bool timed = false;
  std::string answers = "YNYYF";
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--time") {
      timed = true;
    } else if (arg == "--answers" && i + 1 < argc) {
      answers = argv[++i];
    } else {
      programs.push_back(arg);
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr, "usage: writers_pages [--time] [--answers YNYYF] PROGRAM.BAS...\n");
    return 2;
  }
  std::vector<writers::IndexEntry> index;
  int status = 0;
  for (const std::string& name : programs) {
    auto start = std::chrono::steady_clock::now();
    const auto run = writers_test::runExistingProgram(name, answers);
    if (!run) {
      std::fprintf(stderr, "writers_pages: %s: no such program in this directory\n", name.c_str());
      return 2;
    }
    const double runTime = secondsSince(start);
    if (timed) {
      start = std::chrono::steady_clock::now();
      writers::NameIndex ix = writers::makeNameIndex(run->documents);
      std::printf("index %.3f s\n", secondsSince(start));
      start = std::chrono::steady_clock::now();
      std::vector<writers::NameSpan> spans;
      for (std::uint32_t n = 1; n <= run->documents.lines.size(); ++n) ix.namesOf(n, spans);
      std::printf("names %.3f s\n", secondsSince(start));
      start = std::chrono::steady_clock::now();
      for (int k = 0; k < (std::getenv("PAGES_REPEAT") ? 10 : 1); ++k) {
        writers::BlockFile memory;
        memory.open("/dev/null");
        writers::renderHtmlPage(run->documents, memory);
        std::printf("html in memory %.3f s (%zu bytes)\n", secondsSince(start),
                    memory.text().size());
      }
    }
    start = std::chrono::steady_clock::now();
    const int html = writers::writeHtmlPage(run->documents);
    const double htmlTime = secondsSince(start);
    start = std::chrono::steady_clock::now();
    const int json = writers::writeJsonDocument(run->documents);
    const double jsonTime = secondsSince(start);
    start = std::chrono::steady_clock::now();
    const int tags = writers::updateTagsFile(run->documents);
    const double tagsTime = secondsSince(start);
    index.push_back(writers::makeIndexEntry(run->documents));
    for (const int error : {html, json, tags}) {
      if (error == 0) continue;
      std::fprintf(stderr, "writers_pages: %s: %s\n", name.c_str(),
                   writers::writeFailureMessage(error).c_str());
      status = 1;
    }
    if (timed)
      std::printf("%s: %zu lines; run %.3f s, html %.3f s, json %.3f s, tags %.3f s\n",
                  name.c_str(), run->documents.lines.size(), runTime, htmlTime, jsonTime, tagsTime);
  }
  if (programs.size() > 1) {
    const int error = writers::writeIndexPage("", writers_test::FixedStamp, index);
    if (error != 0) {
      std::fprintf(stderr, "writers_pages: INDEX.HTML: %s\n",
                   writers::writeFailureMessage(error).c_str());
      status = 1;
    }
  }
  return status;
}
