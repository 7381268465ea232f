#include "terminal/control_codes.h"

#include <array>

#include "platform/base/byte_scan.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal {
namespace {

constexpr std::size_t kMaxLine = 255;

// The bytes that stand for something; every other byte is text.
constexpr std::array<bool, 256> kMacroBytes = [] {
  std::array<bool, 256> is{};
  for (const int c : {2, 3, 4, 5, 6, 10, 11, 14, 16, 17, 18, 20, 21, 22, 23, 24, 25})
    is[static_cast<std::size_t>(c)] = true;
  return is;
}();
constexpr unsigned kMacroLimit = 26;  // every macro byte is below it

void Append(std::string& out, std::string_view s) {
  out.append(s.substr(0, kMaxLine - out.size()));
}

void AppendNumber(std::string& out, std::int64_t n) {
  Append(out, std::to_string(n));
}

// The first macro byte of [p, end), or `end`.
const char* FindMacro(const char* p, const char* end) {
  for (;;) {
    p = platform::FindByteBelow(p, end, kMacroLimit);
    if (p == end || kMacroBytes[static_cast<std::uint8_t>(*p)]) return p;
    ++p;
  }
}

}  // namespace

std::string ExpandControlCodes(std::string_view line, const bbs::DoorInfo& info,
                               const comm::TickTimer& call_timer, std::uint16_t& terminal_flags,
                               std::uint8_t& line_count) {
  std::string out;
  ExpandControlCodes(line, info, call_timer, terminal_flags, line_count, out);
  return out;
}

bool HasControlCodes(std::string_view line) {
  const char* const end = line.data() + line.size();
  return FindMacro(line.data(), end) != end;
}

void ExpandControlCodes(std::string_view line, const bbs::DoorInfo& info,
                        const comm::TickTimer& call_timer, std::uint16_t& terminal_flags,
                        std::uint8_t& line_count, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    // Text up to the next macro goes in as one piece.
    const char* const end = line.data() + line.size();
    const char* const next = FindMacro(line.data() + i, end);
    const auto at = static_cast<std::size_t>(next - line.data());
    Append(out, line.substr(i, at - i));
    if (at == line.size()) break;
    i = at;
    switch (static_cast<std::uint8_t>(line[i])) {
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
      case 17:  // Ctrl-Q: the minutes left, as the status line shows them
        AppendNumber(out, comm::RemainingSeconds(call_timer) / 60);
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
        break;
    }
    ++i;
  }
}

}  // namespace polldor::terminal
