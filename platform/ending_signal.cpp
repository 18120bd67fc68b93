#include "platform/ending_signal.h"

#include <csignal>
#include <cstdio>
#include <iterator>

namespace platform {

namespace {

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t caught = 0;  // the first ending signal, 0 before any
struct sigaction previousActions[std::size(EndingSignals)];
bool installed[std::size(EndingSignals)];

extern "C" void onEndingSignal(int signal) {
  if (caught == 0) caught = signal;
}

}  // namespace

void catchEndingSignals() {
  caught = 0;
  for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
    installed[i] = false;
    if (sigaction(EndingSignals[i], nullptr, &previousActions[i]) != 0) continue;
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    installed[i] = sigaction(EndingSignals[i], &action, nullptr) == 0;
  }
}

void releaseEndingSignals() {
  for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
    if (installed[i]) sigaction(EndingSignals[i], &previousActions[i], nullptr);
  for (bool& i : installed) i = false;
  caught = 0;
}

int endingSignal() {
  return caught;
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default: {
      static thread_local char text[24];
      std::snprintf(text, sizeof text, "signal %d", signal);
      return text;
    }
  }
}

}  // namespace platform
