// Display files: a plain .BBS text or an ANSI .CLR text sent line by line with page pauses.

#include "platform/base/ascii.h"
#include "platform/dos/dos.h"
#include "terminal/control_codes.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal {
namespace {

bool IsStopKey(std::uint8_t c) {
  return c == 3 || c == ' ' || c == 'S';
}

}  // namespace

bool DoorTerminal::DisplayFile(std::string_view name) {
  std::string path;
  const std::string given(name);
  if (platform::FileExists(given)) {
    path = given;
  } else if (Info.ansi && platform::FileExists(given + ".CLR")) {
    path = given + ".CLR";
  } else if (platform::FileExists(given + ".BBS")) {
    path = given + ".BBS";
  } else {
    return true;
  }

  ClearFlags(kNonStop);
  if (PollState()) return false;
  TerminalFlags |= kStopAllowed;

  bbs::SharedTextFile file;
  file.Assign(platform::ResolveDosName(path));
  if (const int err = file.Reset(); err != 0) {
    throw platform::FatalIoError(err, "cannot open display file " + path);
  }
  ResetLineCount();

  std::string line;
  std::string shown;
  bool stop = false;
  do {
    stop = EndReason != kEndNone || KeyClass == kClassCtrlC;
    std::uint8_t key = platform::UpperAscii(ReadRawKey());
    if (IsStopKey(key)) {
      stop = true;
    } else if (key == 'P') {
      do {
        key = platform::UpperAscii(ReadRawKey());
        if (key == 255 && EndReason == kEndNone) WaitForEvent();
      } while (!IsStopKey(key) && key != 'P' && EndReason == kEndNone);
      if (key != 'P') stop = true;
    }
    if (!stop) {
      file.ReadLine(line, 255);
      ExpandControlCodes(line, Info, TerminalFlags, LineCount, shown);
      WriteLine(shown);
    }
  } while (!stop && !file.Eof());

  file.Close();
  if (Info.ansi) WriteText("\033[0m");
  ClearFlags(kStopAllowed);
  return false;
}

}  // namespace polldor::terminal
