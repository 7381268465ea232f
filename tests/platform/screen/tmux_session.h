#pragma once
// A program running inside a detached tmux session of 80 x 25 on a private server, with
// the keys a sysop would press and the screen tmux shows. Header-only, so whole-program
// tests can use it too.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {

// The tmux program on PATH, or empty.
inline std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

class TmuxSession {
 public:
  // Starts `argv` (an absolute program path first) with `env` added, in the terminal type
  // `terminal` (tmux-256color, screen ...), in the directory `cwd` (empty: the test's).
  TmuxSession(const std::vector<std::string>& argv, const EnvList& env,
              const std::string& terminal = "tmux-256color", const std::string& cwd = "")
      : tmux_(FindTmux()) {
    static std::atomic<int> counter{0};
    socket_ = "polldor-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (tmux_.empty()) return;
    dir_.Write("tmux.conf", "set -g default-terminal " + terminal +
                                "\nset -g escape-time 0\nset -g status off\n");
    std::vector<std::string> args = {"new-session", "-d", "-x", "80", "-y", "25", "-s", "t"};
    if (!cwd.empty()) args.insert(args.end(), {"-c", cwd});
    args.push_back("/usr/bin/env");
    for (const auto& [key, value] : env)
      args.push_back(key + "=" + value);
    args.insert(args.end(), argv.begin(), argv.end());
    started_ = Tmux(args).exitCode == 0;
  }
  ~TmuxSession() {
    if (!tmux_.empty()) Tmux({"kill-server"});
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool available() const { return !tmux_.empty(); }
  bool started() const { return started_; }

  // The pane's text, one line per row; with `escapes`, with its colours as SGR sequences.
  std::string Capture(bool escapes = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
    if (escapes) args.push_back("-e");
    return Tmux(args).out;
  }
  std::vector<std::string> Rows(bool escapes = false) {
    std::vector<std::string> rows;
    const std::string text = Capture(escapes);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      rows.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return rows;
  }

  // Waits (at most ten seconds) until the pane's text satisfies `done`.
  bool WaitUntil(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(Capture())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }
  bool WaitFor(const std::string& text) {
    return WaitUntil([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

  // The pane's title, as the program in it may set it with OSC 2.
  std::string Title() {
    std::string out = Tmux({"display-message", "-p", "-t", "t", "#{pane_title}"}).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The window's size, as the sysop's terminal window is resized.
  void Resize(int columns, int rows) {
    Tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }

  // Keys by tmux's names (F7, M-F2, Escape, Enter ...), or literal text with `literal`.
  void SendKeys(const std::vector<std::string>& keys, bool literal = false) {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    if (literal) args.push_back("-l");
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }

 private:
  RunResult Tmux(std::vector<std::string> args) {
    RunOptions options;
    options.args = {"-L", socket_, "-f", dir_.File("tmux.conf")};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {{"TMUX", ""}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    options.timeout = std::chrono::seconds(10);
    return RunProgram(tmux_, options);
  }

  std::string tmux_;
  std::string socket_;
  TempDir dir_;
  bool started_ = false;
};

}  // namespace polldor::test
