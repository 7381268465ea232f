/*
 * Walks through the old text once, copying it line by line and putting new values in place of
 * three numbered lines; a file too short to have one of them does not gain it.
 */
#include "bbs/door_sys_write_back.h"

#include <array>
#include <utility>

#include "bbs/drop_file_caller.h"

namespace polldor::bbs {

std::string DoorSysWriteBackText(std::string_view original, const DoorInfo& info,
                                 std::int32_t now) {
  const std::int32_t seconds = SecondsLeftAt(info, now);
  // Both time lines come from the same figure, so they agree: 754 seconds are written as 754 and
  // 12.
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
    // The CR is kept out of the content and copied back after a new value, so CR LF and bare LF
    // lines each keep their ending.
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
    // A last line without a line end stays without one.
    if (nl == std::string_view::npos) break;
    out += '\n';
    next = nl + 1;
    ++number;
  }
  return out;
}

}  // namespace polldor::bbs
