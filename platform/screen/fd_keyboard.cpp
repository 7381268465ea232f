/*
 * Feeds bytes from a descriptor into the key decoder and hands out the finished key words one at a
 * time. ReadKeyWord takes queued keys first and calls Fill only when there are none; Fill reads
 * until a key is ready, nothing more is waiting or the input ends. A half-received sequence stays
 * in the decoder, and PendingTimeoutMs tells the waiting caller when to ask again.
 */
#include "platform/screen/fd_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/hot.h"

namespace polldor::platform {
namespace {

constexpr std::int64_t kDayMs = 86400000;

std::int64_t NowMs() {
  const LocalTime t = TheClock().Now();
  return static_cast<std::int64_t>(t.SecondsAfterMidnight()) * 1000 + t.millisecond;
}

short Revents(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return 0;
  return p.revents;
}

}  // namespace

FdKeyboard::FdKeyboard(int fd, Source source, bool owns_fd)
    : fd_(fd), source_(source), owns_fd_(owns_fd), at_end_(fd < 0) {}

FdKeyboard::~FdKeyboard() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FdKeyboard> FdKeyboard::Open(const std::string& path, std::string* error) {
  // Non-blocking, so that opening a FIFO does not wait for its writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  // Zeroed, so after a failed fstat the directory test below is false and the errno text is
  // reported.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (error) *error = S_ISDIR(st.st_mode) ? "is a directory" : std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  Source source = Source::kFile;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) source = Source::kFifo;
  if (S_ISCHR(st.st_mode)) source = isatty(fd) ? Source::kTerminal : Source::kFifo;
  return std::make_unique<FdKeyboard>(fd, source, true);
}

POLLDOR_HOT std::optional<std::uint16_t> FdKeyboard::ReadKeyWord() {
  if (auto k = decoder_.Next()) return k;
  Fill();
  if (auto k = decoder_.Next()) return k;
  // Fill found nothing to finish the sequence. Once the gap has passed, the waiting bytes are
  // taken as they stand, so a lone ESC becomes Escape.
  if (decoder_.HasIncomplete() && MsSinceLastByte() >= KeyDecoder::kSequenceGapMs) {
    decoder_.Expire();
    return decoder_.Next();
  }
  return std::nullopt;
}

POLLDOR_HOT int FdKeyboard::WaitFd() const {
  return at_end_ ? -1 : fd_;
}

POLLDOR_HOT int FdKeyboard::PendingTimeoutMs() const {
  if (decoder_.HasKeys()) return 0;
  if (!decoder_.HasIncomplete()) return -1;
  // With a gap of 30 ms and 12 ms gone, 18 remain; an overdue sequence gives 0, not a negative
  // value that would read as no timeout.
  const std::int64_t left = KeyDecoder::kSequenceGapMs - MsSinceLastByte();
  return static_cast<int>(std::max<std::int64_t>(left, 0));
}

bool FdKeyboard::AtEnd() const {
  return at_end_ && !decoder_.HasKeys() && !decoder_.HasIncomplete();
}

void FdKeyboard::Fill() {
  char buf[512];
  // Stops at the first decoded key, so a long key file is read in pieces of up to 512 bytes as its
  // keys are used up.
  while (!at_end_ && !decoder_.HasKeys()) {
    if (source_ != Source::kFile) {
      // Only what poll reports is read, so a descriptor left blocking never blocks here.
      const short ev = Revents(fd_);
      if ((ev & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    }
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
      last_byte_ms_ = NowMs();
      continue;
    }
    if (n == 0) {
      // A FIFO reads empty before its first writer opens it too; only a hang-up after a
      // writer was there is the end.
      if (source_ == Source::kFifo && (Revents(fd_) & POLLHUP) == 0) return;
      EndOfInput();
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    EndOfInput();  // EIO: the terminal is gone
    return;
  }
}

void FdKeyboard::EndOfInput() {
  at_end_ = true;
  // No further byte can complete a sequence, so it is settled now without waiting for the gap.
  decoder_.Expire();
}

std::int64_t FdKeyboard::MsSinceLastByte() const {
  // The clock restarts at midnight, so the difference is wrapped into one day: a byte at 86399990
  // looked at when the clock shows 15 gives 25 ms.
  return ((NowMs() - last_byte_ms_) % kDayMs + kDayMs) % kDayMs;
}

}  // namespace polldor::platform
