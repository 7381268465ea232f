#pragma once
// A binary file with DOS open semantics: every open answers 0 or the DOS error number, and
// a failing read or write of an open file throws FatalIoError. Names are DOS names
// (found case-insensitively, '\' as separator); a new file is created with the name given.

#include <cstddef>
#include <cstdint>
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
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // Up to `size` bytes at the position; fewer only at the end of the file.
  [[nodiscard]] std::size_t Read(void* data, std::size_t size);
  // All bytes, at the position.
  void Write(const void* data, std::size_t size);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  void Seek(std::int64_t position);
  std::int64_t Position();
  std::int64_t Size();
  void Truncate(std::int64_t size);
  // Data and metadata on the disk.
  void Sync();

  // An exclusive advisory lock (flock) held until Unlock or Close; waits for another
  // holder to let go. Returns 0 or the DOS error number.
  [[nodiscard]] int Lock();
  void Unlock();

  void Close();

 private:
  [[noreturn]] void Fail(int err, const char* what) const;

  int fd_ = -1;
  std::string path_;
};

}  // namespace polldor::platform
