#include "platform/process/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace polldor::platform {
namespace {

bool HasName(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

// Puts the door's own handling of SIGINT and SIGQUIT aside while the shell runs, as a
// DOS shell's Ctrl-C never reached the door.
class IgnoreKeyboardSignals {
 public:
  IgnoreKeyboardSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreKeyboardSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreKeyboardSignals(const IgnoreKeyboardSignals&) = delete;
  IgnoreKeyboardSignals& operator=(const IgnoreKeyboardSignals&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

}  // namespace

std::string InteractiveShellPath() {
  const char* shell = std::getenv("SHELL");
  if (shell != nullptr && shell[0] == '/' && access(shell, X_OK) == 0) return shell;
  return "/bin/sh";
}

std::vector<std::string> ShellEnvironment(const std::vector<std::string>& base,
                                          std::string_view banner) {
  std::vector<std::string> env;
  for (const std::string& entry : base) {
    if (!HasName(entry, "PS1") && !HasName(entry, "PROMPT")) env.push_back(entry);
  }
  const std::string prompt = std::string(banner) + " $ ";
  env.push_back("PS1=" + prompt);
  env.push_back("PROMPT=" + prompt);
  return env;
}

int RunInteractiveShell(std::string_view banner) {
  std::vector<std::string> base;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    base.emplace_back(*e);
  std::vector<std::string> env = ShellEnvironment(base, banner);
  std::vector<char*> envp;
  for (std::string& entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string path = InteractiveShellPath();
  std::string arg0 = path;
  char* argv[] = {arg0.data(), nullptr};

  // The child starts with default dispositions and no blocked signals, whatever the door
  // had set up (SIGPIPE ignored, hang-up handlers).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaddset(&defaults, sig);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // Once on its own line too: a shell whose start-up file sets its own prompt (bash with
  // a .bashrc) would otherwise never show the sysop how to get back.
  const std::string first_line = std::string(banner) + "\n";
  [[maybe_unused]] const ssize_t shown =
      ::write(STDOUT_FILENO, first_line.data(), first_line.size());

  IgnoreKeyboardSignals ignore;
  pid_t pid = -1;
  const int err = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, envp.data());
  posix_spawnattr_destroy(&attr);
  if (err != 0) return -1;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace polldor::platform
