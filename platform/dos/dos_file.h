#pragma once
// A binary file with DOS open semantics: every open answers 0 or the DOS error number, and
// a failing read or write of an open file throws FatalIoError. Names are DOS names
// (found case-insensitively, '\' as separator); a new file is created with the name given.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace polldor::platform {

class DosFile {
 public:
  enum class Access { kRead, kWrite, kReadWrite };

  DosFile() = default;
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;

  // An existing file; closes the one open before.
  [[nodiscard]] int Open(std::string_view name, Access access);
  // A new, empty file for reading and writing; an existing one is truncated.
  [[nodiscard]] int Create(std::string_view name);
  // A new file only, for reading and writing: kDosFileExists when the name is taken, so
  // of several programs creating it at once exactly one does.
  [[nodiscard]] int CreateNew(std::string_view name);
  // For adding to: an existing file, or a new one when the name is free. Every Write lands
  // at the end of the file as it is at that moment. That end is taken from the file's size,
  // not from O_APPEND, which clients of a network file system do not honour against each
  // other: programs adding at once keep out of each other's way by writing under the lock.
  // Reading works too where the file may be read.
  [[nodiscard]] int OpenAppend(std::string_view name);
  // A new file with a name nobody else has, in the host directory `dir`: `prefix`, six
  // characters of its own, `suffix`.
  [[nodiscard]] int CreateUnique(const std::string& dir, std::string_view prefix,
                                 std::string_view suffix);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // Up to `size` bytes at the position; fewer only at the end of the file.
  [[nodiscard]] std::size_t Read(void* data, std::size_t size);
  // The same at `position`, leaving the position alone.
  [[nodiscard]] std::size_t ReadAt(std::int64_t position, void* data, std::size_t size);
  // All bytes, at the position (opened for adding: at the end).
  void Write(const void* data, std::size_t size);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // All bytes at `position`, leaving the position alone.
  void WriteAt(std::int64_t position, std::string_view bytes);
  void Seek(std::int64_t position);
  std::int64_t Position();
  std::int64_t Size();
  // Seconds since the file was last written, by the wall clock.
  std::int64_t SecondsSinceWritten();
  void Truncate(std::int64_t size);
  // Data and metadata on the disk.
  void Sync();

  // An exclusive advisory lock on the whole file, held until Unlock or Close; only programs
  // that ask for it too are kept out. It is an fcntl lock of the open file (which network
  // file systems pass to their server) and a flock beside it (which earlier releases took);
  // a file open for reading only gets the flock alone. TryLock takes it only if it is free;
  // LockWithin waits for another holder at most `limit`, and gives up at once when `give_up` says
  // so (the call has ended) or SIGHUP or SIGTERM arrive. Both return 0 or the DOS error number
  // (kDosLockViolation while someone else holds it).
  [[nodiscard]] int TryLock();
  [[nodiscard]] int LockWithin(std::chrono::milliseconds limit,
                               const std::function<bool()>& give_up = {});
  void Unlock();

  void Close();

 private:
  [[noreturn]] void Fail(int err, const char* what) const;

  int fd_ = -1;
  bool append_ = false;
  std::string path_;
};

}  // namespace polldor::platform
