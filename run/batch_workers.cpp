#include "run/batch_workers.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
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
// u32 pages, then each page's IndexEntry, u32 tags, then each one's ProgramTags. Numbers in the
// machine's own order (the same machine reads them); a text is its u32 length and its bytes.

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

void putTags(RecordWriter& w, const writers::ProgramTags& tags) {
  w.text(tags.path);
  w.text(tags.file);
  w.u32(static_cast<std::uint32_t>(tags.lines.size()));
  for (const std::string& line : tags.lines) w.text(line);
}

writers::ProgramTags takeTags(RecordReader& r) {
  writers::ProgramTags tags;
  tags.path = r.text();
  tags.file = r.text();
  const std::uint32_t count = r.u32();
  for (std::uint32_t k = 0; k < count && r.ok(); ++k) tags.lines.push_back(r.text());
  return tags;
}

// What came of one program, as the parent keeps it until its turn to be printed.
struct Result {
  bool done = false;  // made (or lost); false for a program never begun
  ProgramOutcome outcome;
  std::string messages;
  std::vector<writers::IndexEntry> pages;
  std::vector<writers::ProgramTags> tags;
};

// What the run's processes share: the programs are claimed in order from `next`, and each
// program's claim names its maker (0 the run itself, then each worker's number), so that the
// program a lost worker was making is known.
struct Claims {
  std::atomic<std::uint32_t> next{0};  // the first program not yet claimed
  std::atomic<std::uint32_t> stop{0};  // 1: claim no more (an allocation failed)

  static std::size_t bytesFor(std::size_t programs) {
    return sizeof(Claims) + programs * sizeof(std::atomic<std::uint32_t>);
  }
  std::atomic<std::uint32_t>& maker(std::size_t k) {
    return reinterpret_cast<std::atomic<std::uint32_t>*>(this + 1)[k];
  }
  // The next program for `who` to make, or `count` when there is none or the run is ending.
  std::uint32_t claim(std::uint32_t who, std::uint32_t count) {
    if (stop.load() != 0 || platform::endingSignal() != 0) return count;
    const std::uint32_t k = next.fetch_add(1);
    if (k >= count) return count;
    maker(k).store(who);
    return k;
  }
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// Makes one program with its messages captured: what came of it, as the run keeps it.
Result makeCaptured(const std::string& path, bool keepPartial) {
  Result result;
  result.done = true;
  captureBatchMessages(&result.messages);
  const std::size_t pagesBefore = browsable.index.size();
  result.outcome = makeBatchProgram(path, keepPartial);
  captureBatchMessages(nullptr);
  result.pages.assign(std::make_move_iterator(browsable.index.begin() + pagesBefore),
                      std::make_move_iterator(browsable.index.end()));
  browsable.index.resize(pagesBefore);
  result.tags = std::move(browsable.tags);
  browsable.tags.clear();
  return result;
}

// The worker's side: programs claimed one after another, each made and its record sent, until
// none is left, the run is ending or an allocation failed.
// A worker's exit status when an allocation failed outside what the program's own handling
// catches (its record could not be made): the parent reports the program as out of memory.
constexpr int OutOfMemoryExit = 3;

int makeClaimedPrograms(std::uint32_t who, int results, const std::vector<std::string>& programs,
                        bool keepPartial, Claims& claims) {
  const auto count = static_cast<std::uint32_t>(programs.size());
  for (std::uint32_t k; (k = claims.claim(who, count)) < count;) {
    const Result result = makeCaptured(programs[k], keepPartial);
    RecordWriter w;
    w.u32(k);
    w.u8(result.outcome.made ? 1 : 0);
    w.u8(result.outcome.memoryRanOut ? 1 : 0);
    w.u8(static_cast<std::uint8_t>(result.outcome.signal));
    w.text(result.messages);
    w.u32(static_cast<std::uint32_t>(result.pages.size()));
    for (const writers::IndexEntry& page : result.pages) putPage(w, page);
    w.u32(static_cast<std::uint32_t>(result.tags.size()));
    for (const writers::ProgramTags& tags : result.tags) putTags(w, tags);
    int err = 0;
    const std::string& record = w.finished();
    if (platform::writeAll(results, record, err) != record.size()) return 1;
    if (result.outcome.signal != 0 || result.outcome.memoryRanOut) return 0;
  }
  return 0;
}

// SIGPIPE ignored and the progress line stopped come from the run, which set both before the
// fork: a parent that is gone shows as a failed write.
int workerMain(std::uint32_t who, int results, const std::vector<std::string>& programs,
               bool keepPartial, Claims& claims) {
  try {
    return makeClaimedPrograms(who, results, programs, keepPartial, claims);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryExit;
  }
}

// ---- The parent's side ----

struct Worker {
  platform::WorkerProcess process;
  std::uint32_t who = 0;  // its number in the claims
  std::string received;   // bytes of records not yet taken
  bool running = true;
};

// The run makes programs itself too, between looks at what the workers sent: while it works it
// waits on no pipe, so that a worker's record wakes no one.
class WorkerRun {
 public:
  WorkerRun(const std::vector<std::string>& programs, const BatchOptions& options, Claims& claims)
      : programs_(programs), options_(options), claims_(claims), results_(programs.size()) {}
  // Left by an exception: the workers claim no more, and are waited for.
  ~WorkerRun();
  WorkerRun(const WorkerRun&) = delete;
  WorkerRun& operator=(const WorkerRun&) = delete;

  void start(int workers);
  void run();
  int finish();

 private:
  void collect(int timeout);
  void takeRecords(Worker& w);
  void workerEnded(Worker& w);
  // Program k, whose maker ended as `ending` tells (reportLostProgram), reported lost.
  void lose(std::uint32_t k, int ending);
  void keep(std::uint32_t k, Result result);
  void printReady();
  bool anyRunning() const;

  const std::vector<std::string>& programs_;
  const BatchOptions& options_;
  Claims& claims_;
  std::vector<Result> results_;
  std::vector<Worker> workers_;
  std::size_t printed_ = 0;  // programs whose messages are out
};

WorkerRun::~WorkerRun() {
  claims_.stop.store(1);
  for (Worker& w : workers_) {
    if (!w.running) continue;
    close(w.process.results);
    platform::waitForWorker(w.process.pid);
  }
}

void WorkerRun::start(int workers) {
  std::vector<platform::WorkerProcess> started;
  for (int k = 1; k < workers; ++k) {
    const auto who = static_cast<std::uint32_t>(k);
    const platform::WorkerProcess p = platform::startWorkerProcess(
        [this, who](int results) {
          return workerMain(who, results, programs_, options_.keepPartial, claims_);
        },
        started);
    if (p.pid < 0) break;  // the run goes on with the workers it has
    started.push_back(p);
    workers_.push_back(Worker{p, who, {}, true});
  }
}

void WorkerRun::keep(std::uint32_t k, Result result) {
  results_[k] = std::move(result);
  const ProgramOutcome& o = results_[k].outcome;
  if (o.memoryRanOut) claims_.stop.store(1);
}

void WorkerRun::run() {
  const auto count = static_cast<std::uint32_t>(programs_.size());
  for (std::uint32_t k; (k = claims_.claim(0, count)) < count;) {
    keep(k, makeCaptured(programs_[k], options_.keepPartial));
    if (results_[k].outcome.signal != 0 || results_[k].outcome.memoryRanOut) break;
    collect(0);
  }
  while (anyRunning()) collect(100);
  printReady();
}

bool WorkerRun::anyRunning() const {
  return std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.running; });
}

// Takes what the workers sent, waiting up to `timeout` ms for something (a signal another
// process of the run got is noted in the claims' shared page, and seen at the next claim).
void WorkerRun::collect(int timeout) {
  std::vector<pollfd> fds;
  std::vector<Worker*> polled;
  for (Worker& w : workers_) {
    if (!w.running) continue;
    fds.push_back(pollfd{w.process.results, POLLIN, 0});
    polled.push_back(&w);
  }
  if (fds.empty() || poll(fds.data(), fds.size(), timeout) <= 0) return;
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
    const std::uint32_t tags = r.u32();
    for (std::uint32_t t = 0; t < tags && r.ok(); ++t) result.tags.push_back(takeTags(r));
    w.received.erase(0, 4 + std::size_t{length});
    if (r.ok() && k < results_.size() && !results_[k].done) keep(k, std::move(result));
  }
}

// A worker's pipe ended: it is waited for, and a program it claimed and did not report (it was
// killed while making it) is reported lost.
void WorkerRun::workerEnded(Worker& w) {
  w.running = false;
  close(w.process.results);
  const int ending = platform::waitForWorker(w.process.pid);
  const std::uint32_t claimed =
      std::min<std::uint32_t>(claims_.next.load(), static_cast<std::uint32_t>(programs_.size()));
  for (std::uint32_t k = 0; k < claimed; ++k) {
    if (results_[k].done || claims_.maker(k).load() != w.who) continue;
    if (ending == -OutOfMemoryExit) {
      lose(k, 0);
      results_[k].outcome.memoryRanOut = true;
      claims_.stop.store(1);
    } else {
      lose(k, ending);
    }
  }
}

void WorkerRun::lose(std::uint32_t k, int ending) {
  Result& result = results_[k];
  result.done = true;
  captureBatchMessages(&result.messages);
  reportLostProgram(programs_[k], ending, options_.keepPartial);
  captureBatchMessages(nullptr);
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
  // A program left unmade when nothing stopped the run was claimed by a worker that was lost
  // before it noted the claim: it is reported as lost, never passed over in silence.
  const bool stopped = claims_.stop.load() != 0 || platform::endingSignal() != 0;
  for (std::size_t k = 0; k < results_.size(); ++k) {
    Result& result = results_[k];
    if (!result.done && !stopped) lose(static_cast<std::uint32_t>(k), -1);
    if (!result.done) continue;
    if (k >= printed_) std::fwrite(result.messages.data(), 1, result.messages.size(), stderr);
    const ProgramOutcome& o = result.outcome;
    if (o.signal != 0 && signal == 0) signal = o.signal;
    if (!o.made) status = 1;
    if (o.memoryRanOut) memory = true;
    for (writers::IndexEntry& page : result.pages) browsable.index.push_back(std::move(page));
    for (writers::ProgramTags& tags : result.tags) browsable.tags.push_back(std::move(tags));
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
  if (programs.size() < 2 || s.PresetAnswerText.size() < 5 || s.PresetAnswerText[4] == 'P')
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
  const std::size_t bytes = Claims::bytesFor(programs.size());
  void* memory = platform::makeSharedMemory(bytes);
  if (memory == nullptr) return false;
  if (!platform::shareEndingSignal()) {
    platform::freeSharedMemory(memory, bytes);
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  Claims& claims = *new (memory) Claims;
  for (std::size_t k = 0; k < programs.size(); ++k)
    new (&claims.maker(k)) std::atomic<std::uint32_t>(0);
  // A worker that is gone shows as a failed write to its pipe, not as a signal to the run.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  stopBatchProgress();
  const auto release = [&] {
    sigaction(SIGPIPE, &previous, nullptr);
    platform::stopSharingEndingSignal();
    platform::freeSharedMemory(memory, bytes);
  };
  try {
    WorkerRun run(programs, options, claims);  // gone before the shared page
    run.start(workers);
    run.run();
    status = run.finish();
  } catch (...) {
    release();
    throw;
  }
  release();
  return true;
}

}  // namespace run
