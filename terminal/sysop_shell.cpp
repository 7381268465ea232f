// The sysop's command shell and hanging up on the caller.

#include <cmath>

#include "platform/base/clock.h"
#include "platform/dos/dos.h"
#include "platform/process/shell.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal {
namespace {

constexpr std::string_view kShellBanner = "[ORBA Shell - Type EXIT to return]";

// For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
// erased and the result is empty.
std::string RowWithoutTrailingBlanks(const platform::Screen& s, int row) {
  std::string text = s.ReadRow(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

void DoorTerminal::SysopShell() {
  platform::Screen& s = screen();
  const int row = s.CursorRow();
  int col = 1;
  std::string saved_line;
  if (IsRemote()) {
    // Must be read before the messages below move on from this row. The text is typed again after
    // the return, so the column stays 1; a local session writes nothing and needs only its column.
    saved_line = RowWithoutTrailingBlanks(s, row);
    WriteLine("");
    WriteLine("Your Sysop has Dropped to Dos.");
  } else {
    col = s.CursorColumn();
  }
  const std::string dir = platform::CurrentDirectory();

  // The headless console has no terminal to hand over: the sysop is back at once.
  if (!console_.headless()) {
    // Taken after the messages, so they are part of the restored screen. The flush matters because
    // the shell blocks: without it the caller might not see the notice until the sysop is back.
    const platform::ScreenImage image = s.Save();
    console_.Present();
    if (remote_) remote_->Flush();
    console_.Suspend();
    (void)platform::RunInteractiveShell(kShellBanner);  // a shell that cannot start is no error
    console_.Resume();
    s.Restore(image);
  }

  if (const int err = platform::ChangeDirectory(dir); err != 0) {
    throw platform::FatalIoError(err, "cannot return to " + dir);
  }
  s.SetCursorAbsolute(col, row);
  if (IsRemote()) {
    WriteLine("");
    WriteLine("Your Sysop is Back.");
    WriteText(saved_line);
  }
}

void DoorTerminal::PauseSeconds(double seconds) {
  platform::Screen& s = screen();
  const int row = platform::Screen::kHeight - 1;
  const int col = platform::Screen::kWidth - 3;
  s.DirectWriteKeepAttr(col, row, "*");
  console_.Present();
  if (remote_) remote_->Flush();
  // Rounded to tenths, halves away from zero: 0.25 s becomes 3 tenths and sleeps 300 ms.
  const long tenths = std::lround(seconds * 10);
  platform::TheClock().SleepMs(static_cast<int>(tenths * 100));
  s.DirectWriteKeepAttr(col, row, "   ");
}

// With a pause of 3 on a remote line, the caller gets 3 seconds to read the last output, then the
// drop with its own pauses, then 3 more seconds before the line is raised. A local session stops
// after the message.
void DoorTerminal::HangUp(bool pause_first, std::uint8_t seconds) {
  console_.WriteLine("\376 Disconnecting . . .");
  LineCount = 1;
  if (!IsRemote()) return;
  if (pause_first) PauseSeconds(seconds);
  remote_->DropLine(pause_first, [this](double pause) { PauseSeconds(pause); });
  if (pause_first) PauseSeconds(seconds);
  remote_->RaiseLine();
  // If the carrier outlived the drop, the flag stays as it was.
  if (!CarrierPresent()) ClearFlags(kWatchCarrier);
}

}  // namespace polldor::terminal
