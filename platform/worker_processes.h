// Worker processes: children forked from a run that is set up, each getting its work from the
// parent through one pipe and sending back what came of it through another. A worker shares
// nothing with the parent but what the fork copied, the files, and the ending signal noted
// (shareEndingSignal); it ends with _exit, running no destructor of the parent's state.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The CPUs this process may run on (its affinity mask), at least 1.
int usableCpuCount();

struct WorkerProcess {
  pid_t pid = -1;    // -1: none could be made
  int jobs = -1;     // the parent's end of the pipe to the worker
  int results = -1;  // the parent's end of the pipe from the worker
};

// Forks a worker. In the child, `work(jobs, results)` runs on the child's ends of the two pipes
// (every descriptor of `others`, the parent's ends of earlier workers, closed first) and the
// child ends with _exit of what it returns. In the parent: the worker, pid -1 when it could not
// be made.
WorkerProcess startWorkerProcess(const std::function<int(int jobs, int results)>& work,
                                 const std::vector<WorkerProcess>& others);

// Reads exactly `size` bytes; false at the end of the pipe or on an error before that.
bool readExactly(int fd, void* into, std::size_t size);

// What a finished worker's status tells: 0 when it exited normally with status 0, else the
// signal that ended it, or -1 for another exit status.
int workerEnding(int waitStatus);

}  // namespace platform
