/*
 * Sends console text to a descriptor, or to another output once SetStdOut has installed one. Write
 * and WriteLine meet in Put, which converts for a UTF-8 terminal, sends older unsent text first
 * and keeps or counts what is not taken; WriteSome chooses the system call by the kind of
 * descriptor the constructor found. ConsoleWrite and ConsoleWriteLine ask StdOut at every call, so
 * a change of output holds from the next text on.
 */
#include "platform/base/console_output.h"

#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "platform/base/cp437.h"

namespace polldor::platform {
namespace {

// Borrowed, not owned: the installer keeps the object alive until it is replaced.
ConsoleOutput* g_out = nullptr;

bool LocaleIsUtf8() {
  // nl_langinfo answers for the C locale until setlocale has read the environment, so the order
  // matters; the static runs both once.
  static const bool utf8 = [] {
    std::setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && std::strcmp(cs, "UTF-8") == 0;
  }();
  return utf8;
}

}  // namespace

FdConsoleOutput::FdConsoleOutput(int fd, bool owns, bool wait_for_reader)
    : fd_(fd), owns_(owns), utf8_(isatty(fd) == 1 && LocaleIsUtf8()) {
  struct stat st {};
  // kind_ stays kFile here, so with wait_for_reader WriteSome uses the plain write, which may
  // block.
  if (wait_for_reader || fd_ < 0 || ::fstat(fd_, &st) != 0) return;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return;  // a disk takes what it is given
  if (S_ISSOCK(st.st_mode)) {
    kind_ = Kind::kSocket;
    return;
  }
  kind_ = Kind::kOther;
  // O_NONBLOCK on the inherited descriptor would change it for the board too.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  nonblocking_fd_ = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

FdConsoleOutput::~FdConsoleOutput() {
  // A last try; what is still not taken is lost with the object.
  if (!pending_.empty()) WriteSome(pending_);
  if (nonblocking_fd_ >= 0) ::close(nonblocking_fd_);
  if (owns_ && fd_ >= 0) ::close(fd_);
}

std::size_t FdConsoleOutput::WriteSome(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::string_view left = bytes.substr(done);
    ssize_t n;
    if (kind_ == Kind::kSocket) {
      n = ::send(fd_, left.data(), left.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (kind_ == Kind::kOther && nonblocking_fd_ >= 0) {
      n = ::write(nonblocking_fd_, left.data(), left.size());
    } else if (kind_ == Kind::kOther) {
      // Room for PIPE_BUF bytes is what a writable pipe promises.
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) break;
      // 10000 bytes go as 4096, 4096 and 1808, each after its own poll.
      left = left.substr(0, std::min<std::size_t>(left.size(), PIPE_BUF));
      n = ::write(fd_, left.data(), left.size());
    } else {
      n = ::write(fd_, left.data(), left.size());
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // full, or gone: nowhere left to report a failing console
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void FdConsoleOutput::Put(std::string_view bytes) {
  // Declared out here because bytes becomes a view into it.
  std::string converted;
  if (utf8_) {
    converted = Cp437ToUtf8(bytes);
    bytes = converted;
  }
  if (!pending_.empty()) {
    pending_.erase(0, WriteSome(pending_));
    if (!pending_.empty()) {
      // New text is kept whole or dropped whole: with 65000 bytes waiting, 500 more fit under
      // 65536, but 600 are dropped.
      if (pending_.size() + bytes.size() <= kMostPending) {
        pending_.append(bytes);
      } else {
        dropped_ += bytes.size();
      }
      return;
    }
  }
  const std::size_t done = WriteSome(bytes);
  bytes.remove_prefix(done);
  if (bytes.size() <= kMostPending) {
    pending_.assign(bytes);
  } else {
    dropped_ += bytes.size();
  }
}

void FdConsoleOutput::Write(std::string_view text) {
  Put(text);
}

void FdConsoleOutput::WriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  Put(line);
}

void HeldConsoleOutput::ReplayTo(ConsoleOutput& out) const {
  for (const auto& [text, line] : held_) {
    if (line) {
      out.WriteLine(text);
    } else {
      out.Write(text);
    }
  }
}

ConsoleOutput& StdOut() {
  // The tools' output before any console: nothing of it may be lost to a slow pager.
  static FdConsoleOutput standard(STDOUT_FILENO, false, true);
  return g_out ? *g_out : standard;
}

void SetStdOut(ConsoleOutput* out) {
  g_out = out;
}

void ConsoleWrite(std::string_view text) {
  StdOut().Write(text);
}
void ConsoleWriteLine(std::string_view text) {
  StdOut().WriteLine(text);
}

}  // namespace polldor::platform
