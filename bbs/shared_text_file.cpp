#include "bbs/shared_text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dos/dos.h"

namespace polldor::bbs {
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kReadChunk = 4096;
// A text without line ends is not held back forever.
constexpr std::size_t kMaxHeld = 64 * 1024;
constexpr std::uint8_t kDefaultMode = 2;

std::uint8_t g_open_mode = kDefaultMode;

}  // namespace

void SetShareMode(int number) {
  // The DOS 3 open-mode bytes: access in the low bits, sharing in bits 4 to 6.
  static constexpr std::array<std::uint8_t, 5> kModes = {0x20, 0x11, 0x02, 0x40, 0x41};
  if (number >= 0 && number < static_cast<int>(kModes.size())) {
    g_open_mode = kModes[static_cast<std::size_t>(number)];
  }
}

std::uint8_t FileOpenMode() {
  return g_open_mode;
}

SharedTextFile::~SharedTextFile() {
  try {
    Close();
  } catch (const platform::FatalIoError&) {
    // Nothing can be reported from here; callers that care close explicitly.
  }
}

void SharedTextFile::Assign(std::string_view name) {
  Close();
  name_ = name;
}

void SharedTextFile::Fail(int err, const char* what) const {
  throw platform::FatalIoError(platform::DosErrorFromErrno(err),
                               std::string(what) + " " + name_ + ": " + std::strerror(err));
}

int SharedTextFile::OpenFd(int flags) {
  const std::string path = platform::ResolveDosName(name_);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  g_open_mode = kDefaultMode;
  if (fd < 0) return platform::DosOpenError(path, errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return platform::kDosAccessDenied;
  }
  fd_ = fd;
  path_ = path;
  buffer_.clear();
  pos_ = 0;
  line_number_ = 0;
  return 0;
}

int SharedTextFile::Reset() {
  if (fd_ >= 0 && !output_) {
    if (::lseek(fd_, 0, SEEK_SET) < 0) Fail(errno, "seek");
    buffer_.clear();
    pos_ = 0;
    line_number_ = 0;
    g_open_mode = kDefaultMode;
    return 0;
  }
  Close();
  output_ = false;
  return OpenFd(O_RDONLY);
}

int SharedTextFile::Rewrite() {
  Close();
  output_ = true;
  return OpenFd(O_WRONLY | O_CREAT | O_TRUNC);
}

int SharedTextFile::Append() {
  Close();
  output_ = true;
  // Every write lands at the end of the file as it is at that moment, so nodes appending
  // at once never overwrite each other. No truncating create: a file that exists but
  // cannot be read is still only added to.
  int rc = OpenFd(O_RDWR | O_APPEND | O_CREAT);
  if (rc == platform::kDosAccessDenied) return OpenFd(O_WRONLY | O_APPEND | O_CREAT);
  if (rc == 0) FindEndOfText();
  return rc;
}

// A Ctrl-Z in the last 128-byte block ends the text: the file is cut there, so what is
// appended follows the text. Under the lock, so two nodes opening at once cut only once.
void SharedTextFile::FindEndOfText() {
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
    const off_t block = (st.st_size - 1) & ~static_cast<off_t>(127);
    char data[128];
    ssize_t n;
    do {
      n = ::pread(fd_, data, sizeof data, block);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      const void* z = std::memchr(data, kCtrlZ, static_cast<std::size_t>(n));
      if (z != nullptr) {
        const off_t end = block + (static_cast<const char*>(z) - data);
        if (::ftruncate(fd_, end) != 0) {
          const int err = errno;
          ::flock(fd_, LOCK_UN);
          Fail(err, "truncate");
        }
      }
    }
  }
  ::flock(fd_, LOCK_UN);
}

bool SharedTextFile::Fill() {
  if (pos_ < buffer_.size()) return true;
  if (fd_ < 0 || output_) return false;
  buffer_.resize(kReadChunk);
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data(), kReadChunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int err = errno;
    buffer_.clear();
    pos_ = 0;
    Fail(err, "read");
  }
  buffer_.resize(static_cast<std::size_t>(n));
  pos_ = 0;
  return n > 0;
}

bool SharedTextFile::Eof() {
  if (!Fill()) return true;
  return buffer_[pos_] == kCtrlZ;
}

std::string SharedTextFile::ReadLine(std::size_t max) {
  ++line_number_;
  std::string line;
  std::size_t length = 0;
  bool cr = false;  // a CR that may be the first half of the line end
  auto put = [&](char c) {
    if (line.size() < max) line += c;
    ++length;
  };
  while (Fill()) {
    const char c = buffer_[pos_];
    if (c == kCtrlZ) break;  // stays unread: Eof holds from here on
    ++pos_;
    if (c == '\n') break;
    if (cr) put('\r');
    cr = c == '\r';
    if (!cr) put(c);
  }
  last_line_length_ = length;
  return line;
}

void SharedTextFile::SkipLine() {
  while (Fill()) {
    const char* start = buffer_.data() + pos_;
    const std::size_t left = buffer_.size() - pos_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', left));
    const char* z = static_cast<const char*>(std::memchr(start, kCtrlZ, left));
    if (z != nullptr && (lf == nullptr || z < lf)) {
      pos_ += static_cast<std::size_t>(z - start);
      return;
    }
    if (lf != nullptr) {
      pos_ += static_cast<std::size_t>(lf - start) + 1;
      return;
    }
    pos_ = buffer_.size();
  }
}

int SharedTextFile::ReadInteger(std::int32_t& value) {
  value = 0;
  while (Fill()) {
    const auto c = static_cast<unsigned char>(buffer_[pos_]);
    if (c == kCtrlZ || c > 32) break;
    ++pos_;
  }
  std::string run;
  while (Fill()) {
    const auto c = static_cast<unsigned char>(buffer_[pos_]);
    if (c <= 32) break;  // Ctrl-Z too
    if (run.size() < 32) run += static_cast<char>(c);
    ++pos_;
  }
  if (run.empty()) return 0;
  std::string_view digits = run;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return kInvalidNumber;
  std::int64_t magnitude = 0;
  for (char d : digits) {
    if (d < '0' || d > '9') return kInvalidNumber;
    magnitude = magnitude * 10 + (d - '0');
    if (magnitude > 2147483648LL) return kInvalidNumber;
  }
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v > 2147483647LL) return kInvalidNumber;
  value = static_cast<std::int32_t>(v);
  return 0;
}

void SharedTextFile::Write(std::string_view text) {
  if (fd_ < 0 || !output_) Fail(EBADF, "write");
  buffer_.append(text);
  if (buffer_.size() >= kBufferSize) WriteOut(true);
}

void SharedTextFile::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

void SharedTextFile::Flush() {
  if (fd_ >= 0 && output_) WriteOut(false);
}

void SharedTextFile::WriteOut(bool whole_lines_only) {
  std::size_t count = buffer_.size();
  if (whole_lines_only) {
    const std::size_t lf = buffer_.rfind('\n');
    if (lf != std::string::npos) {
      count = lf + 1;
    } else if (buffer_.size() < kMaxHeld) {
      return;  // a line longer than the buffer goes out in one piece once it ends
    }
  }
  if (count == 0) return;
  const std::string out = buffer_.substr(0, count);
  buffer_.erase(0, count);
  WriteAll(out);
}

void SharedTextFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "write");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void SharedTextFile::Close() {
  if (fd_ < 0) return;
  std::string pending;
  if (output_) pending.swap(buffer_);
  const int fd = fd_;
  // The handle is gone whatever happens to the last write.
  struct Closer {
    SharedTextFile& f;
    int fd;
    ~Closer() {
      ::close(fd);
      f.fd_ = -1;
      f.buffer_.clear();
      f.pos_ = 0;
      f.path_.clear();
      g_open_mode = kDefaultMode;
    }
  } closer{*this, fd};
  if (!pending.empty()) WriteAll(pending);
}

}  // namespace polldor::bbs
