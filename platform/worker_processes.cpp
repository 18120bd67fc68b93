#include "platform/worker_processes.h"

#include <fcntl.h>
#include <sched.h>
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

WorkerProcess startWorkerProcess(const std::function<int(int jobs, int results)>& work,
                                 const std::vector<WorkerProcess>& others) {
  int jobs[2];
  int results[2];
  if (pipe2(jobs, O_CLOEXEC) != 0) return {};
  if (pipe2(results, O_CLOEXEC) != 0) {
    close(jobs[0]);
    close(jobs[1]);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(jobs[1]);
    close(results[0]);
    // An earlier worker sees the end of its job pipe only when no other process holds it open.
    for (const WorkerProcess& other : others) {
      if (other.jobs >= 0) close(other.jobs);
      if (other.results >= 0) close(other.results);
    }
    _exit(work(jobs[0], results[1]));
  }
  close(jobs[0]);
  close(results[1]);
  if (pid < 0) {
    close(jobs[1]);
    close(results[0]);
    return {};
  }
  return WorkerProcess{pid, jobs[1], results[0]};
}

bool readExactly(int fd, void* into, std::size_t size) {
  auto* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int workerEnding(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
  if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) return 0;
  return -1;
}

}  // namespace platform
