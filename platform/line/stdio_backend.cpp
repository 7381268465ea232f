/*
 * Makes standard input and output the caller's line, whether they are a socket, a terminal or a
 * pipe. Open claims the single slot g_open, prepares the descriptors for the kind it finds and
 * saves a terminal's settings before raw mode. The destructor, the exit handler and the emergency
 * hook share RestoreStdioTerminal, and g_raw tells it whether there is anything to undo.
 */
#include "platform/line/stdio_backend.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/base/signals.h"
#include "platform/line/socket_backend.h"
#include "platform/line/tty_modes.h"

namespace polldor::platform {
namespace {

// Program-wide on purpose: the exit handler and an emergency restore have no object.
termios g_saved{};
std::atomic<bool> g_raw{false};
std::atomic<bool> g_open{false};

void RestoreAtExit() {
  RestoreStdioTerminal();
}

}  // namespace

void RestoreStdioTerminal() {
  // The exchange lets one call through, so a repeated restore does nothing.
  if (g_raw.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
}

std::unique_ptr<StdioBackend> StdioBackend::Open(std::optional<bool> telnet, std::string* error) {
  // The failure returns after this block clear g_open again; otherwise later calls would be
  // refused.
  if (g_open.exchange(true)) {
    if (error) *error = "standard input and output are already the line";
    return nullptr;
  }
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0 || ::fcntl(STDOUT_FILENO, F_GETFL) < 0) {
    if (error) *error = "no standard input or output";
    g_open.store(false);
    return nullptr;
  }
  Descriptors fds;
  std::string description = "stdio";
  TelnetRole role = TelnetRole::kNone;
  if (S_ISSOCK(st.st_mode)) {
    // send/recv with MSG_DONTWAIT need no flags changed on a socket shared with others.
    fds.in = STDIN_FILENO;
    fds.out = STDOUT_FILENO;
    fds.socket = true;
    // Descriptors 0 and 1 are used directly here, so the base destructor must not close them.
    fds.close = false;
    role = SocketTelnetRole(telnet, IsTcpSocket(STDIN_FILENO));
    const bool speaks = role == TelnetRole::kFull || role == TelnetRole::kQuiet;
    const std::string peer = PeerName(STDIN_FILENO);
    if (!peer.empty()) description += (speaks ? " telnet " : " ") + peer;
  } else {
    role = telnet.value_or(false) ? TelnetRole::kFull : TelnetRole::kNone;
    // OwnNonBlocking returns a new descriptor, so closing the line leaves 0 and 1 open.
    fds.in = OwnNonBlocking(STDIN_FILENO, O_RDONLY, &fds.restore_in, &fds.in_flags);
    fds.out =
        fds.in < 0 ? -1 : OwnNonBlocking(STDOUT_FILENO, O_WRONLY, &fds.restore_out, &fds.out_flags);
    if (fds.in < 0 || fds.out < 0) {
      if (error)
        *error = std::string("cannot use standard input and output: ") + std::strerror(errno);
      // No object exists yet to undo this: when input succeeded but output failed, input's flags
      // and descriptor are released here.
      if (fds.restore_in >= 0) ::fcntl(fds.restore_in, F_SETFL, fds.in_flags);
      if (fds.in >= 0) ::close(fds.in);
      g_open.store(false);
      return nullptr;
    }
    termios t{};
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &t) == 0) {
      char name[PATH_MAX] = {};
      if (::ttyname_r(STDIN_FILENO, name, sizeof name) == 0) description += std::string(" ") + name;
      // g_saved must be filled before g_raw turns true, because the restore routine reads it from
      // then on.
      g_saved = t;
      MakeRaw(t);
      if (::tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) {
        g_raw.store(true);
        static const bool registered = std::atexit(RestoreAtExit) == 0;
        (void)registered;
        AddEmergencyRestore(&RestoreStdioTerminal);
      }
    }
  }
  return std::unique_ptr<StdioBackend>(new StdioBackend(fds, role, std::move(description)));
}

StdioBackend::StdioBackend(Descriptors fds, TelnetRole role, std::string description)
    : StreamBackend(fds, role), description_(std::move(description)) {}

StdioBackend::~StdioBackend() {
  // The last output goes while the terminal is still raw and before the base destructor closes the
  // descriptors.
  DrainAtEnd();
  RestoreStdioTerminal();
  g_open.store(false);
}

std::optional<bool> StdioBackend::Get(ModemLine line) {
  if (line == ModemLine::kDcd) return Connected();
  return std::nullopt;
}

void StdioBackend::SetDtr(bool on) {
  // Only a socket can be hung up from here; a terminal's caller goes when the door exits.
  if (on || !IsSocket()) return;
  DrainFor(kLastOutputMs);
  MarkLost();
}

}  // namespace polldor::platform
