#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>
#include <vector>

#include "platform/ending_signal.h"

namespace platform {

namespace {

// The directory part of a path: what stands before its last "/", "." when there is none.
std::string directoryOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char foldCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

DosFailure dosFailureFromErrno(int err, std::string_view path) {
  switch (err) {
    // A missing name is "file not found" only when its directory is there.
    case ENOENT:
      return {false, isDirectory(directoryOf(path)) ? DosFileNotFound : DosPathNotFound};
    case ENOTDIR:
    case ELOOP:
      return {false, DosPathNotFound};
    // DOS refuses to open or create a directory as a file with "access denied" too.
    case EACCES:
    case EPERM:
    case EISDIR:
      return {false, DosAccessDenied};
    case EMFILE:
    case ENFILE:
      return {false, DosTooManyOpenFiles};
    case EBADF:
      return {false, DosInvalidHandle};
    case ENAMETOOLONG:
      return {false, DosBadName};
    case EEXIST:
      return {false, DosFileExists};
    // No room left for the bytes: what DOS shows as a short write.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return {false, DosShortWrite};
    // Someone else holds the file in a way that excludes us.
    case ETXTBSY:
    case EBUSY:
      return {false, DosSharingViolation};
    case ENOMEM:
      return {false, DosNotEnoughMemory};
    case EXDEV:
      return {false, DosNotSameDevice};
    case EINVAL:
      return {false, DosInvalidFunction};
    // The faults DOS would have sent to its critical-error handler.
    case EROFS:
      return {true, CriticalWriteProtected};
    case EIO:
      return {true, CriticalGeneralFailure};
    case ENXIO:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return {true, CriticalDriveNotReady};
    case ENODEV:
      return {true, CriticalUnknownUnit};
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
      return {true, CriticalUnknownMedia};
#endif
    case EPIPE:
      return {true, CriticalWriteFault};
    default:
      return {false, DosOtherError};
  }
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  // Greedy scan that backs up to the last "*" on a mismatch, letting it take one more character.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starPattern = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

int findMatchingFiles(std::string_view spec, std::vector<std::string>& names) {
  names.clear();
  std::size_t slash = spec.rfind('/');
  std::string_view pattern = slash == std::string_view::npos ? spec : spec.substr(slash + 1);
  std::string directory = directoryOf(spec);

  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    close(fd);
    return err;
  }
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    if (!wildcardMatch(pattern, entry->d_name)) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      regular = fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return err;
}

namespace {

// The descriptor moved to `lowest` or above when it is below; -1 and errno on failure.
int atLeast(int fd, int lowest) {
  if (fd < 0 || fd >= lowest) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, lowest);
  // EINVAL: the limit on open files is below `lowest`, so there is no such descriptor.
  int err = moved < 0 && errno == EINVAL ? EMFILE : errno;
  close(fd);
  errno = err;
  return moved;
}

// open(2) with O_CLOEXEC. Opening a FIFO must not wait for its other end: without a reader a
// write open fails at once (ENXIO, drive not ready), a read open gives a pipe that reads as
// empty. A file created new is a regular file, which no open waits for.
int openWithoutWaiting(const std::string& path, int flags, bool regular) {
  const bool created = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  int fd = open(path.c_str(), flags | O_CLOEXEC | (created ? 0 : O_NONBLOCK), 0666);
  // Of the flags F_SETFL sets, only O_APPEND is ever asked for.
  if (fd >= 0 && !created && !regular) fcntl(fd, F_SETFL, flags & O_APPEND);
  return fd;
}

}  // namespace

int openDescriptor(const std::string& path, int flags, bool regular) {
  return atLeast(openWithoutWaiting(path, flags, regular), STDERR_FILENO + 1);
}

void endNonblocking(int handle) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags >= 0) fcntl(handle, F_SETFL, flags & O_APPEND);
}

int openHandle(const std::string& path, int flags) {
  return atLeast(openWithoutWaiting(path, flags, false), FirstFileHandle);
}

int aboveStandardHandles(int handle) {
  return atLeast(handle, FirstFileHandle);
}

namespace {

// No write bit at all: a read-only file as DOS knows it (directories aside).
bool isReadOnlyMode(mode_t mode) {
  return !S_ISDIR(mode) && (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool isReadOnlyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && isReadOnlyMode(st.st_mode);
}

FileIdentity identityOf(const struct stat& st) {
  FileIdentity id;
  id.known = true;
  id.device = static_cast<unsigned long long>(st.st_dev);
  id.inode = static_cast<unsigned long long>(st.st_ino);
  id.size = static_cast<unsigned long long>(st.st_size);
  id.modified = static_cast<long long>(st.st_mtim.tv_sec);
  id.modifiedNs = static_cast<long long>(st.st_mtim.tv_nsec);
  id.changed = static_cast<long long>(st.st_ctim.tv_sec);
  id.changedNs = static_cast<long long>(st.st_ctim.tv_nsec);
  return id;
}

FileIdentity identityOf(int handle) {
  struct stat st;
  if (handle < 0 || fstat(handle, &st) != 0) return {};
  return identityOf(st);
}

FileIdentity identityOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return identityOf(st);
}

namespace {

bool isProtected(const struct stat& st) {
  const std::pair<unsigned long long, unsigned long long> key{st.st_dev, st.st_ino};
  return std::binary_search(protectedFiles.files.begin(), protectedFiles.files.end(), key);
}

// What creating path finds: -1 with errno set when it must be refused, 1 when an old regular
// file with data stands there (its length in `length`), 0 otherwise.
int createTarget(const std::string& path, std::uint64_t& length) {
  struct stat st;
  const bool exists = lstat(path.c_str(), &st) == 0;
  if (exists && (S_ISLNK(st.st_mode) ? isReadOnlyFile(path) : isReadOnlyMode(st.st_mode))) {
    errno = EACCES;
    return -1;
  }
  if (exists && !protectedFiles.files.empty()) {
    struct stat target;
    if (S_ISLNK(st.st_mode) ? stat(path.c_str(), &target) == 0 && isProtected(target)
                            : isProtected(st)) {
      errno = ETXTBSY;
      return -1;
    }
  }
  if (!exists || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
  length = static_cast<std::uint64_t>(st.st_size);
  return 1;
}

// An old file that holds data is cut to length 0 through a descriptor of its own, closed at
// once. A file system that sees a file cut and then written (ext4's auto_da_alloc) writes it
// out when the descriptor that cut it is closed (against a crash in between); closed before
// any byte is written, it has nothing to write. The file keeps its permissions, links and
// owner.
bool cutOldFile(const std::string& path) {
  const int cut = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
  if (cut < 0) return false;
  close(cut);
  return true;
}

}  // namespace

ProtectedFiles protectedFiles;

void protectFromDocuments(const std::vector<FileIdentity>& files) {
  auto& kept = protectedFiles.files;
  for (const FileIdentity& file : files)
    if (file.known) kept.emplace_back(file.device, file.inode);
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
}

void protectFromDocuments(const FileIdentity& file) {
  const std::pair<unsigned long long, unsigned long long> key{file.device, file.inode};
  auto& kept = protectedFiles.files;
  const auto at = std::lower_bound(kept.begin(), kept.end(), key);
  if (file.known && (at == kept.end() || *at != key)) kept.insert(at, key);
}

bool isProtectedFromDocuments(const std::string& path) {
  struct stat st;
  return !protectedFiles.files.empty() && stat(path.c_str(), &st) == 0 && isProtected(st);
}

int createHandle(const std::string& path, std::uint64_t& oldLength) {
  oldLength = 0;
  std::uint64_t length = 0;
  const int target = createTarget(path, length);
  if (target < 0) return -1;
  // Cutting an old file frees its pages and blocks (a file system mounted with discard waits
  // for the device there), and the writing then takes new ones: a fifth of a small program's
  // run. Written over, the file is cut only at its end (closeCreated). A file that has become
  // a FIFO since it was found regular is written without waiting, and a write that would wait
  // fails.
  if (target == 1) {
    const int fd = openDescriptor(path, O_WRONLY, true);
    if (fd >= 0) {
      oldLength = length;
      return fd;
    }
  }
  return openDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC, false);
}

int createNewFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  return openDescriptor(path, O_WRONLY | O_CREAT | O_EXCL, false);
}

DirectoryLock::DirectoryLock(const std::string& directory, int patienceMs) {
  handle_ = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle_ < 0) return;
  // Polled rather than waited for: a signal handler that restarts calls would keep a blocking
  // wait going after Ctrl-C.
  constexpr int PollMs = 5;
  for (int waited = 0; !held_ && waited <= patienceMs; waited += PollMs) {
    if (flock(handle_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EWOULDBLOCK || endingSignal() != 0) {
      break;
    } else {
      const timespec pause{0, PollMs * 1'000'000};
      nanosleep(&pause, nullptr);
    }
  }
}

DirectoryLock::~DirectoryLock() {
  if (handle_ >= 0) close(handle_);  // ends the lock
}

int closeCreated(int handle, std::uint64_t oldLength, std::uint64_t end) {
  int err = 0;
  if (oldLength > end) {
    while (ftruncate(handle, static_cast<off_t>(end)) != 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
  }
  if (close(handle) != 0 && errno != EINTR && err == 0) err = errno;
  errno = err;
  return err == 0 ? 0 : -1;
}

int makeEmptyFile(const std::string& path) {
  std::uint64_t length = 0;
  const int target = createTarget(path, length);
  if (target < 0) return -1;
  if (target == 1 && cutOldFile(path)) return 0;
  // Closed at once: the descriptor need not be moved above the standard handles, and a FIFO is
  // kept from waiting as openHandle keeps it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

std::size_t writeAll(int handle, std::string_view bytes, int& err) {
  err = 0;
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = write(handle, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

long readFully(int handle, char* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = read(handle, into + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (got == 0) return -1;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

}  // namespace platform
