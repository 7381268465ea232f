#include "platform/line/type_ahead.h"

#include <poll.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>

namespace polldor::platform {
namespace {

// A caller who keeps sending cannot hold the door at its start.
constexpr std::size_t kMostDiscarded = 1 << 20;

}  // namespace

std::size_t DiscardTypeAhead(LineBackend& line) {
  // A file on standard input is a script of the call, read in order, not a caller's keys.
  struct stat st {};
  if (line.PollFd() < 0 || (::fstat(line.PollFd(), &st) == 0 && S_ISREG(st.st_mode))) return 0;
  std::size_t discarded = 0;
  std::size_t seen = 0;
  std::array<std::uint8_t, 4096> scratch{};
  while (seen < kMostDiscarded) {
    // Read's 0 says nothing of what is left when the bytes it took were all telnet commands;
    // the descriptor says whether more is there.
    pollfd p{line.PollFd(), POLLIN, 0};
    if (p.fd < 0 || ::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) break;
    const long n = line.Read(scratch.data(), scratch.size());
    if (n < 0) break;
    discarded += static_cast<std::size_t>(n);
    seen += n > 0 ? static_cast<std::size_t>(n) : 1;
  }
  return discarded;
}

}  // namespace polldor::platform
