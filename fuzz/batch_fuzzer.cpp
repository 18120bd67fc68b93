// The whole document pipeline on arbitrary program bytes, through batch mode's entry point in
// the process: reading, rejection checks, listing, both cross-references and the overflow
// notice. The first input byte chooses the answers (the four questions, files or printer), the
// print mode, the margin and a memory budget (a table of 306 references, so that overflows
// happen, or a larger one); the rest is the program FUZZ.BAS. The run must end with status 0 or 1,
// never change the program file, leave every document it completed ending with the reset string
// and form feed line, and leave no document when the program failed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "run/batch.h"

using fuzzing::check;

namespace {

bool endsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::workDirectory();
  setenv("QUERNAX_PRINTER", "/dev/null", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string program(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fuzzing::InWorkDirectory inWorkDirectory;
  std::remove("FUZZ.LST");
  std::remove("FUZZ.XRF");
  std::remove("FUZZ.RWD");
  fuzzing::writeBytes("FUZZ.BAS", program);

  std::string answers = "O=";
  for (int bit = 0; bit < 4; ++bit) answers += (choice >> bit) & 1 ? 'Y' : 'N';
  const bool toPrinter = (choice & 0x80) != 0;  // the printer is /dev/null
  answers += toPrinter ? 'P' : 'F';
  setenv("QUERNAX_MEMORY", (choice & 0x10) ? "25K" : "1M", 1);  // 306 or 16290 references
  std::vector<std::string> args = {answers, "FUZZ.BAS"};
  if (choice & 0x20) args.insert(args.begin(), "/T");
  if (choice & 0x40) args.insert(args.begin(), "L=7");

  const int status = run::runBatch(args);
  check(status == 0 || status == 1, "batch status");
  check(fuzzing::readBytes("FUZZ.BAS") == program, "the program file was changed");
  if (toPrinter) {
    check(!fuzzing::fileExists("FUZZ.LST") && !fuzzing::fileExists("FUZZ.XRF") &&
              !fuzzing::fileExists("FUZZ.RWD"),
          "a document file in printer mode");
  } else if (status == 0) {
    const bool listing = (choice & 3) != 0;
    const std::string lst = fuzzing::readBytes("FUZZ.LST");
    if (listing) check(endsWith(lst, "\f\r\n"), "a completed listing without its end line");
    if (choice & 4) check(endsWith(fuzzing::readBytes("FUZZ.XRF"), "\f\r\n"), "the .XRF end");
    if (choice & 8) check(endsWith(fuzzing::readBytes("FUZZ.RWD"), "\f\r\n"), "the .RWD end");
  } else {
    check(!fuzzing::fileExists("FUZZ.LST") && !fuzzing::fileExists("FUZZ.XRF") &&
              !fuzzing::fileExists("FUZZ.RWD"),
          "a program that failed left a document");
  }
  return 0;
}
