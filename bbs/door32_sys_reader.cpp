/*
 * Checks the text of a DOOR32.SYS and fills the door record and the connection from it. Problems
 * gather in the DropFileText while the fields are read and are looked at once, after the last
 * field. By then part of the record is already overwritten, so after a returned problem it is a
 * mixture of old and new values.
 */
#include "bbs/door32_sys_reader.h"

#include <algorithm>

#include "bbs/drop_file_caller.h"

namespace polldor::bbs {
namespace {

constexpr int kDoor32Lines = 11;

// Keeps the low byte only: node 257 becomes 1.
std::uint8_t Low8(std::int32_t v) {
  return static_cast<std::uint8_t>(v & 0xFF);
}

}  // namespace

std::optional<DropFileProblem> ReadDoor32Sys(std::string_view bytes, std::int32_t now,
                                             DoorInfo& info, Door32Line& line) {
  DropFileText in(bytes);
  in.Require(kDoor32Lines, "DOOR32.SYS");

  const std::int32_t type = in.Number(1);
  if (type < 0 || type > 2) in.Report(1, "the connection type is 0, 1 or 2");
  const std::int32_t handle = in.Number(2);
  const std::int32_t speed = in.Number(3);
  // 4: the board's name and version
  info.userRecordNumber = in.Number(5);
  info.userName = std::string_view(in.Text(6, 30));
  // 7: the caller's alias; the door knows its callers by their real names
  info.securityLevel = in.Number(8);
  const std::int32_t minutes = in.Number(9);
  const std::int32_t emulation = in.Number(10);  // 0 ASCII; ANSI, Avatar, RIP and up draw ANSI
  info.nodeNumber = Low8(in.Number(11));
  // Must precede the cast below, which relies on a type of 0 to 2.
  if (in.problem()) return in.problem();

  line.connection = static_cast<Door32Connection>(type);
  line.handle = -1;
  line.localHandle = 0;
  info.comPort = 1;
  if (line.connection == Door32Connection::kLocal) {
    info.baudRate = 0;
    if (handle > 0) line.localHandle = handle;
  } else {
    if (handle < 0) return DropFileProblem{2, "no descriptor for a serial or telnet call"};
    line.handle = handle;
    // A speed of 0 would mark the caller as local.
    info.baudRate = speed > 0 ? speed : kAssumedRemoteSpeed;
  }
  info.ansi = emulation > 0;
  // The cap keeps the seconds within 32 bits: 35,791,394 minutes give 2,147,483,640.
  SetTimeLeft(info, minutes > 0 ? std::min<std::int32_t>(minutes, 0x7FFFFFFF / 60) * 60 : 0, now);
  info.format = DoorFileFormat::kDoor32Sys;
  return std::nullopt;
}

}  // namespace polldor::bbs
