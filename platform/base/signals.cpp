/*
 * Turns the ending signals into a flag and a readable pipe, and the fatal ones into a terminal
 * restore followed by death from the same signal. Nothing here reads the pipe, so one signal
 * leaves it readable for later waits too. Restore routines sit in atomics because a handler may
 * load them at any moment.
 */
#include "platform/base/signals.h"
#include "platform/base/hot.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace polldor::platform {
namespace {

std::atomic<bool> g_hangup{false};
int g_pipe[2] = {-1, -1};
std::atomic<EmergencyRestore> g_restore{nullptr};
constexpr int kExtraSlots = 4;
std::atomic<EmergencyRestore> g_extra[kExtraSlots] = {};
std::atomic<bool> g_restored{false};

extern "C" void OnHangup(int) {
  // Set before the pipe is written, so a wait woken by the pipe finds the flag true.
  g_hangup.store(true);
  if (g_pipe[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
  }
}

extern "C" void OnFatal(int sig) {
  RunEmergencyRestore();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void InstallDoorSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Made before the handlers are installed, so the first signal finds it. Non-blocking, so a full
  // pipe cannot hang the handler; it is readable then anyway.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnHangup;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // An interrupt or quit from the BBS's session ends the call in order as well: the
  // caller's answers and the door file must not be lost to a key on the sysop's terminal.
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT})
    ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction fatal {};
  fatal.sa_handler = OnFatal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                  SIGXFSZ, SIGSYS, SIGTRAP})
    ::sigaction(sig, &fatal, nullptr);
}

POLLDOR_HOT bool HangupSignalled() {
  return g_hangup.load();
}
POLLDOR_HOT int HangupFd() {
  return g_pipe[0];
}

void SetEmergencyRestore(EmergencyRestore restore) {
  g_restore.store(restore);
}

void AddEmergencyRestore(EmergencyRestore restore) {
  for (auto& slot : g_extra) {
    EmergencyRestore expected = nullptr;
    // A routine already held is not added twice; with all slots taken the new one is left out.
    if (slot.load() == restore) return;
    if (slot.compare_exchange_strong(expected, restore)) return;
  }
}

void RunEmergencyRestore() {
  // The first caller alone runs the routines; one installed afterwards is not run.
  if (g_restored.exchange(true)) return;
  for (auto& slot : g_extra) {
    if (EmergencyRestore r = slot.load()) r();
  }
  if (EmergencyRestore r = g_restore.load()) r();
}

}  // namespace polldor::platform
