#include "run/program_main.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "output/channel.h"
#include "output/text_file.h"
#include "platform/memory.h"
#include "platform/tty_terminal.h"
#include "run/batch.h"
#include "run/startup.h"

namespace run {

namespace {

constexpr const char* UsageHint = "Try 'quernax --help' for more information.";

constexpr const char* HelpText =
    "Usage: quernax [/MDET] [O=ansF] [R=WORDLIST] [L=n]\n"
    "       quernax --batch [/DET] [O=ansF] [R=WORDLIST] [L=n] PROGRAM.BAS...\n"
    "List and cross-reference the BASIC programs (*.BAS) of the current directory.\n"
    "\n"
    "Interactive mode (the default) needs a terminal of at least 80 x 25: pick a program\n"
    "with the arrow keys and Enter, answer the five questions, Esc ends the run.\n"
    "\n"
    "Options (DOS style, any letter case, in any order):\n"
    "  /M         monochrome colours\n"
    "  /D         PCL compressed print (118 columns)\n"
    "  /E         ESC/P condensed print (118 columns)\n"
    "  /T         ESC/P 12 characters per inch (84 columns)\n"
    "  O=ynyyf    preset answers: Full listing, Selective listing, User label X-Ref,\n"
    "             Reserved word X-Ref (Y or N), then F (files) or P (printer)\n"
    "  R=NAME     use the word-list file NAME (one reserved word per line)\n"
    "  L=n        left margin of n blanks (0 to 10)\n"
    "\n"
    "Program options:\n"
    "  --batch    process the named programs without the screen; messages go to\n"
    "             standard error; answers from O= or Y N Y N F\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Files written for NAME.BAS: NAME.LST (listing), NAME.XRF (user-label\n"
    "cross-reference), NAME.RWD (reserved-word cross-reference).\n"
    "\n"
    "Settings:\n"
    "  QUERNAX_MEMORY   memory for references, bytes or with K, M, G (default 64M)\n"
    "  QUERNAX_PRINTER  the printer: a device or file path, or |command (default |lp -o raw)\n"
    "\n"
    "Exit status: 0 done; 1 a program was rejected or a document could not be written\n"
    "(batch mode); 2 usage error.\n";

// A signal or a lost terminal ends the run: files keep what was written so far.
void closeFilesOnExit() {
  bool atEnd = false;
  output::readTextLine("", atEnd);
  output::closeOutputForExit();
}

std::string joinTail(const std::vector<std::string>& args) {
  std::string tail;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args[i];
  }
  return tail;
}

}  // namespace

int programMain(int argc, char** argv) {
  bool batch = false;
  bool optionsEnded = false;
  std::vector<std::string> dosArgs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.rfind("--", 0) != 0) {
      dosArgs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      std::fputs(HelpText, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("QUERNAX v2.0");
      return 0;
    } else if (arg == "--batch") {
      batch = true;
    } else {
      std::fprintf(stderr, "quernax: unknown option '%s'\n%s\n", arg.c_str(), UsageHint);
      return 2;
    }
  }

  const char* memory = std::getenv("QUERNAX_MEMORY");
  if (!platform::parseMemoryBudget(memory).valid) {
    std::fprintf(stderr,
                 "quernax: QUERNAX_MEMORY='%s' is not a size (bytes, or a number with K, M "
                 "or G, for example QUERNAX_MEMORY=64M)\n",
                 memory);
    return 2;
  }

  try {
    if (batch) return runBatch(dosArgs);
    if (!platform::TtyTerminal::isTerminal()) {
      std::fprintf(stderr,
                   "quernax: the interactive program needs a terminal; use --batch to process "
                   "programs without one\n%s\n",
                   UsageHint);
      return 2;
    }
    platform::TtyTerminal terminal(0, 1);
    terminal.setTerminationHook(&closeFilesOnExit);
    const int status = runQuernax(joinTail(dosArgs), terminal);
    terminal.restore();
    return status;
  } catch (const std::exception& e) {
    closeFilesOnExit();
    std::fprintf(stderr, "quernax: %s\n", e.what());
    return 1;
  }
}

}  // namespace run
