#include "platform/dos/dos_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos/dos.h"

namespace polldor::platform {

DosFile::~DosFile() {
  if (fd_ >= 0) ::close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int DosFile::Open(std::string_view name, Access access) {
  Close();
  const std::string path = ResolveDosName(name);
  int flags = O_CLOEXEC;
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
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosOpenError(path, errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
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
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosOpenError(path, errno);
  fd_ = fd;
  path_ = path;
  return 0;
}

void DosFile::Fail(int err, const char* what) const {
  throw FatalIoError(DosErrorFromErrno(err),
                     std::string(what) + " " + path_ + ": " + std::strerror(err));
}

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

void DosFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) Fail(EBADF, "write");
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

int DosFile::Lock() {
  if (fd_ < 0) return kDosInvalidHandle;
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : DosErrorFromErrno(errno);
}

void DosFile::Unlock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

void DosFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // also lets go of the lock
    fd_ = -1;
  }
  path_.clear();
}

}  // namespace polldor::platform
