#include "run/program_main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "output/channel.h"
#include "output/text_file.h"
#include "platform/memory.h"
#include "platform/tty_terminal.h"
#include "run/batch.h"
#include "run/startup.h"

namespace run {

namespace {

constexpr const char* UsageHint = "Try 'quernax --help' for more information.";

constexpr std::string_view HelpText =
    "Usage: quernax [--extended] [/MDET] [O=answers] [R=wordlist] [L=margin]\n"
    "       quernax --batch [--extended] [/DET] [O=answers] [R=wordlist] [L=margin]\n"
    "               PROGRAM...\n"
    "       quernax --help | --version\n"
    "List and cross-reference the BASIC programs (*.BAS) of the current directory.\n"
    "\n"
    "Interactive mode (the default) needs a terminal of at least 80 x 25: pick a\n"
    "program with the arrow keys and Enter, answer the five questions; Esc in the\n"
    "program list ends the run.\n"
    "\n"
    "DOS-style options (any letter case, any order, blanks or commas between):\n"
    "  /M           monochrome colours\n"
    "  /D           PCL compressed print (listing lines of 118 characters)\n"
    "  /E           ESC/P condensed print (118 characters)\n"
    "  /T           ESC/P 12 characters per inch (84 characters)\n"
    "  O=YNYNF      preset answers, not asked: Full listing, Selective listing,\n"
    "               User label X-Ref, Reserved word X-Ref (Y or N), then\n"
    "               F (files) or P (printer)\n"
    "  R=wordlist   use this word-list file (one reserved word per line)\n"
    "  L=margin     a left margin of 0 to 10 blanks on every printed line\n"
    "\n"
    "Program options:\n"
    "  --batch      process the named programs (*.BAS files of the current\n"
    "               directory) in the order given, without screen and keyboard;\n"
    "               answers from O=, otherwise YNYNF; the word list of R=,\n"
    "               otherwise the built-in list; messages go to standard error\n"
    "  --extended   the extended reading: a line may begin with a number (a\n"
    "               numeric label; GOTO, GOSUB, THEN, ELSE, RESTORE, RESUME,\n"
    "               RETURN, RUN and ON ... GOTO/GOSUB lists use them), lines of\n"
    "               any length, TABs anywhere (to the next multiple of eight),\n"
    "               a UTF-8 byte-order mark, codes from 128 up in strings,\n"
    "               comments and DATA; the page headers show [ QUERNAX+]\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "  --           end of the program options\n"
    "\n"
    "Files written for NAME.BAS, in the current directory: NAME.LST (listing),\n"
    "NAME.XRF (user-label cross-reference), NAME.RWD (reserved-word\n"
    "cross-reference).\n"
    "\n"
    "Settings:\n"
    "  QUERNAX_MEMORY   memory for the reference table: bytes, or a number with\n"
    "                   K, M or G (default 64M; 64 bytes a reference, at least\n"
    "                   300 references)\n"
    "  QUERNAX_PRINTER  the printer: a device or file path, or |command\n"
    "                   (default |lp -o raw)\n"
    "\n"
    "Exit status: 0 done; 1 a program was rejected or a document could not be\n"
    "written (batch mode); 2 usage error (unknown option, a name that is no *.BAS\n"
    "file here, no terminal for the interactive mode).\n";

constexpr std::string_view VersionText = "quernax 2.0\n";

// A signal or a lost terminal ends the run: files keep what was written so far.
void closeFilesOnExit() {
  bool atEnd = false;
  output::readTextLine("", atEnd);
  output::closeOutputForExit();
}

}  // namespace

std::string_view helpText() {
  return HelpText;
}
std::string_view versionText() {
  return VersionText;
}

ProgramArguments separateArguments(const std::vector<std::string>& args) {
  ProgramArguments result;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (optionsEnded || arg.rfind("--", 0) != 0) {
      result.dosArgs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      result.request = ProgramArguments::Request::Help;
      return result;
    } else if (arg == "--version") {
      result.request = ProgramArguments::Request::Version;
      return result;
    } else if (arg == "--batch") {
      result.batch = true;
    } else if (arg == "--extended") {
      result.extended = true;
    } else {
      result.request = ProgramArguments::Request::UnknownOption;
      result.unknownOption = arg;
      return result;
    }
  }
  return result;
}

std::string joinCommandTail(const std::vector<std::string>& args) {
  std::string tail;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args[i];
  }
  return tail;
}

int programMain(int argc, char** argv) {
  // A file-size limit makes a write fail (reported as a full disk) instead of ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
  const ProgramArguments arguments =
      separateArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (arguments.request) {
    case ProgramArguments::Request::Help:
      std::fwrite(HelpText.data(), 1, HelpText.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ProgramArguments::Request::Version:
      std::fwrite(VersionText.data(), 1, VersionText.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ProgramArguments::Request::UnknownOption:
      std::fprintf(stderr, "quernax: unrecognized option '%s'\n%s\n",
                   arguments.unknownOption.c_str(), UsageHint);
      return 2;
    case ProgramArguments::Request::Run:
      break;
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
    if (arguments.batch) return runBatch(arguments.dosArgs, arguments.extended);
    if (!platform::TtyTerminal::isTerminal()) {
      std::fprintf(stderr,
                   "quernax: the interactive program needs a terminal on standard input and "
                   "output; use --batch to process programs without one\n%s\n",
                   UsageHint);
      return 2;
    }
    platform::TtyTerminal terminal(0, 1);
    terminal.setTerminationHook(&closeFilesOnExit);
    const int status = runQuernax(joinCommandTail(arguments.dosArgs), terminal, arguments.extended);
    terminal.restore();
    return status;
  } catch (const std::bad_alloc&) {
    closeFilesOnExit();
    std::fprintf(stderr, "quernax: Sorry, Not Enough Memory !\n");
    return 1;
  } catch (const std::exception& e) {
    closeFilesOnExit();
    std::fprintf(stderr, "quernax: %s\n", e.what());
    return 1;
  }
}

}  // namespace run
