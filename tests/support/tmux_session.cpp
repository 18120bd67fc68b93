#include "tests/support/tmux_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

// Runs a program with arguments (no shell), returns what it printed on stdout.
std::string runProgram(const std::vector<std::string>& argv, int* status) {
  int out[2];
  // Close-on-exec, so that no process started here (the tmux server forks and stays) holds the
  // write end and keeps the read below from seeing the end.
  if (pipe2(out, O_CLOEXEC) != 0) {
    if (status) *status = -1;
    return "";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  }
  close(out[0]);
  int waitStatus = -1;
  if (spawned == 0) waitpid(pid, &waitStatus, 0);
  if (status) *status = spawned == 0 && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return text;
}

std::string trimNewline(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

bool TmuxSession::available() {
  int status;
  runProgram({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(const std::string& command, const std::string& directory, int columns,
                         int rows) {
  static std::atomic<int> counter{0};
  const std::string id = std::to_string(getpid()) + "-" + std::to_string(counter++);
  socket_ = "quernax-test-" + id;
  name_ = "t" + id;
  if (!available()) return;
  int status;
  // The options come before the command starts, so that a command that ends at once still
  // leaves its pane behind: a first window holds the session, the command gets a second one.
  tmux({"-f", "/dev/null", "new-session", "-d", "-s", name_, "-x", std::to_string(columns), "-y",
        std::to_string(rows), "sleep 100000"},
       &status);
  if (status != 0) return;
  tmux({"set-option", "-t", name_, "status", "off"});
  tmux({"set-option", "-t", name_, "remain-on-exit", "on"});
  tmux({"new-window", "-t", name_, "-c", directory, command}, &status);
  if (status != 0) return;
  tmux({"kill-window", "-t", name_ + ":0"});
  // resize-window also makes the window's size manual (no client decides it). Setting
  // window-size to manual globally before new-window makes tmux 3.3 exit.
  resize(columns, rows);
  started_ = true;
}

TmuxSession::~TmuxSession() {
  kill();
}

std::string TmuxSession::tmux(std::initializer_list<std::string> args, int* status) {
  std::vector<std::string> argv = {"tmux", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, status);
}

std::string TmuxSession::format(const std::string& fmt) {
  return trimNewline(tmux({"display-message", "-p", "-t", name_, fmt}));
}

void TmuxSession::sendKeys(const std::string& keys) {
  std::vector<std::string> argv = {"tmux", "-L", socket_, "send-keys", "-t", name_};
  std::size_t start = 0;
  while (start < keys.size()) {
    std::size_t end = keys.find(' ', start);
    if (end == std::string::npos) end = keys.size();
    if (end > start) argv.push_back(keys.substr(start, end - start));
    start = end + 1;
  }
  runProgram(argv, nullptr);
}

void TmuxSession::sendText(const std::string& text) {
  tmux({"send-keys", "-t", name_, "-l", text});
}

std::string TmuxSession::capture(bool escapes) {
  if (escapes) return tmux({"capture-pane", "-p", "-e", "-N", "-t", name_});
  return tmux({"capture-pane", "-p", "-t", name_});
}

bool TmuxSession::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool TmuxSession::waitForExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (format("#{pane_dead}") == "1") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

int TmuxSession::exitStatus() {
  return std::atoi(format("#{pane_dead_status}").c_str());
}

int TmuxSession::exitSignal() {
  return std::atoi(format("#{pane_dead_signal}").c_str());
}

void TmuxSession::pipeOutputTo(const std::string& path) {
  // The path is quoted for the shell that tmux runs the pipe command with.
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  tmux({"pipe-pane", "-o", "-t", name_, "cat >> " + quoted});
}

void TmuxSession::resize(int columns, int rows) {
  tmux({"resize-window", "-t", name_, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

void TmuxSession::kill() {
  if (socket_.empty()) return;
  tmux({"kill-server"});
  socket_.clear();
  started_ = false;
}

}  // namespace testing_support
