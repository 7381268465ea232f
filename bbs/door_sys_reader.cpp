#include "bbs/door_sys_reader.h"

#include <algorithm>

#include "bbs/drop_file_caller.h"

namespace polldor::bbs {
namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Upper(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Line 20: GR is ANSI, and a RIP terminal draws ANSI too; NG and 7E are plain text.
bool GraphicsIsAnsi(std::string_view mode) {
  return StartsWithNoCase(mode, "GR") || StartsWithNoCase(mode, "RIP") ||
         StartsWithNoCase(mode, "ANSI");
}

}  // namespace

std::optional<std::uint8_t> ParseDoorSysPort(std::string_view text) {
  if (!StartsWithNoCase(text, "COM")) return std::nullopt;
  text.remove_prefix(3);
  if (!text.empty() && text.back() == ':') text.remove_suffix(1);
  if (text.empty() || text.size() > 3) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > 255) return std::nullopt;
  return static_cast<std::uint8_t>(port);
}

std::optional<DropFileProblem> ReadDoorSys(std::string_view bytes, std::int32_t now,
                                           DoorInfo& info) {
  DropFileText in(bytes);
  in.Require(kDoorSysRequiredLines, "DOOR.SYS");

  const auto port = ParseDoorSysPort(in.Line(1));
  if (in.Has(1) && !port) in.Report(1, "the port is written COMn: (COM0: for a local call)");
  const std::int32_t speed = in.Number(2);
  // 3 parity, 5 the DTE rate or the locked flag, 6 to 9 the board's screen and bells
  info.nodeNumber = static_cast<std::uint8_t>(in.Number(4) & 0xFF);
  info.userName = std::string_view(in.Text(10, 30));
  info.line32Text = std::string_view(in.Text(11, 30));  // calling from
  info.line31Text = std::string_view(in.Text(12, 14));  // home phone
  // 13 the work phone; 14 the password is left where it is
  info.securityLevel = in.Number(15);
  // 16 times on, 17 the last date called
  const std::int32_t seconds = in.Number(18);
  const std::int32_t minutes = in.Number(19);
  info.ansi = GraphicsIsAnsi(in.Line(20));
  if (in.Has(26)) info.userRecordNumber = in.Number(26);
  if (in.Has(28)) info.uploads = in.Number(28);
  if (in.Has(29)) info.downloads = in.Number(29);
  if (in.Has(30)) info.downloadK = in.Number(30);
  if (in.problem()) return in.problem();

  info.comPort = *port;
  if (*port == 0) {
    info.baudRate = 0;
  } else {
    info.baudRate = speed > 0 ? speed : kAssumedRemoteSpeed;
  }
  // The seconds are the finer count; a board that leaves them 0 still gives the minutes.
  std::int32_t left = seconds;
  if (left <= 0 && minutes > 0) left = std::min<std::int32_t>(minutes, 0x7FFFFFFF / 60) * 60;
  SetTimeLeft(info, left, now);
  info.format = DoorFileFormat::kDoorSys;
  return std::nullopt;
}

}  // namespace polldor::bbs
