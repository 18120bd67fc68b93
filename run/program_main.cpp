/*
 * Turns the command line into an exit status. The arguments are first sorted, without side
 * effects, into a request, the program's own options and the DOS-style rest; programMain then acts
 * on the request before it looks at any other field. Help, version and usage errors end there, so
 * they work even with a bad environment setting. The two environment settings are checked next,
 * and only then does batch mode or the interactive program start, inside one try block that turns
 * exceptions into status 1. Usage errors give status 2.
 */
#include "run/program_main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "output/channel.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/memory.h"
#include "platform/tty_terminal.h"
#include "run/batch.h"
#include "run/startup.h"

namespace run {

namespace {

// Has no line end of its own: each message that uses it supplies the one before and the one after.
constexpr const char* UsageHint = "Try 'quernax --help' for more information.";

// The option names, ranges and exit statuses in this text are typed by hand, so a change in
// separateArguments or in programMain's return values has to be repeated here.
constexpr std::string_view HelpText =
    "Usage: quernax [--extended] [--html] [--json] [--tags] [/MDET] [O=answers]\n"
    "               [R=wordlist] [L=margin]\n"
    "       quernax --batch [--extended] [--html] [--json] [--tags]\n"
    "               [--output-dir DIR] [--keep-partial] [--jobs N] [/DET]\n"
    "               [O=answers] [R=wordlist] [L=margin] PROGRAM.BAS...\n"
    "       quernax -h | --help | -V | --version\n"
    "List and cross-reference BASIC programs (*.BAS).\n"
    "\n"
    "Interactive mode (the default) works on the *.BAS files of the current\n"
    "directory and needs a terminal of at least 80 x 24: pick a program with the\n"
    "arrow keys and Enter, answer the five questions; Esc in the program list, or\n"
    "Ctrl-C anywhere, ends the run.\n"
    "\n"
    "DOS-style options (any letter case, any order, blanks or commas between):\n"
    "  /M           monochrome colours (also when NO_COLOR is set)\n"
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
    "  --batch      process the named programs (paths of *.BAS files) in the\n"
    "               order given, without screen and keyboard; answers from O=,\n"
    "               otherwise YNYNF; the word list of R=, otherwise the built-in\n"
    "               list; messages go to standard error; an option that cannot\n"
    "               be honoured (L=abc, L=99, an R= file that cannot be read, an\n"
    "               unknown switch letter) is an error\n"
    "  --output-dir DIR  (batch) write the documents into DIR, not next to each\n"
    "               program\n"
    "  --keep-partial  (batch) keep the documents of a program that was rejected\n"
    "               or stopped (they are removed otherwise)\n"
    "  --jobs N     (batch) make up to N programs at once (the run and processes\n"
    "               it forks); by default one, and one more for each 1.5 MiB of\n"
    "               source, at most one per CPU the run may use; messages,\n"
    "               documents and exit status are those of the programs made in\n"
    "               order\n"
    "  --extended   the extended reading: a line may begin with a number (a\n"
    "               numeric label; GOTO, GOSUB, THEN, ELSE, RESTORE, RESUME,\n"
    "               RETURN, RUN and ON ... GOTO/GOSUB lists use them), lines of\n"
    "               any length, TABs anywhere (to the next multiple of eight),\n"
    "               a UTF-8 byte-order mark, codes from 128 up in strings,\n"
    "               comments and DATA; the page headers show [ QUERNAX+]\n"
    "  --html       also NAME.HTML for every cross-referenced program: the listing\n"
    "               and the cross-reference as one page of links (and INDEX.HTML\n"
    "               for several programs)\n"
    "  --json       also NAME.JSON: the cross-reference for scripts\n"
    "  --tags       also the tags file for editors (labels, SUBs, FUNCTIONs,\n"
    "               DIM SHARED and CONST names), updated in place\n"
    "  -h, --help   show this text\n"
    "  -V, --version  show the version\n"
    "  --           end of the program options\n"
    "\n"
    "Files written for NAME.BAS: NAME.LST (listing), NAME.XRF (user-label\n"
    "cross-reference), NAME.RWD (reserved-word cross-reference); with --html,\n"
    "--json and --tags also NAME.HTML, NAME.JSON and tags.\n"
    "\n"
    "Settings:\n"
    "  QUERNAX_MEMORY   memory for the reference table: bytes, or a number with\n"
    "                   K, M or G (default 64M; 64 bytes a reference, at least\n"
    "                   300 references)\n"
    "  QUERNAX_PRINTER  the printer: a device or file path, or |command\n"
    "                   (default |lp -o raw)\n"
    "  SOURCE_DATE_EPOCH  seconds since 1970: the date of the page headers (UTC)\n"
    "  NO_COLOR         not empty: the monochrome colours of /M\n"
    "\n"
    "Exit status: 0 done; 1 a program was rejected, a document could not be\n"
    "written or the printer failed (batch mode); 2 usage error (unknown option, a\n"
    "name that is no *.BAS file, an option batch mode cannot honour, no terminal\n"
    "for the interactive mode); 128 + N ended by signal N (Ctrl-C: 130).\n";

constexpr std::string_view VersionText = "quernax 2.0\n";

// Ends the process by `signal` with its default action; the status if it does not end it.
void endBySignal(int signal) {
  // The default action of a signal ends the process without flushing stdio, so buffered text would
  // be lost if it were not written out first.
  std::fflush(stdout);
  std::fflush(stderr);
  // With a handler still installed, or the signal ignored, the raise below would not end the
  // process.
  std::signal(signal, SIG_DFL);
  sigset_t set;
  // A blocked signal would only stay pending after the raise. If one is pending already,
  // unblocking it delivers it here, which is why the default action is restored first.
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
}

}  // namespace

// The view is of a string literal, so it stays valid for the whole run.
std::string_view helpText() {
  return HelpText;
}
std::string_view versionText() {
  return VersionText;
}

// Reads the arguments once from left to right and returns at the first help, version or error,
// leaving whatever was collected so far in the result. The order therefore decides: "--help --foo"
// gives Help, "--foo --help" gives UnknownOption. A caller must test request before it uses the
// other fields.
ProgramArguments separateArguments(const std::vector<std::string>& args) {
  using Request = ProgramArguments::Request;
  ProgramArguments result;
  bool optionsEnded = false;
  std::string batchOnly;  // the first option of batch mode given
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool shortOption = arg == "-h" || arg == "-V";
    // rfind with position 0 is a test for the beginning only. Arguments such as "/M", "-x" or a
    // program name go to the DOS-style list, and once optionsEnded is set so does everything else,
    // a second "--" included.
    if (optionsEnded || (arg.rfind("--", 0) != 0 && !shortOption)) {
      result.dosArgs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      result.request = Request::Help;
      return result;
    } else if (arg == "--version" || arg == "-V") {
      result.request = Request::Version;
      return result;
    } else if (arg == "--batch") {
      result.batch = true;
    } else if (arg == "--keep-partial") {
      result.keepPartial = true;
      // Just the first such option is remembered, for the error line. It cannot be refused here,
      // because --batch may still follow.
      if (batchOnly.empty()) batchOnly = arg;
    } else if (arg == "--output-dir" || arg.rfind("--output-dir=", 0) == 0) {
      if (arg == "--output-dir") {
        if (i + 1 == args.size()) {
          result.request = Request::MissingValue;
          result.unknownOption = arg;
          return result;
        }
        // The next argument is taken whatever it looks like: in "--output-dir --html" the
        // directory is "--html". Advancing i keeps it from being read again as an option.
        result.outputDirectory = args[++i];
      } else {
        result.outputDirectory = arg.substr(std::string_view("--output-dir=").size());
      }
      // Catches "--output-dir=" with nothing after it as well as an empty separate argument.
      if (result.outputDirectory.empty()) {
        result.request = Request::MissingValue;
        result.unknownOption = "--output-dir";
        return result;
      }
      if (batchOnly.empty()) batchOnly = "--output-dir";
    } else if (arg == "--jobs" || arg.rfind("--jobs=", 0) == 0) {
      std::string value;
      if (arg == "--jobs") {
        // With no argument left the value stays empty and is refused as BadJobs below, so a
        // missing number needs no request of its own.
        if (i + 1 < args.size()) value = args[++i];
      } else {
        value = arg.substr(std::string_view("--jobs=").size());
      }
      // Digits alone rule out signs and blanks, and the limit of four keeps std::stoi from
      // throwing: "0008" is 8, while "00008" is refused for its length.
      const bool digits = !value.empty() && value.size() <= 4 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      result.jobs = digits ? std::stoi(value) : 0;
      // A value that is not a number arrives here as 0, so this one test refuses both kinds: "abc"
      // becomes 0, and "5000" has four digits but is above 1024. Either way jobs goes back to 0.
      if (result.jobs < 1 || result.jobs > 1024) {
        result.jobs = 0;
        result.request = Request::BadJobs;
        result.unknownOption = "--jobs";
        return result;
      }
      if (batchOnly.empty()) batchOnly = "--jobs";
    } else if (arg == "--extended") {
      result.options.extended = true;
    } else if (arg == "--html") {
      result.options.html = true;
    } else if (arg == "--json") {
      result.options.json = true;
    } else if (arg == "--tags") {
      result.options.tags = true;
    } else {
      // Options without a value are compared whole, so "--html=x" ends here too.
      result.request = Request::UnknownOption;
      result.unknownOption = arg;
      return result;
    }
  }
  // Made after the loop so that --batch counts wherever it stands. An earlier return for help or
  // another error skips this check: "--jobs 4 --help" gives Help.
  if (!result.batch && !batchOnly.empty()) {
    result.request = Request::BatchOnly;
    result.unknownOption = batchOnly;
  }
  return result;
}

// Puts a blank between arguments and none at the ends: "/M" and "O=YNYNF" become "/M O=YNYNF", and
// no arguments give an empty tail. Where one argument ended is not kept, so a blank inside an
// argument looks like a separator.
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
  // With argc 0 there is no program name to skip, and starting at argv + 1 would put the beginning
  // of the range past its end.
  const ProgramArguments arguments =
      separateArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (arguments.request) {
    case ProgramArguments::Request::Help:
      std::fwrite(HelpText.data(), 1, HelpText.size(), stdout);
      // The text may still be in the buffer after fwrite; the flush brings a failed write to
      // light, and the status then is 1.
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ProgramArguments::Request::Version:
      std::fwrite(VersionText.data(), 1, VersionText.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ProgramArguments::Request::UnknownOption:
      std::fprintf(stderr, "quernax: unrecognized option '%s'\n%s\n",
                   printable(arguments.unknownOption).c_str(), UsageHint);
      return 2;
    case ProgramArguments::Request::MissingValue:
      std::fprintf(stderr, "quernax: option '%s' needs a directory\n%s\n",
                   printable(arguments.unknownOption).c_str(), UsageHint);
      return 2;
    case ProgramArguments::Request::BadJobs:
      std::fprintf(stderr, "quernax: option '--jobs' needs a whole number from 1 to 1024\n%s\n",
                   UsageHint);
      return 2;
    case ProgramArguments::Request::BatchOnly:
      std::fprintf(stderr, "quernax: option '%s' is for batch mode only (with --batch)\n%s\n",
                   printable(arguments.unknownOption).c_str(), UsageHint);
      return 2;
    case ProgramArguments::Request::Run:
      break;
  }

  // Only validity is tested here and the parsed value is dropped. The check stands before either
  // mode starts, so a bad setting is reported before the terminal is taken.
  const char* memory = std::getenv("QUERNAX_MEMORY");
  if (!platform::parseMemoryBudget(memory).valid) {
    std::fprintf(stderr,
                 "quernax: QUERNAX_MEMORY='%s' is not a size (bytes, or a number with K, M "
                 "or G, for example QUERNAX_MEMORY=64M)\n",
                 printable(memory).c_str());
    return 2;
  }

  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!platform::parseSourceDateEpoch(epoch).valid) {
    std::fprintf(stderr,
                 "quernax: SOURCE_DATE_EPOCH='%s' is not a number of seconds since 1970-01-01 "
                 "00:00 UTC (for example SOURCE_DATE_EPOCH=1767225600)\n",
                 printable(epoch).c_str());
    return 2;
  }
  platform::useLocaleCharacters();

  // The terminal object lives inside this block, so on an exception it is destroyed before a
  // handler below runs and prints its message.
  try {
    if (arguments.batch) {
      BatchOptions options;
      options.outputDirectory = arguments.outputDirectory;
      options.keepPartial = arguments.keepPartial;
      options.jobs = arguments.jobs;
      options.program = arguments.options;
      // Batch mode gets the arguments as a list, not joined, so a program path with a blank in it
      // stays one argument.
      const int status = runBatch(arguments.dosArgs, options);
      // Stopped by a signal: the process ends by that signal, as it would have without the
      // handler, now that its files are closed and its message is out.
      if (status > 128) endBySignal(status - 128);
      return status;
    }
    if (!platform::TtyTerminal::isTerminal()) {
      std::fprintf(stderr,
                   "quernax: the interactive program needs a terminal on standard input and "
                   "output; use --batch to process programs without one\n%s\n",
                   UsageHint);
      return 2;
    }
    platform::TtyTerminal terminal(0, 1);
    // Set before the run starts, so the hook is in place for the whole of it.
    terminal.setTerminationHook(&output::closeFilesForExit);
    const int status = runQuernax(joinCommandTail(arguments.dosArgs), terminal, arguments.options);
    terminal.restore();
    return status;
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler must stand first to be reached. Its
    // message is a fixed text, which needs no string to be built when memory has run out.
    output::closeFilesForExit();
    std::fprintf(stderr, "quernax: Sorry, Not Enough Memory !\n");
    return 1;
  } catch (const std::exception& e) {
    output::closeFilesForExit();
    std::fprintf(stderr, "quernax: %s\n", e.what());
    return 1;
  }
}

}  // namespace run
