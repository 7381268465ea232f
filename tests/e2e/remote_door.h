#pragma once
// Pieces of the whole-program runs with a remote caller: the door file a BBS writes for a
// remote call, and what a door costs while it waits.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/caller.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace polldor::test {

// A door on a socket pair as descriptor 3 (`/H3` and `args`), and its caller on the other end.
struct SocketCall {
  std::unique_ptr<SpawnedProgram> door;
  std::unique_ptr<Caller> caller;
};

// `options` name the door's arguments (with /H3), directory and limits; descriptor 3 is added.
inline SocketCall StartOnSocket(RunOptions options) {
  int sv[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  options.passFds.push_back({sv[1], 3});
  SocketCall call;
  call.door = std::make_unique<SpawnedProgram>(PolldorBinary(), options);
  ::close(sv[1]);
  call.caller = std::make_unique<Caller>(sv[0]);
  return call;
}

inline SocketCall StartOnSocket(const TempDir& dir, const std::vector<std::string>& args = {}) {
  RunOptions options;
  options.args = {"/H3"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(60);
  return StartOnSocket(std::move(options));
}

// A loopback port nobody listens on now.
inline int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(s);
  return port;
}

// Whether something listens on the loopback port, from the kernel's table: a probing connect
// would be the door's one caller.
inline bool Listening(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, ":%04X 00000000:0000 0A", port);
  while (std::getline(in, line)) {
    if (line.find(wanted) != std::string::npos) return true;
  }
  return false;
}

// A caller's TCP connection to the loopback port, or -1.
inline int ConnectLoopback(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  if (s >= 0) ::close(s);
  return -1;
}

struct RemoteCall {
  std::string name = "Carol Caller";
  int baud = 38400;
  int port = 1;  // COM1
  int security = 30;
  int minutes = 60;
  bool ansi = false;
  bool xonXoff = true;
  bool fossil = false;  // through the resident FOSSIL stand-in instead of the UART driver
};

// POLLDOR.INI and a 33-line SFDOORS.DAT for a caller on COM1 whose time starts now.
inline void WriteRemoteDoor(const TempDir& dir, const RemoteCall& call = {},
                            const std::string& ini_extra = "") {
  dir.Write("POLLDOR.INI", std::string("[CONFIGURATION]\r\nVERSION=1.0a\r\nFOSSIL=") +
                               (call.fossil ? "Yes" : "No") + "\r\n" + ini_extra);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const std::string seconds = std::to_string(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  const std::vector<std::string> lines = {"12",
                                          call.name,
                                          "Far Town",
                                          "555-0100",
                                          std::to_string(call.baud),
                                          std::to_string(call.port),
                                          "20",
                                          seconds,
                                          "Private line",
                                          call.ansi ? "TRUE" : "FALSE",
                                          std::to_string(call.security),
                                          "5",
                                          "6",
                                          std::to_string(call.minutes),
                                          seconds,
                                          "0",
                                          "x17",
                                          "x18",
                                          call.xonXoff ? "TRUE" : "FALSE",
                                          "0",
                                          "FALSE",
                                          "x22",
                                          "x23",
                                          "1",
                                          "x25",
                                          "x26",
                                          "x27",
                                          "x28",
                                          "10",
                                          "20",
                                          "555-0199",
                                          "Far node",
                                          "0"};
  std::string text;
  for (const std::string& l : lines)
    text += l + "\r\n";
  dir.Write("SFDOORS.DAT", text);
}

// User plus system CPU seconds a running process has used so far, or -1.
inline double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  // Fields after the name: state is the 3rd field of the line, utime and stime the 14th/15th.
  std::vector<std::string> fields;
  std::size_t at = paren + 2;
  while (at < stat.size() && fields.size() < 13) {
    const std::size_t end = stat.find(' ', at);
    fields.push_back(stat.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (fields.size() < 13) return -1;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

}  // namespace polldor::test
