// Worker processes: what a worker sends arrives whole, its end shows on its pipe and in its
// status, a worker ends when its job pipe is closed, and an ending signal any process of the
// run gets is seen by all of them while the note is shared.
#include "platform/worker_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/ending_signal.h"

namespace platform {
namespace {

// A worker that doubles each number it is given and sends it back, until its jobs end.
int doubler(int jobs, int results) {
  std::uint32_t n = 0;
  while (readExactly(jobs, &n, sizeof n)) {
    n *= 2;
    int err = 0;
    if (writeAll(results, std::string_view(reinterpret_cast<char*>(&n), sizeof n), err) != 4)
      return 3;
  }
  return 0;
}

int waitFor(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

TEST(WorkerProcesses, AWorkerAnswersUntilItsJobsEnd) {
  std::vector<WorkerProcess> workers;
  for (int k = 0; k < 2; ++k) {
    workers.push_back(startWorkerProcess(doubler, workers));
    ASSERT_GT(workers.back().pid, 0);
  }
  for (std::uint32_t k = 0; k < 2; ++k) {
    const std::uint32_t n = 21 + k;
    int err = 0;
    ASSERT_EQ(
        writeAll(workers[k].jobs, std::string_view(reinterpret_cast<const char*>(&n), 4), err), 4u);
  }
  for (std::uint32_t k = 0; k < 2; ++k) {
    std::uint32_t answer = 0;
    ASSERT_TRUE(readExactly(workers[k].results, &answer, sizeof answer));
    EXPECT_EQ(answer, 2 * (21 + k));
  }
  // The first worker's job pipe closed: it ends, although the second was forked after it (and
  // would hold the pipe open had it kept the parent's end).
  close(workers[0].jobs);
  std::uint32_t none = 0;
  EXPECT_FALSE(readExactly(workers[0].results, &none, sizeof none));  // its end of the pipe
  EXPECT_EQ(workerEnding(waitFor(workers[0].pid)), 0);
  // The second is killed: its status tells by what.
  ASSERT_EQ(kill(workers[1].pid, SIGKILL), 0);
  EXPECT_FALSE(readExactly(workers[1].results, &none, sizeof none));
  EXPECT_EQ(workerEnding(waitFor(workers[1].pid)), SIGKILL);
  close(workers[1].jobs);
  for (const WorkerProcess& w : workers) close(w.results);
}

TEST(WorkerProcesses, AnotherExitStatusIsNoSignal) {
  const WorkerProcess w = startWorkerProcess([](int, int) { return 7; }, {});
  ASSERT_GT(w.pid, 0);
  EXPECT_EQ(workerEnding(waitFor(w.pid)), -1);
  close(w.jobs);
  close(w.results);
}

// A worker that raises SIGTERM on itself and reports what it noted.
int raiser(int, int results) {
  raise(SIGTERM);
  const std::uint32_t noted = static_cast<std::uint32_t>(endingSignal());
  int err = 0;
  return writeAll(results, std::string_view(reinterpret_cast<const char*>(&noted), 4), err) == 4
             ? 0
             : 3;
}

TEST(WorkerProcesses, AnEndingSignalIsSeenByAllOnlyWhileShared) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "not shared");
    catchEndingSignals();
    if (shared) {
      ASSERT_TRUE(shareEndingSignal());
    }
    const WorkerProcess w = startWorkerProcess(raiser, {});
    ASSERT_GT(w.pid, 0);
    std::uint32_t noted = 0;
    ASSERT_TRUE(readExactly(w.results, &noted, sizeof noted));
    EXPECT_EQ(noted, static_cast<std::uint32_t>(SIGTERM));  // the worker's own handler noted it
    EXPECT_EQ(workerEnding(waitFor(w.pid)), 0);
    EXPECT_EQ(endingSignal(), shared ? SIGTERM : 0);
    // What was noted stays noted once the page is given up.
    stopSharingEndingSignal();
    EXPECT_EQ(endingSignal(), shared ? SIGTERM : 0);
    releaseEndingSignals();
    EXPECT_EQ(endingSignal(), 0);
    close(w.jobs);
    close(w.results);
  }
}

TEST(WorkerProcesses, UsableCpusAreThoseOfTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usableCpuCount(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(usableCpuCount(), CPU_COUNT(&saved));
}

}  // namespace
}  // namespace platform
