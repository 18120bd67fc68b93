#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/dos_files.h"

extern char** environ;

namespace platform {

namespace {

constexpr const char* DefaultPrinter = "|lp -o raw";

struct PrinterState {
  int handle = -1;     // where the document's bytes go (file, device or pipe); -1 = closed
  pid_t command = -1;  // the command reading the pipe; -1 when the printer is a path
};

PrinterState printer;

// Starts /bin/sh -c command with its standard input on a new pipe and its output and errors
// going to /dev/null; keeps the pipe's writing end as the printer.
bool startCommand(const std::string& command) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
    return false;
  }
  printer.handle = ends[1];
  printer.command = pid;
  return true;
}

}  // namespace

bool printerOpen() {
  if (printerIsOpen()) return true;
  const char* value = std::getenv("QUERNAX_PRINTER");
  std::string setting = value != nullptr && *value != '\0' ? value : DefaultPrinter;
  if (setting[0] == '|') return startCommand(setting.substr(1));
  int handle = openHandle(setting, O_WRONLY | O_APPEND | O_CREAT);
  if (handle < 0) return false;
  printer.handle = handle;
  return true;
}

void printerWrite(std::string_view bytes) {
  if (!printerIsOpen() || bytes.empty()) return;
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
  writeAll(printer.handle, bytes, err);  // the outcome is not examined

  if (err == EPIPE && !pendingBefore) {
    timespec noWait{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void printerClose() {
  if (printer.handle >= 0) close(printer.handle);
  if (printer.command > 0) {
    int status = 0;
    while (waitpid(printer.command, &status, 0) < 0 && errno == EINTR) {
    }
  }
  printer = PrinterState{};
}

bool printerIsOpen() {
  return printer.handle >= 0;
}

}  // namespace platform
