// Drives the program in a real terminal for end-to-end tests: a detached tmux session of a given
// size on a tmux server of its own (so no test touches the user's sessions), with keys sent in
// and the pane's text read back. The session is killed by the destructor.
#pragma once

#include <chrono>
#include <string>

namespace testing_support {

class TmuxSession {
 public:
  // Starts `command` (run by the shell) in `directory`, in a pane of `columns` x `rows`
  // without a status line. The pane stays after the command ends, so its last screen and exit
  // status can still be read.
  TmuxSession(const std::string& command, const std::string& directory, int columns = 80,
              int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // False when tmux is missing or the session could not be made (the test should skip).
  bool started() const { return started_; }
  static bool available();

  // Sends tmux key names ("Up", "Enter", "Escape", "F5", "C-z"), separated by blanks.
  void sendKeys(const std::string& keys);
  // Sends the text literally, byte for byte.
  void sendText(const std::string& text);
  // The pane's text, rows separated by newlines; with `escapes` also its colours as SGR and
  // the trailing blanks of each row (every cell is there).
  std::string capture(bool escapes = false);
  // Waits until the pane shows `text`; false when it did not within `timeout`.
  bool waitFor(const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the pane's command has ended; false when it did not within `timeout`.
  bool waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The pane's exit status and killing signal (0 when none) once its command ended.
  int exitStatus();
  int exitSignal();
  // A tmux format evaluated for the pane, for example "#{cursor_flag}" or "#{pane_tty}".
  std::string query(const std::string& fmt) { return format(fmt); }
  // Appends every byte the pane's programs write to the terminal to `path` from now on.
  void pipeOutputTo(const std::string& path);
  // Changes the pane's size (the command gets SIGWINCH).
  void resize(int columns, int rows);
  // Kills the session and its tmux server now.
  void kill();

 private:
  std::string tmux(std::initializer_list<std::string> args, int* status = nullptr);
  std::string format(const std::string& fmt);

  std::string socket_;  // tmux -L name: a server of this session's own
  std::string name_;
  bool started_ = false;
};

}  // namespace testing_support
