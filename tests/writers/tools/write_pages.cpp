// Writes the pages of programs for the browser check and the benchmark: each named program of
// the current directory is processed by the real program (as in the writers' tests), then its
// NAME.HTML, NAME.JSON and tags lines are written, and INDEX.HTML when there are several. With
// --time, the time of each program's run and of each writer goes to standard output (with
// --repeat N, the quickest of N runs of each writer).
//
// usage: writers_pages [--time] [--repeat N] [--answers YNYYF] PROGRAM.BAS...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/dos_errors.h"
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
  int repeat = 1;  // each writer runs this many times; the quickest time is shown
  std::string answers = "YNYYF";
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--time") {
      timed = true;
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--answers" && i + 1 < argc) {
      answers = argv[++i];
    } else {
      programs.push_back(arg);
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr,
                 "usage: writers_pages [--time] [--repeat N] [--answers YNYYF] PROGRAM.BAS...\n");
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
    // Each step `repeat` times, its quickest time kept (the machine's other work only adds).
    double indexTime = 1e9, htmlTime = 1e9, jsonTime = 1e9, tagsTime = 1e9;
    int html = 0, json = 0, tags = 0;
    writers::NameIndex names;
    for (int k = 0; k < repeat; ++k) {
      start = std::chrono::steady_clock::now();
      names = writers::makeNameIndex(run->documents);
      indexTime = std::min(indexTime, secondsSince(start));
      start = std::chrono::steady_clock::now();
      html = writers::writeHtmlPage(run->documents, names);
      htmlTime = std::min(htmlTime, secondsSince(start));
      start = std::chrono::steady_clock::now();
      json = writers::writeJsonDocument(run->documents, names);
      jsonTime = std::min(jsonTime, secondsSince(start));
      start = std::chrono::steady_clock::now();
      tags = writers::updateTagsFile(run->documents, names);
      tagsTime = std::min(tagsTime, secondsSince(start));
    }
    index.push_back(writers::makeIndexEntry(run->documents, names));
    for (const int error : {html, json, tags}) {
      if (error == 0) continue;
      std::fprintf(stderr, "writers_pages: %s: %s\n", name.c_str(),
                   output::dosErrorText(error).c_str());
      status = 1;
    }
    if (timed)
      std::printf(
          "%s: %zu lines; run %.3f s, index %.3f s, html %.3f s, json %.3f s, tags %.3f s\n",
          name.c_str(), run->documents.lines.size(), runTime, indexTime, htmlTime, jsonTime,
          tagsTime);
  }
  if (programs.size() > 1) {
    const int error = writers::writeIndexPage("", writers_test::FixedStamp, index);
    if (error != 0) {
      std::fprintf(stderr, "writers_pages: INDEX.HTML: %s\n", output::dosErrorText(error).c_str());
      status = 1;
    }
  }
  return status;
}
