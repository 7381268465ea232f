#include "terminal/control_codes.h"

#include "platform/base/clock.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal {
namespace {

constexpr std::size_t kMaxLine = 255;

void Append(std::string& out, std::string_view s) {
  out.append(s.substr(0, kMaxLine - out.size()));
}

void AppendNumber(std::string& out, std::int64_t n) {
  Append(out, std::to_string(n));
}

}  // namespace

std::string ExpandControlCodes(std::string_view line, const bbs::DoorInfo& info,
                               std::uint16_t& terminal_flags, std::uint8_t& line_count) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(line[i]);
    switch (c) {
      case 2:  // Ctrl-B: no page pauses
        terminal_flags |= kNonStop;
        break;
      case 3:  // Ctrl-C: the page pause offers no Stop
        terminal_flags &= static_cast<std::uint16_t>(~kStopAllowed);
        break;
      case 4:
        Append(out, info.line4Text);
        break;
      case 5:  // Ctrl-E: page pauses again
        terminal_flags &= static_cast<std::uint16_t>(~kNonStop);
        break;
      case 6:
        Append(out, info.line32Text);
        break;
      case 10:
        // A line feed that ends a CR LF pair is a line end, not the upload count.
        if (i > 0 && line[i - 1] == '\r') {
          Append(out, "\n");
        } else {
          AppendNumber(out, info.uploads);
        }
        break;
      case 11:
        AppendNumber(out, info.downloads);
        break;
      case 14:  // Ctrl-N: the page pause offers Stop
        terminal_flags |= kStopAllowed;
        break;
      case 16:  // Ctrl-P: the next line written makes a page pause
        line_count = 254;
        break;
      case 17:
        AppendNumber(
            out, static_cast<std::int64_t>(info.line7Count) -
                     (static_cast<std::int64_t>(info.line8Seconds) - platform::TimeOfDaySeconds()));
        break;
      case 18:
        Append(out, info.line31Text);
        break;
      case 20:
        Append(out, info.line3Text);
        break;
      case 21:
        Append(out, info.userFileText);
        break;
      case 22:
        Append(out, info.userName);
        break;
      case 23:
        AppendNumber(out, info.uploadK);
        break;
      case 24:
        AppendNumber(out, info.downloadK);
        break;
      case 25:
        AppendNumber(out, info.securityLevel);
        break;
      default:
        Append(out, line.substr(i, 1));
        break;
    }
  }
  return out;
}

}  // namespace polldor::terminal
