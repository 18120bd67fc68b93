// Worker processes: what a worker sends arrives, its end shows on its pipe and in its status,
// shared memory is shared, and an ending signal any process of the run gets is seen by all of
// them while the note is shared.
#include "platform/worker_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/ending_signal.h"

namespace platform {
namespace {

int waitFor(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

// What a worker sends arrives, what it writes to the shared memory is seen by the parent, and
// its end shows on its pipe, and in its status: of itself, or killed.
TEST(WorkerProcesses, AWorkerSendsItsResultsSharesMemoryAndEnds) {
  auto* shared = static_cast<std::uint32_t*>(makeSharedMemory(sizeof(std::uint32_t)));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(*shared, 0u);
  std::vector<WorkerProcess> workers;
  workers.push_back(startWorkerProcess(
      [shared](int results) {
        *shared = 42;
        int err = 0;
        return writeAll(results, "done", err) == 4 ? 0 : 3;
      },
      workers));
  workers.push_back(startWorkerProcess(
      [](int) {
        pause();  // until it is killed
        return 0;
      },
      workers));
  ASSERT_GT(workers[0].pid, 0);
  ASSERT_GT(workers[1].pid, 0);
  char got[8] = {};
  EXPECT_EQ(read(workers[0].results, got, sizeof got), 4);
  EXPECT_EQ(std::string(got), "done");
  EXPECT_EQ(read(workers[0].results, got, sizeof got), 0);  // its end of the pipe
  EXPECT_EQ(workerEnding(waitFor(workers[0].pid)), 0);
  EXPECT_EQ(*shared, 42u);
  ASSERT_EQ(kill(workers[1].pid, SIGKILL), 0);
  EXPECT_EQ(read(workers[1].results, got, sizeof got), 0);
  EXPECT_EQ(workerEnding(waitFor(workers[1].pid)), SIGKILL);
  for (const WorkerProcess& w : workers) close(w.results);
  freeSharedMemory(shared, sizeof(std::uint32_t));
}

// Another exit status comes back negated; a worker whose work throws exits with WorkerFailed
// instead of aborting.
TEST(WorkerProcesses, ExitStatusesAndExceptionsComeBackAsStatuses) {
  const WorkerProcess seven = startWorkerProcess([](int) { return 7; }, {});
  const WorkerProcess thrower = startWorkerProcess([](int) -> int { throw std::bad_alloc(); }, {});
  ASSERT_GT(seven.pid, 0);
  ASSERT_GT(thrower.pid, 0);
  EXPECT_EQ(workerEnding(waitFor(seven.pid)), -7);
  EXPECT_EQ(workerEnding(waitFor(thrower.pid)), -WorkerFailed);
  close(seven.results);
  close(thrower.results);
}

// A worker that raises SIGTERM on itself and reports what it noted.
int raiser(int results) {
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
    ASSERT_EQ(read(w.results, &noted, sizeof noted), 4);
    EXPECT_EQ(noted, static_cast<std::uint32_t>(SIGTERM));  // the worker's own handler noted it
    EXPECT_EQ(workerEnding(waitFor(w.pid)), 0);
    EXPECT_EQ(endingSignal(), shared ? SIGTERM : 0);
    // What was noted stays noted once the page is given up.
    stopSharingEndingSignal();
    EXPECT_EQ(endingSignal(), shared ? SIGTERM : 0);
    releaseEndingSignals();
    EXPECT_EQ(endingSignal(), 0);
    close(w.results);
  }
}

TEST(WorkerProcesses, UsableCpusAreThoseOfTheAffinityMaskWithinTheQuota) {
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
  // All of them, unless a quota of the machine the tests run on allows fewer.
  std::ifstream list("/proc/self/cgroup");
  const std::string groups((std::istreambuf_iterator<char>(list)),
                           std::istreambuf_iterator<char>());
  const int quota = cpuQuotaCount(groups, "/sys/fs/cgroup");
  EXPECT_EQ(usableCpuCount(), quota != 0 ? std::min(quota, CPU_COUNT(&saved)) : CPU_COUNT(&saved));
}

// The quota of the control groups, from each hierarchy's files under a made-up mount: the
// tightest of the group and those above it, whole CPUs rounded down but at least 1; none when
// every setting says "max" or -1, is missing or is not a number.
TEST(WorkerProcesses, CpuQuotaIsTheTightestOfTheGroupsAbove) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("quota-" + std::to_string(getpid()));
  struct Case {
    const char* what;
    const char* groups;                                      // /proc/self/cgroup
    std::vector<std::pair<const char*, const char*>> files;  // under root: path, first line
    int cpus;
  };
  const Case cases[] = {
      {"unified, no limit", "0::/a\n", {{"a/cpu.max", "max 100000"}}, 0},
      {"unified, two CPUs", "0::/a\n", {{"a/cpu.max", "200000 100000"}}, 2},
      {"rounded down", "0::/a\n", {{"a/cpu.max", "250000 100000"}}, 2},
      {"half a CPU is one", "0::/a\n", {{"a/cpu.max", "50000 100000"}}, 1},
      {"a parent tighter",
       "0::/a/b\n",
       {{"a/b/cpu.max", "800000 100000"}, {"a/cpu.max", "300000 100000"}},
       3},
      {"the container's own group at the top (the path is the host's)",
       "0::/host/group\n",
       {{"cpu.max", "400000 100000"}},
       4},
      {"unified under unified/", "0::/a\n", {{"unified/a/cpu.max", "100000 100000"}}, 1},
      {"cpu controller",
       "5:cpu,cpuacct:/a\n4:memory:/a\n",
       {{"cpu,cpuacct/a/cpu.cfs_quota_us", "300000"},
        {"cpu,cpuacct/a/cpu.cfs_period_us", "100000"}},
       3},
      {"cpu controller, no quota",
       "1:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1"}, {"cpu/cpu.cfs_period_us", "100000"}},
       0},
      {"another controller's files",
       "4:memory:/a\n",
       {{"memory/a/cpu.cfs_quota_us", "100000"}, {"memory/a/cpu.cfs_period_us", "100000"}},
       0},
      {"not a number", "0::/a\n", {{"a/cpu.max", "2x0000 100000"}}, 0},
      {"a period of 0", "0::/a\n", {{"a/cpu.max", "200000 0"}}, 0},
      {"no files", "0::/a\n", {}, 0},
      {"no groups", "", {}, 0},
      {"lines without fields", "garbage\n:\n", {}, 0},
  };
  for (const Case& c : cases) {
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [path, line] : c.files) {
      fs::create_directories((root / path).parent_path());
      std::ofstream(root / path) << line << "\n";
    }
    EXPECT_EQ(cpuQuotaCount(c.groups, root.string()), c.cpus) << c.what;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace platform
