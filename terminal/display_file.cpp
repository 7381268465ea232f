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

// The character of a key word read during a display, in capitals; 0 for none.
std::uint8_t DisplayKey(std::uint16_t word) {
  if (word == kNoKey) return 0;
  return platform::UpperAscii(static_cast<std::uint8_t>(word & 0xFF));
}

// Restores the display's state however it ends.
class DisplayRun {
 public:
  DisplayRun(bool& running, bool& stopped) : running_(running), stopped_(stopped) {
    running_ = true;
    stopped_ = false;
  }
  ~DisplayRun() {
    running_ = false;
    stopped_ = false;
  }
  DisplayRun(const DisplayRun&) = delete;
  DisplayRun& operator=(const DisplayRun&) = delete;

 private:
  bool& running_;
  bool& stopped_;
};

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

bool DoorTerminal::PauseDisplay() {
  std::uint8_t key = 0;
  do {
    const std::uint16_t word = ReadRawKey();
    key = DisplayKey(word);
    if (word == kNoKey && EndReason == kEndNone) WaitForEvent();
  } while (!IsStopKey(key) && key != 'P' && EndReason == kEndNone);
  return key == 'P';
}

bool DoorTerminal::DisplayKeyStops() {
  const std::uint8_t key = DisplayKey(ReadKey());
  if (IsStopKey(key)) return true;
  return key == 'P' && !PauseDisplay();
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

  const DisplayRun run(display_running_, display_stopped_);
  constexpr int kLinesPerPoll = 16;
  int lines_unpolled = 0;
  std::string line;
  std::string shown;
  bool stop = false;
  do {
    stop = EndReason != kEndNone || KeyClass == kClassCtrlC || display_stopped_;
    if (!KeyboardLookDue()) keyboard_quiet_ = true;
    // The checks read the clock, and lines follow each other microseconds apart: they are
    // made every few lines, which ends a call as surely and costs a sixteenth.
    const bool poll_due = lines_unpolled == 0;
    lines_unpolled = (lines_unpolled + 1) % kLinesPerPoll;
    const std::uint8_t key = DisplayKey(poll_due ? ReadRawKey() : ReadKey());
    if (IsStopKey(key)) {
      stop = true;
    } else if (key == 'P') {
      SendGatheredLines();
      stop = display_stopped_ || !PauseDisplay();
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
  // What a stop finds gathered was never shown: it stays unsent.
  if (stop) {
    gathered_lines_.clear();
  } else {
    SendGatheredLines();
  }

  file.Close();
  if (Info.ansi) WriteText("\033[0m");
  ClearFlags(kStopAllowed);
  return false;
}

}  // namespace polldor::terminal
