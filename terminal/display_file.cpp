// Display files: a plain .BBS text or an ANSI .CLR text sent line by line with page pauses.

#include "platform/base/ascii.h"
#include "platform/base/clock.h"
#include "platform/dos/dos.h"
#include "terminal/control_codes.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal {
namespace {

bool IsStopKey(std::uint8_t c) {
  return c == 3 || c == ' ' || c == 'S';
}

}  // namespace

// A look at a keyboard with a descriptor is a system call, and a display sends thousands of
// lines a second: between lines the keyboard is looked at once a millisecond (by the time
// of the last line's poll), and at least every few lines on a clock that stands still.
bool DoorTerminal::KeyboardLookDue() {
  if (console_.keyboard().WaitFd() < 0) return true;
  const std::int64_t now = last_poll_ms_;
  if (now < next_keyboard_look_ms_ && ++lines_since_keyboard_look_ < kMostLinesUnlooked) {
    return false;
  }
  next_keyboard_look_ms_ = now + 1;
  lines_since_keyboard_look_ = 0;
  return true;
}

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
    if (!KeyboardLookDue()) keyboard_quiet_ = true;
    std::uint8_t key = platform::UpperAscii(ReadRawKey());
    if (IsStopKey(key)) {
      stop = true;
    } else if (key == 'P') {
      SendGatheredLines();
      do {
        key = platform::UpperAscii(ReadRawKey());
        if (key == 255 && EndReason == kEndNone) WaitForEvent();
      } while (!IsStopKey(key) && key != 'P' && EndReason == kEndNone);
      if (key != 'P') stop = true;
    }
    if (!stop) {
      file.ReadLine(line, 255);
      if (HasControlCodes(line)) {
        ExpandControlCodes(line, Info, CallTimer, TerminalFlags, LineCount, shown);
        GatherDisplayLine(shown);
      } else {
        GatherDisplayLine(line);
      }
    }
  } while (!stop && !file.Eof());
  SendGatheredLines();

  file.Close();
  if (Info.ansi) WriteText("\033[0m");
  ClearFlags(kStopAllowed);
  return false;
}

}  // namespace polldor::terminal
