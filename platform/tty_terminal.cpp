#include "platform/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto FrameInterval = std::chrono::milliseconds(30);  // present(false) draws this often
constexpr auto EscapeWait = std::chrono::milliseconds(25);     // a lone ESC is Esc after this
// pollKey asks the terminal for input at most this often: a pass polls once per line, and a
// system call per line would cost more than the line's own work. A key is still seen within
// a millisecond of its arrival.
constexpr auto InputCheckInterval = std::chrono::milliseconds(1);
// Ctrl-C arrives as a byte (raw mode) and ends the run as SIGINT does, wherever it is typed.
constexpr KeyCode CtrlC = 3;

// What the signal handlers leave for the terminal's next call. The handlers do nothing else:
// set a flag and write a byte to the self-pipe so a blocked readKey wakes up.
struct SignalState {
  volatile std::sig_atomic_t ending = 0;   // the number of SIGINT, SIGTERM, SIGHUP or SIGQUIT
  volatile std::sig_atomic_t suspend = 0;  // SIGTSTP received
  volatile std::sig_atomic_t resumed = 0;  // SIGCONT received
  volatile std::sig_atomic_t resized = 0;  // SIGWINCH received
  volatile std::sig_atomic_t pending = 0;  // any of the above set since serviceSignals looked
  int pipeRead = -1;                       // the self-pipe
  int pipeWrite = -1;
};

SignalState signalState;

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction previousActions[std::size(HandledSignals)];
bool handlerInstalled[std::size(HandledSignals)];

TtyTerminal* activeTerminal = nullptr;  // the one that atexit and std::terminate give back
std::terminate_handler previousTerminate = nullptr;

extern "C" void onSignal(int signal) {
  const int savedErrno = errno;
  switch (signal) {
    case SIGTSTP:
      signalState.suspend = 1;
      break;
    case SIGCONT:
      signalState.resumed = 1;
      break;
    case SIGWINCH:
      signalState.resized = 1;
      break;
    default:
      signalState.ending = signal;
      break;
  }
  signalState.pending = 1;
  if (signalState.pipeWrite >= 0) {
    const char wake = 0;
    [[maybe_unused]] ssize_t n = write(signalState.pipeWrite, &wake, 1);
  }
  errno = savedErrno;
}

void installHandlers() {
  for (std::size_t i = 0; i < std::size(HandledSignals); ++i) {
    const int signal = HandledSignals[i];
    handlerInstalled[i] = false;
    if (sigaction(signal, nullptr, &previousActions[i]) != 0) continue;
    // A run started with these ignored (in the background of a shell without job control)
    // keeps them ignored.
    const bool ending = std::find(std::begin(EndingSignals), std::end(EndingSignals), signal) !=
                        std::end(EndingSignals);
    if (ending && previousActions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    handlerInstalled[i] = sigaction(signal, &action, nullptr) == 0;
  }
}

void removeHandlers() {
  for (std::size_t i = 0; i < std::size(HandledSignals); ++i)
    if (handlerInstalled[i]) sigaction(HandledSignals[i], &previousActions[i], nullptr);
}

// Sends the signal to the process again with its default action (the process ends or stops).
void raiseWithDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

void writeAll(int fd, const std::string& bytes, bool* failed = nullptr) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (failed) *failed = true;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// The terminal is gone (end of input, a read or write error): the run ends as on SIGHUP.
void endAsHangUp() {
  signalState.ending = SIGHUP;
  signalState.pending = 1;
}

void restoreAtExit() {
  if (activeTerminal) activeTerminal->restore();
}

void restoreOnTerminate() {
  if (activeTerminal) activeTerminal->restore();
  if (previousTerminate) previousTerminate();
  std::abort();
}

}  // namespace

void TerminalSession::take(int in, int out) {
  inFd = in;
  outFd = out;
  if (!rawMode && tcgetattr(inFd, &saved) == 0) {
    termios raw = saved;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    // Signals stay on for Ctrl-Z alone: Ctrl-C and Ctrl-\ reach the program as keys (Ctrl-C
    // then ends the run as SIGINT would, without the line discipline flushing the screen).
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawMode = tcsetattr(inFd, TCSAFLUSH, &raw) == 0;
  }
  std::string bytes;
  if (!alternateScreen) bytes += "\x1b[?1049h", alternateScreen = true;
  if (!cursorHidden) bytes += "\x1b[?25l", cursorHidden = true;
  writeAll(outFd, bytes);
}

void TerminalSession::restore() {
  // The shell may have taken the terminal already: on Ctrl-Z a script that started the program
  // stops at once, before the program has given the terminal back. Writing to the terminal or
  // setting its modes from the background would then stop the program with SIGTTOU, leaving
  // the terminal raw; with SIGTTOU ignored both go through.
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool ignoring = sigaction(SIGTTOU, &ignore, &previous) == 0;
  std::string bytes;
  if (cursorHidden) bytes += "\x1b[0m\x1b[?25h", cursorHidden = false;
  if (alternateScreen) bytes += "\x1b[?1049l", alternateScreen = false;
  if (!bytes.empty()) writeAll(outFd, bytes);
  if (rawMode) {
    tcsetattr(inFd, TCSAFLUSH, &saved);  // also drops keys typed for the program
    rawMode = false;
  }
  if (ignoring) sigaction(SIGTTOU, &previous, nullptr);
}

TtyTerminal::TtyTerminal(int inFd, int outFd) {
  int fds[2];
  if (pipe(fds) == 0) {
    for (int fd : fds) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    signalState.pipeRead = fds[0];
    signalState.pipeWrite = fds[1];
  }
  signalState.ending = 0;
  signalState.suspend = 0;
  signalState.resumed = 0;
  signalState.resized = 0;
  signalState.pending = 0;
  installHandlers();
  session_.take(inFd, outFd);

  activeTerminal = this;
  static bool hooksRegistered = false;
  if (!hooksRegistered) {
    hooksRegistered = true;
    std::atexit(restoreAtExit);
    previousTerminate = std::set_terminate(restoreOnTerminate);
  }
  checkSize();
}

TtyTerminal::~TtyTerminal() {
  restore();
  removeHandlers();
  if (activeTerminal == this) activeTerminal = nullptr;
  for (int* fd : {&signalState.pipeWrite, &signalState.pipeRead}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void TtyTerminal::restore() {
  pending_.clear();
  session_.restore();
}

bool TtyTerminal::isTerminal() {
  return isatty(0) == 1 && isatty(1) == 1;
}

void TtyTerminal::serviceSignals() {
  // Called for every line of a pass: without a signal it costs one flag test, no system call.
  if (!signalState.pending) return;
  signalState.pending = 0;
  char drain[64];
  if (signalState.pipeRead >= 0)
    while (read(signalState.pipeRead, drain, sizeof drain) > 0) {
    }
  if (signalState.ending) terminate(signalState.ending);
  if (signalState.suspend) {
    signalState.suspend = 0;
    suspend();
  }
  if (signalState.resumed) {
    // Continued after a stop we did not arrange (SIGSTOP): whatever ran meanwhile may have
    // changed the terminal modes and drawn on it, so take it afresh and repaint.
    signalState.resumed = 0;
    session_.restore();
    session_.take(session_.inFd, session_.outFd);
    signalState.resized = 1;
  }
  if (signalState.resized) {
    signalState.resized = 0;
    checkSize();
  }
}

void TtyTerminal::terminate(int signal) {
  if (void (*hook)() = terminationHook_) {
    terminationHook_ = nullptr;
    try {
      hook();
    } catch (...) {
    }
  }
  restore();
  raiseWithDefaultAction(signal);
  _exit(128 + signal);  // the signal's default action does not end the process (SIGQUIT, ...)
}

void TtyTerminal::suspend() {
  restore();
  struct sigaction ours {};
  sigaction(SIGTSTP, nullptr, &ours);
  raiseWithDefaultAction(SIGTSTP);  // the process stops here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
  signalState.resumed = 0;
  session_.take(session_.inFd, session_.outFd);
  checkSize();
}

// Reads the terminal size; below 80 x 24 the note replaces the screen, otherwise the next
// frame repaints everything (the terminal may have lost or moved what it showed), on 24 rows
// without row 24.
void TtyTerminal::checkSize() {
  winsize size{};
  const bool known =
      ioctl(session_.outFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
  tooSmall_ = known && (size.ws_row < LeastTerminalRows || size.ws_col < ScreenColumns);
  forgetView(view_);
  if (known && size.ws_row < ScreenRows) view_.leftOutRow = LeftOutRow;
  if (tooSmall_) {
    pending_ += renderSizeNote(size.ws_row, size.ws_col);
    flush();
  } else if (haveScreen_) {
    draw();
  }
}

void TtyTerminal::draw() {
  if (!tooSmall_) pending_ += renderFrame(view_, latest_);
  flush();
  lastFrame_ = Clock::now();
}

void TtyTerminal::flush() {
  if (pending_.empty()) return;
  bool failed = false;
  writeAll(session_.outFd, pending_, &failed);
  pending_.clear();
  if (failed) endAsHangUp();
}

bool TtyTerminal::drawsNow(bool now) const {
  return now || Clock::now() - lastFrame_ >= FrameInterval;
}

void TtyTerminal::present(const Screen& screen, bool now) {
  serviceSignals();
  if (!now && Clock::now() - lastFrame_ < FrameInterval) return;
  latest_ = screen;
  haveScreen_ = true;
  draw();
}

// Waits up to `timeoutMs` (-1: no limit) for input or a signal and feeds what came to the
// decoder. End of input or a read error means the terminal is gone: the run ends as on SIGHUP.
bool TtyTerminal::readInput(int timeoutMs) {
  pollfd fds[2] = {{session_.inFd, POLLIN, 0}, {signalState.pipeRead, POLLIN, 0}};
  const int ready = poll(fds, signalState.pipeRead >= 0 ? 2 : 1, timeoutMs);
  if (ready <= 0) return false;
  if (fds[0].revents & POLLNVAL) {
    endAsHangUp();
    return false;
  }
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return false;
  unsigned char buffer[256];
  const ssize_t n = read(session_.inFd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    endAsHangUp();
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) decoder_.feed(buffer[i]);
  lastByte_ = Clock::now();
  return true;
}

// A decoded key, after ending a lone ESC whose wait is over.
bool TtyTerminal::takeKey(KeyCode& key) {
  if (decoder_.incomplete() && Clock::now() - lastByte_ >= EscapeWait) decoder_.timeout();
  return decoder_.next(key);
}

KeyCode TtyTerminal::readKey() {
  flush();
  for (;;) {
    serviceSignals();
    KeyCode key;
    if (takeKey(key)) {
      if (key == CtrlC) terminate(SIGINT);
      return key;
    }
    int timeoutMs = -1;
    if (decoder_.incomplete()) {
      const auto left = EscapeWait - (Clock::now() - lastByte_);
      timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
      if (timeoutMs < 1) timeoutMs = 1;
    }
    readInput(timeoutMs);
  }
}

KeyCode TtyTerminal::pollKey() {
  serviceSignals();
  KeyCode key;
  if (decoder_.next(key)) {
    if (key == CtrlC) terminate(SIGINT);
    return key;
  }
  const auto now = Clock::now();
  if (!decoder_.incomplete() && now - lastInputCheck_ < InputCheckInterval) return Key::None;
  lastInputCheck_ = now;
  while (readInput(0)) {
  }
  serviceSignals();
  if (!takeKey(key)) return Key::None;
  if (key == CtrlC) terminate(SIGINT);
  return key;
}

void TtyTerminal::discardTypeAhead() {
  serviceSignals();
  // A Ctrl-C typed while the program was busy is not dropped with the other keys.
  while (readInput(0)) {
  }
  for (KeyCode key; decoder_.next(key);)
    if (key == CtrlC) terminate(SIGINT);
  tcflush(session_.inFd, TCIFLUSH);
  decoder_.reset();
}

void TtyTerminal::beep() {
  pending_ += '\a';
}

}  // namespace platform
