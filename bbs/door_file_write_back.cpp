#include "bbs/door_file_write_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bbs/door_info_crc.h"
#include "bbs/shared_text_file.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"

namespace polldor::bbs {
namespace {

constexpr std::size_t kLineWidth = 40;

std::size_t LineCountFor(char format_mark) {
  switch (format_mark) {
    case '(':
      return 28;
    case '0':
      return 32;
    case '2':
      return 33;
    default:
      return 0;
  }
}

[[noreturn]] void Fail(int err, const std::string& what) {
  throw platform::FatalIoError(platform::DosErrorFromErrno(err), what + ": " + std::strerror(err));
}

// The file the door file's name stands for; a link is followed, so the BBS's file is
// replaced and not the link.
std::string TargetPath(const std::string& resolved) {
  std::array<char, PATH_MAX> buf{};
  if (::realpath(resolved.c_str(), buf.data()) != nullptr) return buf.data();
  return resolved;
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "write " + path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Replaces `target` by a file holding `text`, all at once.
void ReplaceFile(const std::string& target, const std::string& text) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp = dir + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) Fail(errno, "create " + tmp);
  try {
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
      if (::fchmod(fd, old.st_mode & 07777) != 0) Fail(errno, "chmod " + tmp);
      // Keeps the owner where that is allowed (a door run as root for a BBS user).
      [[maybe_unused]] int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    WriteAll(fd, text, tmp);
    if (::fsync(fd) != 0) Fail(errno, "sync " + tmp);
    if (::close(fd) != 0) {
      const int err = errno;
      ::unlink(tmp.c_str());
      Fail(err, "close " + tmp);
    }
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    Fail(err, "rename " + tmp);
  }
  // The new directory entry reaches the disk too.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

void DoorFileWriteBack(DoorInfo& info) {
  if (info.savedCrc == 0) return;
  const std::uint32_t saved = info.savedCrc;
  info.savedCrc = 0;
  if (DoorInfoCrc(info) == saved) return;
  const std::size_t count = LineCountFor(info.formatMark);
  if (count == 0) return;

  SharedTextFile in;
  in.Assign(info.doorFilePath);
  if (in.Reset() != 0) return;
  platform::ConsoleWriteLine("\xFE Saving " + info.doorFilePath.str());

  std::vector<std::string> lines(count);
  for (auto& line : lines) {
    if (in.Eof()) break;  // missing lines stay empty
    line = in.ReadLine(kLineWidth);
  }
  in.Close();

  auto set = [&](std::size_t number, std::string text) {
    if (number <= count) lines[number - 1] = std::move(text);
  };
  set(5, std::to_string(info.baudRate));
  set(10, info.ansi ? "TRUE" : "FALSE");
  set(11, std::to_string(info.securityLevel));
  set(12, std::to_string(info.uploads));
  set(14, std::to_string(info.timeAllowed));
  set(16, std::to_string(info.extraSeconds));
  set(29, std::to_string(info.uploadK));
  set(31, info.line31Text.str());
  set(33, std::to_string(info.line33Value));

  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  ReplaceFile(TargetPath(platform::ResolveDosName(info.doorFilePath)), text);
}

}  // namespace polldor::bbs
