#include "run/batch_workers.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/ending_signal.h"
#include "platform/worker_processes.h"
#include "run/batch_program.h"
#include "run/browsable_documents.h"
#include "run/program_loop.h"
#include "state/settings.h"

namespace run {

namespace {

// ---- What a worker sends back: one record per program ----
// u32 length of the rest, u32 program, u8 made, u8 memory ran out, u8 signal, the messages,
// u32 pages, then each page's IndexEntry. Numbers in the machine's own order (the same
// machine reads them); a text is its u32 length and its bytes.

class RecordWriter {
 public:
  RecordWriter() { bytes_.resize(4); }
  void u8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) { bytes_.append(reinterpret_cast<const char*>(&v), 4); }
  void text(std::string_view t) {
    u32(static_cast<std::uint32_t>(t.size()));
    bytes_.append(t);
  }
  // The record, its length put in front.
  const std::string& finished() {
    const auto rest = static_cast<std::uint32_t>(bytes_.size() - 4);
    std::memcpy(bytes_.data(), &rest, 4);
    return bytes_;
  }

 private:
  std::string bytes_;
};

class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : rest_(bytes) {}
  bool ok() const { return ok_; }
  std::uint8_t u8() {
    if (!take(1)) return 0;
    return static_cast<std::uint8_t>(taken_[0]);
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    if (take(4)) std::memcpy(&v, taken_.data(), 4);
    return v;
  }
  std::string text() {
    const std::uint32_t n = u32();
    return take(n) ? std::string(taken_) : std::string();
  }

 private:
  bool take(std::size_t n) {
    if (!ok_ || rest_.size() < n) {
      ok_ = false;
      return false;
    }
    taken_ = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }
  std::string_view rest_;
  std::string_view taken_;
  bool ok_ = true;
};

void putPage(RecordWriter& w, const writers::IndexEntry& page) {
  w.text(page.programName);
  w.text(page.pageName);
  w.u32(page.lines);
  w.u32(static_cast<std::uint32_t>(page.names.size()));
  for (const writers::IndexEntry::Name& name : page.names) {
    w.text(name.name);
    w.u8(static_cast<std::uint8_t>(name.kind));
    w.u32(name.line);
    w.text(name.anchor);
  }
}

writers::IndexEntry takePage(RecordReader& r) {
  writers::IndexEntry page;
  page.programName = r.text();
  page.pageName = r.text();
  page.lines = r.u32();
  const std::uint32_t count = r.u32();
  for (std::uint32_t k = 0; k < count && r.ok(); ++k) {
    writers::IndexEntry::Name name;
    name.name = r.text();
    name.kind = static_cast<writers::NameKind>(r.u8());
    name.line = r.u32();
    name.anchor = r.text();
    page.names.push_back(std::move(name));
  }
  return page;
}

// What came of one program, as the parent keeps it until its turn to be printed.
struct Result {
  bool done = false;  // made (or lost) by a worker; false for a program never begun
  ProgramOutcome outcome;
  std::string messages;
  std::vector<writers::IndexEntry> pages;
};

// Makes one program and sends its record: false when the parent can no longer be told.
bool makeAndSend(int results, std::uint32_t k, const std::string& path, bool keepPartial,
                 ProgramOutcome& outcome) {
  std::string messages;
  captureBatchMessages(&messages);
  const std::size_t pagesBefore = browsable.index.size();
  outcome = makeBatchProgram(path, keepPartial);
  captureBatchMessages(nullptr);
  RecordWriter w;
  w.u32(k);
  w.u8(outcome.made ? 1 : 0);
  w.u8(outcome.memoryRanOut ? 1 : 0);
  w.u8(static_cast<std::uint8_t>(outcome.signal));
  w.text(messages);
  w.u32(static_cast<std::uint32_t>(browsable.index.size() - pagesBefore));
  for (std::size_t p = pagesBefore; p < browsable.index.size(); ++p) putPage(w, browsable.index[p]);
  browsable.index.resize(pagesBefore);
  int err = 0;
  const std::string& record = w.finished();
  return platform::writeAll(results, record, err) == record.size();
}

// The worker's side: each program number read from `jobs` is made and its record sent, until
// the parent closes the pipe, an ending signal came or an allocation failed.
int workerMain(int jobs, int results, const std::vector<std::string>& programs, bool keepPartial) {
  std::signal(SIGPIPE, SIG_IGN);  // a parent that is gone shows as a failed write
  stopBatchProgress();
  while (true) {
    std::uint32_t k = 0;
    if (!platform::readExactly(jobs, &k, sizeof k) || k >= programs.size()) return 0;
    if (platform::endingSignal() != 0) return 0;  // the run is ending: this one is not begun
    ProgramOutcome outcome;
    if (!makeAndSend(results, k, programs[k], keepPartial, outcome)) return 1;
    if (outcome.signal != 0 || outcome.memoryRanOut) return 0;
  }
}

// ---- The parent's side ----

struct Worker {
  platform::WorkerProcess process;
  std::deque<std::uint32_t> given;  // programs handed to it and not yet reported, in order
  std::string received;             // bytes of records not yet taken
  bool jobsOpen = true;
  bool running = true;
};

class WorkerRun {
 public:
  WorkerRun(const std::vector<std::string>& programs, const BatchOptions& options)
      : programs_(programs), options_(options), results_(programs.size()) {}

  bool start(int count);
  void run();
  int finish();

 private:
  void give(Worker& w);
  void stopGiving();
  void takeRecords(Worker& w);
  void workerEnded(Worker& w);
  void printReady();
  void makeRestHere();

  const std::vector<std::string>& programs_;
  const BatchOptions& options_;
  std::vector<Result> results_;
  std::vector<Worker> workers_;
  std::deque<std::uint32_t> again_;  // programs to hand out again (their worker was lost)
  std::uint32_t next_ = 0;           // the next program never handed out
  std::size_t printed_ = 0;          // programs whose messages are out
  bool stopping_ = false;            // an ending signal or a failed allocation: hand out no more
};

bool WorkerRun::start(int count) {
  std::vector<platform::WorkerProcess> started;
  for (int k = 0; k < count; ++k) {
    const platform::WorkerProcess p = platform::startWorkerProcess(
        [this](int jobs, int results) {
          return workerMain(jobs, results, programs_, options_.keepPartial);
        },
        started);
    if (p.pid < 0) break;
    started.push_back(p);
    workers_.push_back(Worker{p, {}, {}, true, true});
  }
  if (workers_.empty()) return false;
  for (int round = 0; round < 2; ++round)
    for (Worker& w : workers_) give(w);
  return true;
}

void WorkerRun::give(Worker& w) {
  if (!w.jobsOpen) return;
  if (stopping_ || (again_.empty() && next_ >= programs_.size())) {
    close(w.process.jobs);  // the worker ends once it has made what it was given
    w.jobsOpen = false;
    return;
  }
  std::uint32_t k;
  if (!again_.empty()) {
    k = again_.front();
    again_.pop_front();
  } else {
    k = next_++;
  }
  int err = 0;
  if (platform::writeAll(w.process.jobs, std::string_view(reinterpret_cast<char*>(&k), 4), err) !=
      4) {
    again_.push_front(k);  // the worker is gone; its end shows on its results pipe
    close(w.process.jobs);
    w.jobsOpen = false;
    return;
  }
  w.given.push_back(k);
}

void WorkerRun::stopGiving() {
  stopping_ = true;
  for (Worker& w : workers_) give(w);
}

void WorkerRun::takeRecords(Worker& w) {
  while (w.received.size() >= 4) {
    std::uint32_t length;
    std::memcpy(&length, w.received.data(), 4);
    if (w.received.size() - 4 < length) return;
    RecordReader r(std::string_view(w.received).substr(4, length));
    const std::uint32_t k = r.u32();
    Result result;
    result.done = true;
    result.outcome.made = r.u8() != 0;
    result.outcome.memoryRanOut = r.u8() != 0;
    result.outcome.signal = r.u8();
    result.messages = r.text();
    const std::uint32_t pages = r.u32();
    for (std::uint32_t p = 0; p < pages && r.ok(); ++p) result.pages.push_back(takePage(r));
    w.received.erase(0, 4 + std::size_t{length});
    if (!r.ok() || w.given.empty() || w.given.front() != k) continue;  // not from this run
    w.given.pop_front();
    results_[k] = std::move(result);
    const ProgramOutcome& o = results_[k].outcome;
    if (o.signal != 0 || o.memoryRanOut)
      stopGiving();
    else
      give(w);
  }
}

void WorkerRun::workerEnded(Worker& w) {
  w.running = false;
  close(w.process.results);
  if (w.jobsOpen) close(w.process.jobs);
  w.jobsOpen = false;
  int status = 0;
  while (waitpid(w.process.pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int ending = platform::workerEnding(status);
  if (w.given.empty()) return;
  // A worker that ended of itself had seen the ending signal before it began the rest; one that
  // was killed was making the first program it was given, and had not begun the others.
  if (ending != 0) {
    const std::uint32_t lost = w.given.front();
    w.given.pop_front();
    Result& result = results_[lost];
    result.done = true;
    captureBatchMessages(&result.messages);
    reportLostProgram(programs_[lost], ending, options_.keepPartial);
    captureBatchMessages(nullptr);
  }
  if (!stopping_)
    for (auto k = w.given.rbegin(); k != w.given.rend(); ++k) again_.push_front(*k);
  w.given.clear();
  for (Worker& other : workers_)
    if (other.running) give(other);
}

void WorkerRun::run() {
  std::vector<pollfd> fds;
  std::vector<Worker*> polled;
  while (true) {
    fds.clear();
    polled.clear();
    for (Worker& w : workers_) {
      if (!w.running) continue;
      fds.push_back(pollfd{w.process.results, POLLIN, 0});
      polled.push_back(&w);
    }
    if (fds.empty()) break;
    // A signal another process of the run got is seen here within a tenth of a second.
    const int ready = poll(fds.data(), fds.size(), 100);
    if (!stopping_ && platform::endingSignal() != 0) stopGiving();
    if (ready <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Worker& w = *polled[i];
      char chunk[65536];
      const ssize_t n = read(w.process.results, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        workerEnded(w);
        continue;
      }
      w.received.append(chunk, static_cast<std::size_t>(n));
      takeRecords(w);
    }
    printReady();
  }
  // Every worker was lost with programs left: the run makes them itself.
  if (!stopping_) makeRestHere();
}

void WorkerRun::makeRestHere() {
  while (!again_.empty() || next_ < programs_.size()) {
    std::uint32_t k;
    if (!again_.empty()) {
      k = again_.front();
      again_.pop_front();
    } else {
      k = next_++;
    }
    if (platform::endingSignal() != 0) break;
    Result& result = results_[k];
    result.done = true;
    captureBatchMessages(&result.messages);
    result.outcome = makeBatchProgram(programs_[k], options_.keepPartial);
    captureBatchMessages(nullptr);
    result.pages.assign(browsable.index.begin(), browsable.index.end());
    browsable.index.clear();
    if (result.outcome.signal != 0 || result.outcome.memoryRanOut) break;
  }
}

void WorkerRun::printReady() {
  while (printed_ < results_.size() && results_[printed_].done) {
    const std::string& text = results_[printed_].messages;
    std::fwrite(text.data(), 1, text.size(), stderr);
    ++printed_;
  }
  std::fflush(stderr);
}

int WorkerRun::finish() {
  int status = 0;
  int signal = 0;
  bool memory = false;
  browsable.index.clear();
  for (std::size_t k = 0; k < results_.size(); ++k) {
    Result& result = results_[k];
    if (!result.done) continue;
    if (k >= printed_) std::fwrite(result.messages.data(), 1, result.messages.size(), stderr);
    const ProgramOutcome& o = result.outcome;
    if (o.signal != 0 && signal == 0) signal = o.signal;
    if (!o.made) status = 1;
    if (o.memoryRanOut) memory = true;
    for (writers::IndexEntry& page : result.pages) browsable.index.push_back(std::move(page));
  }
  std::fflush(stderr);
  if (memory) noteMemoryRanOut();
  return signal != 0 ? 128 + signal : status;
}

// The name of the documents a program gets, as a key that two programs share only when their
// documents are the same files: their directory as the file system resolves it, and the
// program's name without .BAS in capitals (letter case is not trusted to tell files apart).
std::string documentsKey(const std::string& path, const std::string& outputDirectory,
                         std::map<std::string, std::string>& resolved) {
  const std::string directory = outputDirectory.empty() ? directoryOf(path) : outputDirectory;
  auto found = resolved.find(directory);
  if (found == resolved.end()) {
    char* real = realpath(directory.empty() ? "." : directory.c_str(), nullptr);
    found = resolved.emplace(directory, real != nullptr ? std::string(real) : directory).first;
    std::free(real);
  }
  std::string name(fileNamePart(path));
  name.resize(name.size() >= 4 ? name.size() - 4 : 0);
  return found->second + '/' + state::upperCased(name);
}

}  // namespace

int batchWorkerCount(const std::vector<std::string>& programs,
                     const std::vector<std::uint64_t>& sizes, const BatchOptions& options) {
  const state::Settings& s = state::settings;
  if (programs.size() < 2 || s.PresetAnswerText.size() < 5 || s.PresetAnswerText[4] == 'P' ||
      s.WriteTags)
    return 1;
  std::uint64_t count = options.jobs > 0 ? static_cast<std::uint64_t>(options.jobs)
                                         : static_cast<std::uint64_t>(platform::usableCpuCount());
  if (options.jobs == 0) {
    std::uint64_t bytes = 0;
    for (const std::uint64_t size : sizes) bytes += size;
    count = std::min(count, 1 + bytes / BytesPerExtraWorker);
  }
  count = std::min<std::uint64_t>(count, programs.size());
  if (count < 2) return 1;
  std::map<std::string, std::string> resolved;
  std::set<std::string> keys;
  for (const std::string& path : programs)
    if (!keys.insert(documentsKey(path, options.outputDirectory, resolved)).second) return 1;
  return static_cast<int>(count);
}

bool makeInWorkers(const std::vector<std::string>& programs, const BatchOptions& options,
                   int workers, int& status) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (!platform::shareEndingSignal()) return false;
  // A worker that is gone shows as a failed write to its pipe, not as a signal to the run.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  WorkerRun run(programs, options);
  const bool started = run.start(workers);
  if (started) {
    run.run();
    status = run.finish();
  }
  sigaction(SIGPIPE, &previous, nullptr);
  platform::stopSharingEndingSignal();
  return started;
}

}  // namespace run
