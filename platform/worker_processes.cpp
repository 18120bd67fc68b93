#include "platform/worker_processes.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int usableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

namespace {

// Moves the calling process onto a CPU of its mask other than `avoid` (the `index`-th of them,
// counting round), then gives it the whole mask back. A forked child starts on its parent's
// CPU, and the scheduler can take tens of milliseconds to move it to an idle one: until then
// the two share one CPU.
void moveToOwnCpu(int index, int avoid) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return;
  int others = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &mask) && cpu != avoid) ++others;
  if (others == 0) return;
  int wanted = index % others;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &mask) || cpu == avoid || wanted-- != 0) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof mask, &mask);
    return;
  }
}

}  // namespace

WorkerProcess startWorkerProcess(const std::function<int(int results)>& work,
                                 const std::vector<WorkerProcess>& others) {
  const int parentCpu = sched_getcpu();
  int results[2];
  if (pipe2(results, O_CLOEXEC) != 0) return {};
#ifdef F_SETPIPE_SZ
  for (int size = 1 << 20; size > 65536; size /= 2)
    if (fcntl(results[1], F_SETPIPE_SZ, size) >= 0) break;
#endif
  const pid_t pid = fork();
  if (pid == 0) {
    close(results[0]);
    for (const WorkerProcess& other : others)
      if (other.results >= 0) close(other.results);
    moveToOwnCpu(static_cast<int>(others.size()), parentCpu);
    int status = WorkerFailed;
    try {
      status = work(results[1]);
    } catch (...) {
      // Nothing escapes a worker: the parent sees its status and reports its work as lost.
    }
    _exit(status);
  }
  close(results[1]);
  if (pid < 0) {
    close(results[0]);
    return {};
  }
  return WorkerProcess{pid, results[0]};
}

void* makeSharedMemory(std::size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void freeSharedMemory(void* memory, std::size_t bytes) {
  if (memory != nullptr) munmap(memory, bytes);
}

int waitForWorker(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -WorkerFailed;
  }
  return workerEnding(status);
}

int workerEnding(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
  if (WIFEXITED(waitStatus)) return -WEXITSTATUS(waitStatus);
  return -WorkerFailed;
}

}  // namespace platform
