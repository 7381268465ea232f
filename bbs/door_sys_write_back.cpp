/*
 * Fingerprints the level and time limit for savedCrc, and separately rebuilds the file text in one
 * pass, swapping three values and copying the rest.
 */
#include "bbs/door_sys_write_back.h"

#include <array>
#include <utility>

#include "bbs/crc32.h"
#include "bbs/drop_file_caller.h"

namespace polldor::bbs {

std::uint32_t DoorSysFieldsCrc(const DoorInfo& info) {
  // The time limit as its parts: the seconds that pass during the call change nothing.
  const std::string fields =
      std::to_string(info.securityLevel) + ' ' + std::to_string(info.timeAllowed) + ' ' +
      std::to_string(info.extraSeconds) + ' ' + std::to_string(info.timeReference);
  // The blanks keep neighbours apart: 1 and 23 would otherwise give the same bytes as 12 and 3.
  const std::uint32_t crc = Crc32(fields);
  // A zero savedCrc means no write-back, so a CRC of 0 becomes 1.
  return crc == 0 ? 1 : crc;
}

std::string DoorSysWriteBackText(std::string_view original, const DoorInfo& info,
                                 std::int32_t now) {
  const std::int32_t seconds = SecondsLeftAt(info, now);
  // Both times come from one count and so agree: 754 seconds give 754 and 12.
  const std::array<std::pair<int, std::string>, 3> replaced = {{
      {15, std::to_string(info.securityLevel)},
      {18, std::to_string(seconds)},
      {19, std::to_string(seconds / 60)},
  }};

  std::string out;
  out.reserve(original.size() + 16);
  int number = 1;
  std::size_t next = 0;
  while (next < original.size()) {
    const std::size_t nl = original.find('\n', next);
    const std::size_t end = nl == std::string_view::npos ? original.size() : nl;
    std::size_t content_end = end;
    // Left out of the content, the CR survives when the value is replaced.
    if (content_end > next && original[content_end - 1] == '\r') --content_end;
    const std::string* value = nullptr;
    for (const auto& [line, text] : replaced) {
      if (line == number) value = &text;
    }
    if (value != nullptr) {
      out += *value;
      out += original.substr(content_end, end - content_end);
    } else {
      out += original.substr(next, end - next);
    }
    // A last line without LF gets none, and lines missing from a short file are not added.
    if (nl == std::string_view::npos) break;
    out += '\n';
    next = nl + 1;
    ++number;
  }
  return out;
}

}  // namespace polldor::bbs
