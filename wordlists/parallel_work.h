// Work of one operation shared among the machine's cores: the operation starts the threads and
// joins every one of them before it returns, so the program stays single-threaded to its
// callers. Where a thread cannot be started, its share is done on the calling thread instead.
// Used by the quicksort of the record routines and by the reference sort.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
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

// Runs work(begin, end, part) on the parts 0..parts-1 of [0, n), each of about n / parts
// positions and at least minPart (so fewer parts for a small n), part 0 on the calling thread;
// returns the number of parts used. Part p covers [n * p / parts, n * (p + 1) / parts).
// An exception thrown by the work of a part is thrown again on the calling thread once every
// thread has been joined (the first part's, if several throw).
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
