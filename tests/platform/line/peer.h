#pragma once
// The far end of a line in a test: a descriptor the test reads and writes directly.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line/line_backend.h"

namespace polldor::platform::test {

// Reads from `fd` until `want` bytes arrived, the peer closed or `ms` passed.
inline std::string ReadFrom(int fd, std::size_t want, int ms = 2000) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// What is there right now, without waiting.
inline std::string ReadNow(int fd) {
  return ReadFrom(fd, SIZE_MAX, 50);
}

inline void WriteTo(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

inline void Send(LineBackend& line, std::string_view bytes) {
  line.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Reads from the line as the machine thread would: waits on PollFd, then Read, until `want`
// data bytes arrived, the line is gone, or `ms` passed. `*result` gets the last Read result.
inline std::string ReadLine(LineBackend& line, std::size_t want, int ms = 2000,
                            long* result = nullptr) {
  std::string got;
  long n = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd p{line.PollFd(), POLLIN, 0};
    if (p.fd >= 0) ::poll(&p, 1, 50);
    std::uint8_t buf[256];
    n = line.Read(buf, sizeof buf);
    if (n < 0) break;
    got.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  if (result) *result = n;
  return got;
}

}  // namespace polldor::platform::test
