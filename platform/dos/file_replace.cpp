#include "platform/dos/file_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_file.h"

namespace polldor::platform {
namespace {

[[noreturn]] void Fail(int err, const std::string& what) {
  throw FatalIoError(DosErrorFromErrno(err), what + ": " + std::strerror(err));
}

// The file the name stands for; a link is followed, so the BBS's file is replaced and not
// the link.
std::string TargetPath(std::string_view name) {
  const std::string resolved = ResolveDosName(name);
  std::array<char, PATH_MAX> buf{};
  if (::realpath(resolved.c_str(), buf.data()) != nullptr) return buf.data();
  return resolved;
}

// ".SFDOORS.DAT." and six characters of its own.
std::string TempPrefix(const std::string& target) {
  return "." + BaseNameOf(target) + ".";
}

void SyncDirectory(const std::string& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Errors after which the old file may still be rewritten in place: the directory refuses
// the new name (a sticky directory, a file mounted over) or has no room for a second copy.
bool InPlaceMayDo(int err) {
  return err == EPERM || err == EACCES || err == EBUSY || err == ENOSPC || err == EDQUOT;
}

// False when the replacement cannot stand where the old file stood: the directory refuses
// a new file or the rename, the disk has no room for the copy, or the copy could not have
// the old file's owner and group (a door run as another user than the BBS's may not give
// a file away); the caller then rewrites in place, which keeps all of them.
bool ReplaceByRename(const std::string& target, const struct stat& old, std::string_view text) {
  const std::string dir = DirectoryOf(target);
  DosFile tmp;
  const int rc = tmp.CreateUnique(dir, TempPrefix(target), "");
  if (rc == kDosAccessDenied || rc == kDosDiskFull) return false;
  if (rc != 0) throw FatalIoError(rc, "cannot create a file in " + dir);
  const std::string tmp_path = tmp.path();
  const auto give_up = [&] {
    tmp.Close();
    RemoveFile(tmp_path);
    return false;
  };
  try {
    // Held until the rename, so a door starting meanwhile does not take it for debris.
    [[maybe_unused]] const int locked = tmp.TryLock();
    if (::fchown(tmp.fd(), old.st_uid, old.st_gid) != 0) {
      if (errno == EPERM) return give_up();
      Fail(errno, "chown " + tmp_path);
    }
    // After the chown, which may clear the set-id bits.
    if (::fchmod(tmp.fd(), old.st_mode & 07777) != 0) Fail(errno, "chmod " + tmp_path);
    try {
      tmp.Write(text);
      tmp.Sync();
    } catch (const FatalIoError& e) {
      if (e.code() == kDosDiskFull) return give_up();
      throw;
    }
    if (::rename(tmp_path.c_str(), target.c_str()) != 0) {
      if (InPlaceMayDo(errno)) return give_up();
      Fail(errno, "rename " + tmp_path);
    }
  } catch (...) {
    tmp.Close();
    RemoveFile(tmp_path);
    throw;
  }
  tmp.Close();
  SyncDirectory(dir);
  return true;
}

// The new text over the old from the start, then the file cut to its length. The file
// keeps its inode, so every name of it and every holder of it sees the new text.
void RewriteInPlace(const std::string& target, std::string_view text) {
  int fd;
  do {
    fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(errno, "open " + target);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "write " + target);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) Fail(errno, "truncate " + target);
  if (::fsync(fd) != 0) Fail(errno, "sync " + target);
}

}  // namespace

ReplaceMethod ReplaceFile(std::string_view name, std::string_view text) {
  const std::string target = TargetPath(name);
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) Fail(errno, "stat " + target);
  // A rename needs only the directory; a file that may not be written stays as it is.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    Fail(errno, "write " + target);
  }
  if (old.st_nlink == 1 && ReplaceByRename(target, old, text)) return ReplaceMethod::kRenamed;
  RewriteInPlace(target, text);
  return ReplaceMethod::kInPlace;
}

void RemoveStaleReplacements(std::string_view name) {
  const std::string target = TargetPath(name);
  const std::string dir = DirectoryOf(target);
  const std::string prefix = TempPrefix(target);
  constexpr std::size_t kUniqueChars = 6;
  for (const std::string& entry : FilesMatching(dir, prefix, "")) {
    if (entry.size() != prefix.size() + kUniqueChars) continue;
    const std::string path = dir + "/" + entry;
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      RemoveFile(path);
    }
    ::close(fd);
  }
}

}  // namespace polldor::platform
