#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos_files.h"

extern char** environ;

namespace platform {

namespace {

constexpr const char* DefaultPrinter = "|lp -o raw";

struct PrinterState {
  int handle = -1;      // where the job's bytes go (file, device or pipe); -1 = not open
  pid_t command = -1;   // the command reading the pipe; -1 when the printer is a path
  int errors = -1;      // the file that receives the command's standard error; -1 none
  bool failed = false;  // the job has failed: not opened, or a write failed
  std::string detail;   // why, when no line of the command's standard error tells it
};

PrinterState printer;

// The text of a failure for the message line: control characters (a command may write escape
// sequences) become "?", so that the text shows as it is wherever it is shown.
std::string shownText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return shown;
}

void fail(const std::string& detail) {
  if (!printer.failed) printer.detail = shownText(detail);
  printer.failed = true;
}

// An unnamed file for the command's standard error, removed as soon as it is made.
int errorFile() {
  const char* directory = std::getenv("TMPDIR");
  std::string pattern =
      std::string(directory && *directory ? directory : "/tmp") + "/quernax-printer-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

// The first line of what the command wrote on its standard error, without its line end.
std::string firstErrorLine() {
  if (printer.errors < 0) return "";
  char text[512];
  const ssize_t n = pread(printer.errors, text, sizeof text, 0);
  if (n <= 0) return "";
  std::string_view line(text, static_cast<std::size_t>(n));
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return shownText(line);
}

// Starts /bin/sh -c command with its standard input on a new pipe, its output going to
// /dev/null and its errors to errorFile(); keeps the pipe's writing end as the printer.
bool startCommand(const std::string& command) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    fail(std::string("the printer command cannot be started: ") + std::strerror(errno));
    return false;
  }
  printer.errors = errorFile();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (printer.errors >= 0)
    posix_spawn_file_actions_adddup2(&actions, printer.errors, STDERR_FILENO);
  else
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  // The command gets the default SIGPIPE and SIGXFSZ even if this program ignores them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::string shell = "sh";
  std::string dashC = "-c";
  std::string text = command;
  char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
  pid_t pid = -1;
  int failed = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  if (failed != 0) {
    close(ends[1]);
    fail(std::string("the printer command cannot be started: ") + std::strerror(failed));
    return false;
  }
  printer.handle = ends[1];
  printer.command = pid;
  return true;
}

// What the command's end tells of the job. A command that ended badly says more than a write
// that found its pipe shut, so its word replaces what the writes noted.
void judgeCommand(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  printer.failed = true;
  const std::string line = firstErrorLine();
  if (!line.empty())
    printer.detail = line;  // the command's own word comes first
  else if (WIFEXITED(status))
    printer.detail =
        "the printer command exited with status " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    printer.detail =
        std::string("the printer command was killed (") + strsignal(WTERMSIG(status)) + ")";
  else
    printer.detail = "the printer command ended abnormally";
}

}  // namespace

bool printerOpen() {
  if (printerIsOpen()) return true;
  if (printer.failed) return false;  // the job has failed already: nothing more is tried
  const char* value = std::getenv("QUERNAX_PRINTER");
  std::string setting = value != nullptr && *value != '\0' ? value : DefaultPrinter;
  if (setting[0] == '|') return startCommand(setting.substr(1));
  int handle = openHandle(setting, O_WRONLY | O_APPEND | O_CREAT);
  if (handle < 0) {
    fail(setting + ": " + std::strerror(errno));
    return false;
  }
  printer.handle = handle;
  return true;
}

void printerWrite(std::string_view bytes) {
  if (!printerIsOpen() || printer.failed || bytes.empty()) return;
  // A command that has already ended leaves a pipe nobody reads; the write then raises SIGPIPE,
  // which would end this program. Hold the signal back while writing and take it away again.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  sigset_t pending;
  sigpending(&pending);
  bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;

  int err = 0;
  const std::size_t written = writeAll(printer.handle, bytes, err);

  if (err == EPIPE && !pendingBefore) {
    timespec noWait{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (err == EPIPE)
    fail("the printer command stopped reading");
  else if (err != 0)
    fail(std::strerror(err));
  else if (written < bytes.size())
    fail("the printer took only part of the text");
}

PrinterOutcome printerClose() {
  if (printer.handle >= 0 && close(printer.handle) != 0 && errno != EINTR && printer.command < 0)
    fail(std::strerror(errno));
  if (printer.command > 0) {
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(printer.command, &status, 0)) < 0 && errno == EINTR) {
    }
    if (ended == printer.command) judgeCommand(status);
  }
  if (printer.failed && printer.command > 0) {
    // A line of the command's own beats the program's guess (a write that found the pipe shut).
    const std::string line = firstErrorLine();
    if (!line.empty()) printer.detail = line;
  }
  if (printer.errors >= 0) close(printer.errors);
  PrinterOutcome outcome{printer.failed, printer.detail};
  printer = PrinterState{};
  return outcome;
}

bool printerIsOpen() {
  return printer.handle >= 0;
}

}  // namespace platform
