/*
 * Turns the first ending signal into a number that the run can poll. The handler writes through
 * the pointer caught, which leads to ownNote or, between shareEndingSignal and
 * stopSharingEndingSignal, to a page shared with forked processes. Both switches move the pointer
 * first and then carry over what the old place holds, so a signal arriving midway is kept. Sharing
 * must start before the fork for a worker to write to the same page.
 */
#include "platform/ending_signal.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <new>

#include "platform/worker_processes.h"

namespace platform {

namespace {

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first ending signal, 0 before any: in this process's memory, or on a page shared with
// the worker processes forked while it is shared.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> ownNote{0};
std::atomic<std::atomic<int>*> caught{&ownNote};
struct sigaction previousActions[std::size(EndingSignals)];
bool installed[std::size(EndingSignals)];

extern "C" void onEndingSignal(int signal) {
  int none = 0;
  // Succeeds only while the note is 0: after SIGINT (2), a SIGTERM (15) finds 2 and leaves it.
  caught.load()->compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

}  // namespace

void catchEndingSignals() {
  // Cleared before the handlers go in, since clearing afterwards could wipe out a signal just
  // caught.
  caught.load()->store(0, std::memory_order_relaxed);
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
  // A second release then restores nothing over actions set since.
  for (bool& i : installed) i = false;
  caught.load()->store(0, std::memory_order_relaxed);
}

int endingSignal() {
  return caught.load()->load(std::memory_order_relaxed);
}

bool shareEndingSignal() {
  if (caught.load() != &ownNote) return true;
  void* page = makeSharedMemory(sizeof(std::atomic<int>));
  if (page == nullptr) return false;
  auto* shared = new (page) std::atomic<int>(ownNote.load(std::memory_order_relaxed));
  caught.store(shared);  // a signal between the load and this store is noted in ownNote only
  if (const int late = ownNote.load(std::memory_order_relaxed); late != 0) {
    int none = 0;
    shared->compare_exchange_strong(none, late, std::memory_order_relaxed);
  }
  return true;
}

void stopSharingEndingSignal() {
  std::atomic<int>* const shared = caught.load();
  if (shared == &ownNote) return;
  caught.store(&ownNote);  // a signal from here on is noted in ownNote, none is lost
  if (const int noted = shared->load(std::memory_order_relaxed); noted != 0) {
    int none = 0;
    ownNote.compare_exchange_strong(none, noted, std::memory_order_relaxed);
  }
  // Freed last, because the handler writes through caught and the note had to be read first.
  freeSharedMemory(shared, sizeof(std::atomic<int>));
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
      // The text lasts until this thread asks for another unlisted signal; 24 bytes hold even
      // "signal -2147483648".
      static thread_local char text[24];
      std::snprintf(text, sizeof text, "signal %d", signal);
      return text;
    }
  }
}

}  // namespace platform
