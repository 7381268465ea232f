/*
 * Maps DOS-style names onto a file system that tells upper and lower case apart, and host errors
 * onto DOS codes. Resolving turns the separators, drops the drive letter and then matches each
 * component against its directory without regard to case; the checks and the directory change work
 * on the resolved path. Functions that take a `host_path` use it as it stands, so a DOS name must
 * be resolved before it reaches them. Those that return a code give 0 for success.
 */
#include "platform/dos/dos.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace polldor::platform {
namespace {

// The upper-case table of the code page 437 country information: accented letters with a
// capital of their own get it, the others become the plain capital letter.
constexpr std::array<std::uint8_t, 128> kUpperHigh = {
    0x80, 0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link to nowhere still counts as an entry.
  return ::lstat(path.c_str(), &st) == 0;
}

// The name with '\' as '/' and without a leading drive letter.
std::string HostSeparators(std::string_view name) {
  // Only a letter before the colon is a drive: "C:\DOORS\X" becomes "/DOORS/X", while "C:X"
  // becomes the relative "X".
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
  }
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string Join(const std::string& dir, const std::string& component) {
  // An empty `dir` stands for the current directory, and the root already ends in a slash, so
  // neither gets another one.
  if (dir.empty()) return component;
  return dir.back() == '/' ? dir + component : dir + "/" + component;
}

// The entry of `dir` whose name matches `component` without regard to case; the exact
// name wins, then the first match in name order, so the choice does not depend on the
// order the directory happens to list them in.
std::string FindEntry(const std::string& dir, const std::string& component) {
  // Spares reading the directory when the name is already right.
  if (Exists(Join(dir, component))) return component;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  // A directory that cannot be read leaves the name as written; the caller's own use of the path
  // then meets the error.
  if (d == nullptr) return component;
  std::string best;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    // With both "Readme" and "README" present, "readme" finds "README", since capitals sort first.
    if (SameIgnoringCase(entry, component) && (!found || entry < best)) {
      best = entry;
      found = true;
    }
  }
  ::closedir(d);
  return found ? best : component;
}

}  // namespace

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosOutOfMemory;
    case EBUSY:
    // A non-blocking lock request fails with this while another process holds the lock.
    case EWOULDBLOCK:
      return kDosSharingViolation;
    case ENOSPC:
    case EDQUOT:
      return kDosDiskFull;
    default:
      return kDosGeneralFailure;
  }
}

std::string DosErrorText(int err) {
  switch (err) {
    case kDosFileNotFound:
      return "file not found";
    case kDosPathNotFound:
      return "path not found";
    case kDosTooManyFiles:
      return "too many open files";
    case kDosAccessDenied:
      return "access denied";
    default:
      return "DOS error " + std::to_string(err);
  }
}

int DosOpenError(const std::string& host_path, int err) {
  // The host reports a missing file and a missing directory alike, but DOS has a code for each, so
  // the parent is looked up. A name without a slash, or directly below the root, needs no such
  // look.
  if (err == ENOENT) {
    const std::size_t slash = host_path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat st {};
      if (::stat(host_path.substr(0, slash).c_str(), &st) != 0) return kDosPathNotFound;
    }
  }
  return DosErrorFromErrno(err);
}

// "C:\Doors\POLL.DAT" gives "/doors/poll.dat" when the root holds "doors" and that holds
// "poll.dat". A name not found keeps its spelling, so a new file is created as the caller wrote
// it.
std::string ResolveDosName(std::string_view name) {
  const std::string path = HostSeparators(name);
  std::string out = !path.empty() && path[0] == '/' ? "/" : "";
  bool missing = false;  // below a missing directory there is nothing left to find
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(i, end - i);
    if (!component.empty()) {
      std::string found = component;
      // "." and ".." stay in the path for the host to follow, unlike in FullPath, which folds
      // them.
      if (!missing && component != "." && component != "..") {
        found = FindEntry(out, component);
        missing = !Exists(Join(out, found));
      }
      out = Join(out, found);
    }
    i = end + 1;
  }
  // Keeps a trailing slash that the loop dropped. `out` cannot be empty here: the path either
  // began with a slash or had a component.
  if (path.size() > 1 && path.back() == '/' && out.back() != '/') out += '/';
  return out;
}

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  struct stat st {};
  // stat follows links, so a link to a regular file counts; a directory does not.
  return ::stat(ResolveDosName(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tells whether the file could be written, or created if it is missing, without opening or
// creating it.
int CheckWritable(std::string_view name) {
  if (name.empty()) return kDosFileNotFound;
  const std::string path = ResolveDosName(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
    return ::access(path.c_str(), W_OK) == 0 ? 0 : DosErrorFromErrno(errno);
  }
  // Only a missing name goes on to the parent directory; other failures are final.
  if (errno != ENOENT) return DosErrorFromErrno(errno);
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
  // Creating an entry takes both write and search permission on the directory.
  return ::access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : DosErrorFromErrno(errno);
}

int RemoveFile(const std::string& host_path) {
  return ::unlink(host_path.c_str()) == 0 ? 0 : DosErrorFromErrno(errno);
}

std::vector<std::string> FilesMatching(const std::string& dir, std::string_view prefix,
                                       std::string_view suffix) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  // The caller cannot tell an unreadable directory from one without a match: both give an empty
  // list.
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string_view entry(e->d_name);
    // The length test keeps prefix and suffix from sharing characters: "ABC" does not match prefix
    // "AB" with suffix "BC". Case counts here, and the names come in directory order.
    if (entry.size() >= prefix.size() + suffix.size() && entry.starts_with(prefix) &&
        entry.ends_with(suffix)) {
      names.emplace_back(entry);
    }
  }
  ::closedir(d);
  return names;
}

std::string DirectoryOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

std::string BaseNameOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  // A path that ends in a slash gives an empty name.
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

std::string FullPath(std::string_view name) {
  std::string path = HostSeparators(name);
  if (path.empty() || path[0] != '/') {
    std::string cwd = CurrentDirectory();
    path = cwd + (cwd.size() > 1 || cwd.empty() ? "/" : "") + path;
  }
  // Lexical: "." and ".." are folded, the last component stays as written.
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(i, end - i);
    if (component == "..") {
      // At the root there is nothing to go up to, so "/a/../../b" gives "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!component.empty() && component != ".") {
      parts.push_back(std::move(component));
    }
    if (end == path.size()) break;
    i = end + 1;
  }
  std::string out;
  for (const auto& p : parts)
    out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means the buffer is too small and is tried again at twice the size; other failures
    // answer with the relative ".".
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

int ChangeDirectory(std::string_view dir) {
  const std::string path = ResolveDosName(dir);
  if (::chdir(path.c_str()) == 0) return 0;
  const int err = errno;
  // The general table would call a missing directory a missing file.
  return err == ENOENT ? kDosPathNotFound : DosErrorFromErrno(err);
}

std::string EnvironmentValue(std::string_view name) {
  // getenv needs a terminated string, which a view does not promise.
  const char* value = std::getenv(std::string(name).c_str());
  // An unset variable and an empty one look the same to the caller.
  return value != nullptr ? value : "";
}

char UpperChar(char c) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and miss the
  // table.
  const auto b = static_cast<std::uint8_t>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
  if (b >= 0x80) return static_cast<char>(kUpperHigh[b - 0x80]);
  return c;
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = UpperChar(c);
  return out;
}

}  // namespace polldor::platform
