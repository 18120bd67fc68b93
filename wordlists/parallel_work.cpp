/*
 * Hands the numbered parts of one job to waiting threads and to the caller, which takes parts too.
 * One mutex guards the job's state and is released while a part runs. A second job is refused
 * until the first has ended.
 */
#include "wordlists/parallel_work.h"

#include <system_error>

namespace wordlists {

WorkPool& WorkPool::instance() {
  static WorkPool pool;
  return pool;
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WorkPool::runParts(unsigned parts, const std::function<void(unsigned)>& run) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (busy_ || stopping_) return false;
  if (threads_.empty()) {
    try {
      for (unsigned k = 1; k < workThreads(); ++k) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // As many threads as could be had.
    }
    if (threads_.empty()) return false;
  }
  busy_ = true;
  job_ = &run;
  parts_ = parts;
  next_ = 1;
  finished_ = 0;
  lock.unlock();
  wake_.notify_all();
  // run must not throw, or busy_ stays set and later calls are refused; forEachPart catches inside
  // it.
  run(0);
  lock.lock();
  while (next_ < parts_) {
    const unsigned part = next_++;
    lock.unlock();
    run(part);
    lock.lock();
    ++finished_;
  }
  // Part 0 is not counted: with 4 parts, finished_ ends at 3. Until then threads may still be
  // using the caller's run.
  done_.wait(lock, [this] { return finished_ + 1 == parts_; });
  job_ = nullptr;
  busy_ = false;
  return true;
}

void WorkPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || (job_ != nullptr && next_ < parts_); });
    if (stopping_) return;
    // Taken under the lock, so no part runs twice.
    const unsigned part = next_++;
    const std::function<void(unsigned)>* job = job_;
    lock.unlock();
    (*job)(part);
    lock.lock();
    if (++finished_ + 1 == parts_) done_.notify_one();
  }
}

}  // namespace wordlists
