/*
 * Writes the screen's text to a file, carrying on after short writes and interrupted calls until
 * all of it is out or a write fails.
 */
#include "platform/screen/screen_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace polldor::platform {

bool WriteScreenDump(const Screen& screen, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = screen.DumpText();
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Closing comes first in the test, so the descriptor is released even after a failed write, and
  // a failing close also gives false.
  return ::close(fd) == 0 && ok;
}

}  // namespace polldor::platform
