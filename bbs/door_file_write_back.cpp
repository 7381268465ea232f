/*
 * Carries values changed during the run back into the door file the record came from. A CRC of the
 * record is compared with the one saved at loading, and an unchanged record leaves the file alone.
 * Otherwise the current file is read again, the new values are put into its text, and the whole
 * text goes to ReplaceFile.
 */
#include "bbs/door_file_write_back.h"

#include <array>
#include <string>
#include <vector>

#include "bbs/door_info_crc.h"
#include "bbs/door_sys_write_back.h"
#include "bbs/shared_text_file.h"
#include "platform/base/clock.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/file_replace.h"

namespace polldor::bbs {
namespace {

constexpr std::size_t kLineWidth = 40;

// The line count for a format mark; 0 for an unknown mark, which stops the write-back.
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

// DOOR.SYS keeps every byte but the lines a board reads back.
void DoorSysWriteBack(const DoorInfo& info) {
  platform::DosFile in;
  if (in.Open(info.doorFilePath, platform::DosFile::Access::kRead) != 0) return;
  platform::ConsoleWriteLine("\xFE Saving " + info.doorFilePath.str());
  std::string bytes;
  std::array<char, 4096> chunk{};
  for (std::size_t n; (n = in.Read(chunk.data(), chunk.size())) > 0;)
    bytes.append(chunk.data(), n);
  in.Close();
  platform::ReplaceFile(info.doorFilePath,
                        DoorSysWriteBackText(bytes, info, platform::TimeOfDaySeconds()));
}

}  // namespace

void DoorFileWriteBack(DoorInfo& info) {
  if (info.savedCrc == 0) return;
  const std::uint32_t saved = info.savedCrc;
  // Cleared before any work, so a second call does nothing, even if the first one threw.
  info.savedCrc = 0;
  if (info.format == DoorFileFormat::kDoorSys) {
    // This format has its own CRC, so savedCrc must have been made by the same function.
    if (DoorSysFieldsCrc(info) != saved) DoorSysWriteBack(info);
    return;
  }
  if (DoorInfoCrc(info) == saved) return;
  if (info.format != DoorFileFormat::kSpitfire) return;  // boards never read DOOR32.SYS back
  const std::size_t count = LineCountFor(info.formatMark);
  if (count == 0) return;

  SharedTextFile in;
  in.Assign(info.doorFilePath);
  if (in.Reset() != 0) return;
  platform::ConsoleWriteLine("\xFE Saving " + info.doorFilePath.str());

  // The rewritten file gets exactly `count` lines: 25 lines under the mark '(' are filled up with
  // three empty ones.
  std::vector<std::string> lines(count);
  for (auto& line : lines) {
    if (in.Eof()) break;  // missing lines stay empty
    line = in.ReadLine(kLineWidth);
  }
  // Closed first, since the file is about to be replaced.
  in.Close();

  // Numbers count from 1, and those past the end are dropped: a 28-line file takes none of 29, 31
  // and 33, a 32-line file only the first two.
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
  platform::ReplaceFile(info.doorFilePath, text);
}

void RemoveStaleWriteBackFiles(const DoorInfo& info) {
  // An empty path means no door file is known, so there is nothing to look for.
  if (!info.doorFilePath.empty()) platform::RemoveStaleReplacements(info.doorFilePath);
}

}  // namespace polldor::bbs
