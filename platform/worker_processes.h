// Worker processes: children forked from a run that is set up, each sending back what came of
// its work through a pipe of its own, and memory the run shares with the workers it forks
// after making it. A worker shares nothing else with the parent but what the fork copied, the
// files, and the ending signal noted (shareEndingSignal); it ends with _exit, running no
// destructor of the parent's state.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The CPUs this process may use: those of its affinity mask, or fewer when a CPU quota of its
// control groups allows less time (cpuQuotaCount), at least 1.
int usableCpuCount();

// The whole CPUs' worth of time that the quotas of this process's control groups allow, at
// least 1; 0 when none limits it. `groups` is the process's list of control groups (the text of
// /proc/self/cgroup), `root` the directory the hierarchies are mounted under (/sys/fs/cgroup).
// The tightest quota of the group and every group above it counts: cpu.max in the unified
// hierarchy, cpu.cfs_quota_us over cpu.cfs_period_us in the cpu controller's.
int cpuQuotaCount(std::string_view groups, const std::string& root);

struct WorkerProcess {
  pid_t pid = -1;    // -1: none could be made
  int results = -1;  // the parent's end of the pipe from the worker
};

// Forks a worker. In the child, `work(results)` runs on the child's end of the pipe (the
// descriptors of `others`, the parent's ends of earlier workers, closed first) and the child
// ends with _exit of what it returns (WorkerFailed when it throws). In the parent: the worker, pid
// -1 when it could not be made. The pipe is made as large as the system lets an unprivileged
// process have (1 MB at most), so that a worker seldom waits for the parent to read. The k-th
// worker (k the number of `others`) starts on the k-th CPU of the mask but the parent's, counting
// round, and may run on any CPU of the mask after that.
WorkerProcess startWorkerProcess(const std::function<int(int results)>& work,
                                 const std::vector<WorkerProcess>& others);

// `bytes` of zeroed memory that the processes forked after this call share with it; nullptr
// when none could be had. Given back with freeSharedMemory.
void* makeSharedMemory(std::size_t bytes);
void freeSharedMemory(void* memory, std::size_t bytes);

// The exit status of a worker whose work ended by an exception.
inline constexpr int WorkerFailed = 70;

// What a finished worker's status tells: the signal that ended it, else minus its exit status
// (0 when it exited normally with status 0).
int workerEnding(int waitStatus);

// Waits for the worker to end: workerEnding of its status.
int waitForWorker(pid_t pid);

}  // namespace platform
