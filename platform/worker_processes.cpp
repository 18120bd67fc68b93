#include "platform/worker_processes.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

// The text of a small file (a control group's setting or list), empty when it cannot be read.
std::string smallFileText(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (ssize_t n; text.size() < 65536 &&
                  ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR));)
    if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

std::string firstLineOf(const std::string& path) {
  std::string line = smallFileText(path);
  line.resize(std::min(line.find('\n'), line.size()));
  return line;
}

// A whole decimal number, positive; 0 for anything else ("max", -1, garbage).
std::uint64_t positiveNumber(std::string_view text) {
  if (text.empty() || text.size() > 18) return 0;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// Whole CPUs in `quota` of every `period` of time, at least 1; 0 for no limit.
int quotaCpus(std::uint64_t quota, std::uint64_t period) {
  if (quota == 0 || period == 0) return 0;
  return static_cast<int>(std::clamp<std::uint64_t>(quota / period, 1, 1 << 20));
}

// The limit of one group directory: cpu.max ("max 100000", "200000 100000") or the cpu
// controller's pair of files.
int groupQuota(const std::string& directory) {
  const std::string max = firstLineOf(directory + "/cpu.max");
  if (const std::size_t blank = max.find(' '); blank != std::string::npos)
    return quotaCpus(positiveNumber(std::string_view(max).substr(0, blank)),
                     positiveNumber(std::string_view(max).substr(blank + 1)));
  return quotaCpus(positiveNumber(firstLineOf(directory + "/cpu.cfs_quota_us")),
                   positiveNumber(firstLineOf(directory + "/cpu.cfs_period_us")));
}

// The tightest limit of the group at `path` under `mount` and of the groups above it. Inside a
// container the path can name a group of the host that the mount does not show: the walk then
// finds the container's own group at the mount's top.
int tightestQuota(const std::string& mount, std::string path, int limit) {
  while (true) {
    const int q = groupQuota(mount + path);
    if (q != 0 && (limit == 0 || q < limit)) limit = q;
    if (path.empty() || path == "/") return limit;
    const std::size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash);
  }
}

}  // namespace

int cpuQuotaCount(std::string_view groups, const std::string& root) {
  int limit = 0;
  while (!groups.empty()) {
    const std::size_t end = std::min(groups.find('\n'), groups.size());
    const std::string_view line = groups.substr(0, end);
    groups.remove_prefix(std::min(end + 1, groups.size()));
    // hierarchy-id:controllers:path
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    if (controllers.empty()) {
      // The unified hierarchy: at the root, or under unified/ beside the controllers' own.
      limit = tightestQuota(root, path, limit);
      limit = tightestQuota(root + "/unified", path, limit);
      continue;
    }
    bool cpu = false;
    for (std::string_view rest = controllers; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      cpu = cpu || rest.substr(0, comma) == "cpu";
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    if (cpu) limit = tightestQuota(root + '/' + std::string(controllers), path, limit);
  }
  return limit;
}

int usableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  const int quota = cpuQuotaCount(smallFileText("/proc/self/cgroup"), "/sys/fs/cgroup");
  if (quota != 0 && quota < count) count = quota;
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
