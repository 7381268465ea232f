/*
 * Resolves a DOS-style program name to a host path, and runs a program as a child process whose
 * outcome comes back as a DOS error number and an exit code. FindProgram hands each spelling of
 * the name to FindOne, which tests it against the directories from SearchDirectories. SpawnAndWait
 * does no lookup of its own, so argv[0] has to be a path already. Nothing is kept between calls:
 * PATH is read again for each search.
 */
#include "platform/process/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/dos/dos.h"

extern char** environ;

namespace polldor::platform {

namespace {

bool IsRegularFile(const std::string& path, bool must_be_executable) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !must_be_executable || ::access(path.c_str(), X_OK) == 0;
}

// Looks only behind the last slash of either kind, so the dots in "../GAME" do not count as an
// extension.
bool HasExtension(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return base.find('.') != std::string_view::npos;
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs = {"."};
  const char* path = std::getenv("PATH");
  if (path == nullptr) return dirs;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty PATH entry is skipped; the current directory already heads the list.
    if (!dir.empty()) dirs.emplace_back(dir);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

std::string FindOne(const std::string& candidate, const std::vector<std::string>& dirs) {
  // Judged on the candidate with its added extension: "GAME" needs the execute bit, "GAME.EXE"
  // does not.
  const bool need_exec = !HasExtension(candidate);
  if (candidate.find_first_of("/\\") != std::string::npos) {
    const std::string path = ResolveDosName(candidate);
    return IsRegularFile(path, need_exec) ? FullPath(path) : std::string();
  }
  for (const std::string& dir : dirs) {
    const std::string path = ResolveDosName(dir + "/" + candidate);
    if (IsRegularFile(path, need_exec)) return FullPath(path);
  }
  return {};
}

}  // namespace

std::string FindProgram(std::string_view name) {
  if (name.empty()) return {};
  const std::vector<std::string> dirs = SearchDirectories();
  // The extension is the outer loop, so a plain "GAME" in the last PATH directory wins over
  // "GAME.EXE" in the current one.
  for (std::string_view ext : {"", ".EXE", ".COM", ".BAT"}) {
    std::string found = FindOne(std::string(name) + std::string(ext), dirs);
    if (!found.empty()) return found;
  }
  return {};
}

std::vector<std::string> SplitParameters(std::string_view params) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < params.size()) {
    while (i < params.size() && params[i] == ' ')
      ++i;
    const std::size_t start = i;
    while (i < params.size() && params[i] != ' ')
      ++i;
    // Blanks at the end leave i equal to start, which would otherwise add an empty word.
    if (i > start) words.emplace_back(params.substr(start, i - start));
  }
  return words;
}

ProgramStatus SpawnAndWait(const std::vector<std::string>& argv, ProgramStreams streams) {
  ProgramStatus status;
  if (argv.empty() || argv[0].empty()) {
    status.error = kDosFileNotFound;
    return status;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, which outlive the child's start.
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The program starts with the signal handling a program expects, not the door's
  // (SIGPIPE ignored, hang-up handlers).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A blocked signal mask is inherited through exec as well, so it is emptied.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams == ProgramStreams::kConsoleLog) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Descriptor 1 becomes a copy of descriptor 2, which itself stays as inherited.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  }

  pid_t pid = -1;
  // argv[0] is a path (found before), so no second search happens here.
  const int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    status.error = DosErrorFromErrno(rc);
    return status;
  }
  int wstatus = 0;
  // A signal handled by the door can interrupt the wait; giving up then would leave the child
  // unreaped.
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      status.error = DosErrorFromErrno(errno);
      return status;
    }
  }
  if (WIFEXITED(wstatus)) {
    status.exitCode = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    // A child ended by SIGKILL (9) reports 137.
    status.exitCode = 128 + WTERMSIG(wstatus);
  }
  return status;
}

}  // namespace polldor::platform
