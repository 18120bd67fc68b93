// Work of one operation shared among the machine's cores: every part has ended before the
// operation returns, so the program stays single-threaded to its callers. Where a thread cannot
// be had, its share is done on the calling thread instead.
// Used by the reference sort, the label matching and the quicksort of the record routines.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wordlists {

// Threads an operation may use at most: the cores the machine reports, 1 when it reports none.
inline unsigned workThreads() {
  static const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 64u);
  return threads;
}

// The number of parts forEachPart(n, minPart, ...) cuts [0, n) into.
inline unsigned partsFor(std::int64_t n, std::int64_t minPart) {
  const std::int64_t parts =
      std::min<std::int64_t>(workThreads(), n / std::max<std::int64_t>(minPart, 1));
  return static_cast<unsigned>(std::max<std::int64_t>(parts, 1));
}

// Threads kept for forEachPart: started at the first call that wants them and waiting between
// calls, so that an operation does not pay for starting its threads each time. One call uses
// them at a time; a call made while they are busy (from another thread, or from within a part)
// starts threads of its own instead.
class WorkPool {
 public:
  static WorkPool& instance();
  ~WorkPool();

  // Runs run(p) for every p in [0, parts): part 0 here, the others on the kept threads (and
  // here, once part 0 is done, those not yet taken); returns true once all have ended. False,
  // having run nothing, when the threads are busy or cannot be had.
  bool runParts(unsigned parts, const std::function<void(unsigned)>& run);

 private:
  WorkPool() = default;
  void work();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  bool busy_ = false;      // a call is using the threads
  bool stopping_ = false;  // the program is ending
  const std::function<void(unsigned)>* job_ = nullptr;
  unsigned parts_ = 0;     // the job's parts; parts 1.. are handed out in turn
  unsigned next_ = 1;      // the next part to hand out
  unsigned finished_ = 0;  // parts of the job that have ended
};

// Runs work(begin, end, part) on the parts 0..parts-1 of [0, n), each of about n / parts
// positions and at least minPart (so fewer parts for a small n), part 0 on the calling thread;
// returns the number of parts used. Part p covers [n * p / parts, n * (p + 1) / parts).
// An exception thrown by the work of a part is thrown again on the calling thread once every
// part has ended (the first part's, if several throw).
template <class Work>
unsigned forEachPart(std::int64_t n, std::int64_t minPart, const Work& work) {
  const std::int64_t parts = partsFor(n, minPart);
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
  auto runPart = [n, parts, &work, &failures](std::int64_t p) {
    try {
      work(n * p / parts, n * (p + 1) / parts, static_cast<unsigned>(p));
    } catch (...) {
      failures[static_cast<std::size_t>(p)] = std::current_exception();
    }
  };
  if (parts > 1) {
    const std::function<void(unsigned)> run = [&runPart](unsigned p) { runPart(p); };
    if (WorkPool::instance().runParts(static_cast<unsigned>(parts), run)) {
      for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
      return static_cast<unsigned>(parts);
    }
  }
  std::vector<std::thread> threads;
  std::int64_t started = 1;
  try {
    threads.reserve(static_cast<std::size_t>(parts - 1));
    for (; started < parts; ++started) threads.emplace_back(runPart, started);
  } catch (const std::exception&) {
    // No more threads to be had: the parts left run here.
  }
  runPart(0);
  for (std::int64_t p = started; p < parts; ++p) runPart(p);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return static_cast<unsigned>(parts);
}

}  // namespace wordlists
