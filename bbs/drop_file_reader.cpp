#include "bbs/drop_file_reader.h"

#include <string>

#include "bbs/door32_sys_reader.h"
#include "bbs/door_file_reader.h"
#include "bbs/door_info_crc.h"
#include "bbs/door_sys_reader.h"
#include "bbs/door_sys_write_back.h"
#include "bbs/shared_text_file.h"
#include "platform/base/clock.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_file.h"

namespace polldor::bbs {
namespace {

// Drop files are a few hundred bytes; what lies past this is not a drop file's.
constexpr std::size_t kMaxDropFile = 64 * 1024;
constexpr std::size_t kSpitfireLines = 28;

std::string BaseName(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return platform::UpperCase(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Up to kMaxDropFile bytes of the file; 0 or the DOS error of the open or the read.
int ReadBytes(std::string_view path, std::string& bytes) {
  try {
    platform::DosFile file;
    if (const int rc = file.Open(path, platform::DosFile::Access::kRead); rc != 0) return rc;
    bytes.resize(kMaxDropFile);
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    file.Close();
  } catch (const platform::FatalIoError& e) {
    bytes.clear();
    return e.code();
  }
  return 0;
}

}  // namespace

std::optional<DoorFileFormat> FormatFromName(std::string_view path) {
  const std::string base = BaseName(path);
  if (base == "SFMAIN.DAT" || base == "SFDOORS.DAT") return DoorFileFormat::kSpitfire;
  if (base == "DOOR32.SYS") return DoorFileFormat::kDoor32Sys;
  if (base == "DOOR.SYS") return DoorFileFormat::kDoorSys;
  return std::nullopt;
}

DoorFileFormat FormatFromContent(std::string_view bytes) {
  DropFileText text(bytes);
  if (ParseDoorSysPort(text.Line(1))) return DoorFileFormat::kDoorSys;
  const auto first = ParseDropFileNumber(text.Line(1));
  if (first && *first >= 0 && *first <= 2 && text.LineCount() < kSpitfireLines) {
    return DoorFileFormat::kDoor32Sys;
  }
  return DoorFileFormat::kSpitfire;
}

DropFileResult DropFileReader(DoorInfo& info, std::string_view path) {
  DropFileResult result;
  std::string bytes;
  std::optional<DoorFileFormat> format = FormatFromName(path);
  if (!format) {
    // A file that cannot be opened is reported by the BBS's own reader, as it always was.
    format = ReadBytes(path, bytes) == 0 ? FormatFromContent(bytes) : DoorFileFormat::kSpitfire;
  }
  if (*format == DoorFileFormat::kSpitfire) {
    result.error = DoorFileReader(info, path);
    return result;
  }

  const std::string full = platform::FullPath(path);
  platform::ConsoleWriteLine("\xFE Loading " + full);
  info = DoorInfo{};
  info.doorFilePath = std::string_view(full);
  // A path cut to fit the record would send the write-back to another file.
  if (full.size() > decltype(info.doorFilePath)::kMax) {
    result.error = platform::kDosPathNotFound;
    return result;
  }
  if (bytes.empty()) {
    result.error = ReadBytes(full, bytes);
    if (result.error != 0) return result;
  }

  const std::int32_t now = platform::TimeOfDaySeconds();
  if (*format == DoorFileFormat::kDoor32Sys) {
    Door32Line line;
    result.problem = ReadDoor32Sys(bytes, now, info, line);
    result.handle = line.handle;
    result.localHandle = line.localHandle;
  } else {
    result.problem = ReadDoorSys(bytes, now, info);
  }
  if (result.problem) {
    result.error = kInvalidNumber;
    result.handle = -1;
    result.localHandle = 0;
    return result;
  }
  // Boards read nothing back from DOOR32.SYS: a zero CRC keeps it from being written.
  if (*format == DoorFileFormat::kDoorSys) info.savedCrc = DoorSysFieldsCrc(info);
  return result;
}

}  // namespace polldor::bbs
