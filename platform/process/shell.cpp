#include "platform/process/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>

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

// A text in single quotes for the shell: each ' becomes '\''.
std::string ShellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool IsBash(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "bash") == 0;
}

// The door's start-up file for bash, in the temporary directory while the shell runs.
class BashStartupFile {
 public:
  explicit BashStartupFile(std::string_view banner) {
    const char* tmp = std::getenv("TMPDIR");
    std::string name =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/polldor-bashrc-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    const std::string text = BashStartupText(banner);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written) {
      path_ = name;
    } else {
      ::unlink(name.c_str());
    }
  }
  ~BashStartupFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  BashStartupFile(const BashStartupFile&) = delete;
  BashStartupFile& operator=(const BashStartupFile&) = delete;

  // Empty when the file could not be written: bash then reads the user's files alone.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string BashStartupText(std::string_view banner) {
  const std::string quoted = ShellQuoted(banner);
  return "# polldor: the sysop's own start-up file, then the door's banner in the prompt.\n"
         "if [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n"
         "case \"$PS1\" in\n"
         "  " +
         quoted +
         "*) ;;\n"
         "  *) PS1=" +
         quoted +
         "\" ${PS1:-\\$ }\" ;;\n"
         "esac\n";
}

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
  std::vector<std::string> args = {path};
  std::unique_ptr<BashStartupFile> startup;
  if (IsBash(path)) {
    startup = std::make_unique<BashStartupFile>(banner);
    if (!startup->path().empty()) args.insert(args.end(), {"--rcfile", startup->path(), "-i"});
  }
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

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

  // Once on its own line too: another shell whose start-up file sets its own prompt would
  // otherwise never show the sysop how to get back.
  const std::string first_line = std::string(banner) + "\n";
  [[maybe_unused]] const ssize_t shown =
      ::write(STDOUT_FILENO, first_line.data(), first_line.size());

  IgnoreKeyboardSignals ignore;
  pid_t pid = -1;
  const int err = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (err != 0) return -1;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace polldor::platform
