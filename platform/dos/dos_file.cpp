/*
 * Does file work on one owned descriptor and reports failures as DOS error numbers. Opening and
 * locking return the number, 0 for success, while reading, writing, seeking and the like throw
 * FatalIoError through Fail, also when no file is open. Each way of opening closes the previous
 * file first and sets fd_ and path_ only on success, so a failed open leaves the object closed.
 * Append mode is a flag of the object, not of the descriptor, and sends Write through WriteAt.
 */
#include "platform/dos/dos_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/signals.h"
#include "platform/dos/dos.h"

namespace polldor::platform {

DosFile::~DosFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor taken over here.
DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      append_(std::exchange(other.append_, false)),
      path_(std::move(other.path_)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // Without this test, assigning an object to itself would close the file it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    append_ = std::exchange(other.append_, false);
    path_ = std::move(other.path_);
  }
  return *this;
}

namespace {

// Starts again when a signal interrupts the open. The mode counts only with O_CREAT, and the umask
// still cuts it.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool IsDirectory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int DosFile::Open(std::string_view name, Access access) {
  Close();
  const std::string path = ResolveDosName(name);
  int flags = 0;
  switch (access) {
    case Access::kRead:
      flags |= O_RDONLY;
      break;
    case Access::kWrite:
      flags |= O_WRONLY;
      break;
    case Access::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  const int fd = OpenRetrying(path, flags);
  if (fd < 0) return DosOpenError(path, errno);
  // Linux lets a directory be opened for reading, so it has to be turned away after the open.
  if (IsDirectory(fd)) {
    ::close(fd);
    return kDosAccessDenied;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

int DosFile::Create(std::string_view name) {
  Close();
  const std::string path = ResolveDosName(name);
  // An existing file is emptied by the open itself, before a lock can be taken on it. No directory
  // check is needed, as opening one for writing fails.
  const int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0) return DosOpenError(path, errno);
  fd_ = fd;
  path_ = path;
  return 0;
}

int DosFile::CreateNew(std::string_view name) {
  Close();
  const std::string path = ResolveDosName(name);
  // O_EXCL makes the test and the creation one step: of two programs racing for a name, one gets
  // the file and the other kDosFileExists.
  const int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) return errno == EEXIST ? kDosFileExists : DosOpenError(path, errno);
  fd_ = fd;
  path_ = path;
  return 0;
}

int DosFile::OpenAppend(std::string_view name) {
  Close();
  const std::string path = ResolveDosName(name);
  // No truncating create: a file that exists but may not be read is still only added to.
  int fd = OpenRetrying(path, O_RDWR | O_CREAT);
  // Opened this way the file can be added to, but a Read on it ends in Fail.
  if (fd < 0 && errno == EACCES) fd = OpenRetrying(path, O_WRONLY | O_CREAT);
  if (fd < 0) return DosOpenError(path, errno);
  if (IsDirectory(fd)) {
    ::close(fd);
    return kDosAccessDenied;
  }
  fd_ = fd;
  path_ = path;
  append_ = true;
  return 0;
}

// The directory is a host path and is not resolved as a DOS name. mkostemps overwrites the six X
// in place, finding them by the suffix length: for "A" and ".TMP" in an empty dir it gets
// "./AXXXXXX.TMP" and 4, and path then holds the real name.
int DosFile::CreateUnique(const std::string& dir, std::string_view prefix,
                          std::string_view suffix) {
  Close();
  std::string path = (dir.empty() ? std::string(".") : dir) + "/" + std::string(prefix) + "XXXXXX" +
                     std::string(suffix);
  const int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return DosOpenError(path, errno);
  fd_ = fd;
  path_ = path;
  return 0;
}

// Does not return, so the loops that call it can count on n not being negative afterwards.
void DosFile::Fail(int err, const char* what) const {
  throw FatalIoError(DosErrorFromErrno(err),
                     std::string(what) + " " + path_ + ": " + std::strerror(err));
}

// Gathers short reads until size is reached, so a smaller count means the end of the file: with 30
// bytes left, asking for 100 returns 30.
std::size_t DosFile::Read(void* data, std::size_t size) {
  if (fd_ < 0) Fail(EBADF, "read");
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "read");
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Like Read, but pread leaves the position used by Read and Seek where it was.
std::size_t DosFile::ReadAt(std::int64_t position, void* data, std::size_t size) {
  if (fd_ < 0) Fail(EBADF, "read");
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, p + done, size - done,
                              static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "read");
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void DosFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) Fail(EBADF, "write");
  // The end is looked up at each call, so an earlier Seek has no effect. Size and the write are
  // two steps: programs sharing the file need the lock around them.
  if (append_) return WriteAt(Size(), std::string_view(static_cast<const char*>(data), size));
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "write");
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Leaves the file position alone, so Position does not follow appended text. A position past the
// end leaves a gap that reads as zeros.
void DosFile::WriteAt(std::int64_t position, std::string_view bytes) {
  if (fd_ < 0) Fail(EBADF, "write");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "write");
    }
    done += static_cast<std::size_t>(n);
  }
}

void DosFile::Seek(std::int64_t position) {
  if (fd_ < 0) Fail(EBADF, "seek");
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) Fail(errno, "seek");
}

std::int64_t DosFile::Position() {
  if (fd_ < 0) Fail(EBADF, "seek");
  const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) Fail(errno, "seek");
  return pos;
}

std::int64_t DosFile::Size() {
  if (fd_ < 0) Fail(EBADF, "stat");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno, "stat");
  return st.st_size;
}

// Uses the system time, not TheClock, because file stamps come from it; a FakeClock does not move
// this. Negative when the stamp lies in the future.
std::int64_t DosFile::SecondsSinceWritten() {
  if (fd_ < 0) Fail(EBADF, "stat");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno, "stat");
  return static_cast<std::int64_t>(::time(nullptr)) - st.st_mtime;
}

// A size beyond the end lengthens the file with zeros; the file position does not move.
void DosFile::Truncate(std::int64_t size) {
  if (fd_ < 0) Fail(EBADF, "truncate");
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) Fail(errno, "truncate");
}

void DosFile::Sync() {
  if (fd_ < 0) Fail(EBADF, "sync");
  int rc;
  do {
    rc = ::fsync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) Fail(errno, "sync");
}

namespace {

// The whole file, write-locked or let go, as a lock of the open file: it belongs to this
// descriptor alone, not to the process, so another descriptor of the same file closed
// elsewhere in the program does not drop it.
int SetFileLock(int fd, short type) {
  // The zeroed fields matter: start 0 with length 0 covers the file however far it grows, and
  // locks of the open file require l_pid to be 0.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// fcntl may report a lock held elsewhere as EAGAIN or EACCES, flock as EWOULDBLOCK.
bool Held(int err) {
  return err == EWOULDBLOCK || err == EAGAIN || err == EACCES;
}

}  // namespace

// Takes two locks, as on a local file neither kind sees the other: flock, then the fcntl lock. If
// the second is held elsewhere the first is let go, so a failure leaves neither.
int DosFile::TryLock() {
  if (fd_ < 0) return kDosInvalidHandle;
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno == EWOULDBLOCK ? kDosLockViolation : DosErrorFromErrno(errno);
  if (SetFileLock(fd_, F_WRLCK) == 0) return 0;
  // Saved before the unlocking flock can change errno.
  const int err = errno;
  // A kernel without locks of the open file, or a file open for reading only (which may
  // not have a write lock), leaves the flock alone to do the work.
  if (err == EINVAL || err == EBADF) return 0;
  ::flock(fd_, LOCK_UN);
  return Held(err) ? kDosLockViolation : DosErrorFromErrno(err);
}

// Tries at least once, even with a limit of 0, and repeats only while the lock is held elsewhere;
// other errors return at once. A hang-up or give_up ends the wait with kDosLockViolation.
int DosFile::LockWithin(std::chrono::milliseconds limit, const std::function<bool()>& give_up) {
  // The locks have no time-out of their own: the lock is tried again at short intervals, and the
  // wait sleeps on the hang-up signal's descriptor so a SIGTERM ends it at once.
  constexpr int kRetryMs = 20;
  Clock& clock = TheClock();
  const std::int64_t deadline = clock.MonotonicMs() + limit.count();
  for (;;) {
    const int rc = TryLock();
    if (rc != kDosLockViolation) return rc;
    if (HangupSignalled() || (give_up && give_up())) return rc;
    const std::int64_t left = deadline - clock.MonotonicMs();
    if (left <= 0) return rc;
    pollfd pfd{HangupFd(), POLLIN, 0};
    // Without a hang-up descriptor this is a plain sleep. A limit of 50 ms gives waits of 20, 20
    // and 10, then one last try before the deadline test.
    clock.Poll(&pfd, pfd.fd >= 0 ? 1 : 0, static_cast<int>(std::min<std::int64_t>(left, kRetryMs)));
  }
}

void DosFile::Unlock() {
  if (fd_ < 0) return;
  SetFileLock(fd_, F_UNLCK);
  ::flock(fd_, LOCK_UN);
}

void DosFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // also lets go of the lock
    fd_ = -1;
  }
  // Open and the creating methods do not reset this themselves; left set, it would make the next
  // file append.
  append_ = false;
  path_.clear();
}

}  // namespace polldor::platform
