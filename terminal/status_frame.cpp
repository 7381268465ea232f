// The four-row status frame above the conversation, and its clock.

#include <cstdio>

#include "platform/base/clock.h"
#include "platform/screen/frame.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal {
namespace {

using platform::Screen;

constexpr std::uint8_t kFrameAttr = 0x1F;   // bright white on blue
constexpr std::uint8_t kHeaderAttr = 0x14;  // red on blue
constexpr std::uint8_t kHintAttr = 0x70;    // black on light grey

constexpr char kHeaderLeft = static_cast<char>(185);   // ╣
constexpr char kHeaderRight = static_cast<char>(204);  // ╠

constexpr int kFrameRows = 4;

std::string PadRight(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string Centred(std::string_view s, std::size_t width) {
  s = s.substr(0, width);
  std::string out((width - s.size()) / 2, ' ');
  out += s;
  return PadRight(out, width);
}

// Writes `text` at a column of row 3 where it differs from the screen, so an idle clock
// costs the renderer nothing between the seconds.
void RefreshField(Screen& screen, int col, std::string_view text) {
  for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) <= Screen::kWidth; ++i) {
    if (screen.At(col + static_cast<int>(i), 3).ch != static_cast<std::uint8_t>(text[i])) {
      screen.DirectWriteKeepAttr(col, 3, text);
      return;
    }
  }
}

}  // namespace

void DoorTerminal::SetStatusInfo(std::string_view title, std::string_view name,
                                 std::string_view version) {
  StatusTitle = std::string(title.substr(0, 255));
  ProgramName = std::string(name.substr(0, 255));
  ProgramVersion = std::string(version.substr(0, 4));
  Screen& s = screen();
  const int col = s.CursorColumn();
  const int row = s.CursorRow();
  if (StatusHidden) return;
  DrawStatus();
  s.SetWindow(1, kFrameRows + 1, Screen::kWidth, Screen::kHeight);
  s.SetCursorAbsolute(col, row);  // held inside the window
}

void DoorTerminal::DrawStatus() {
  Screen& s = screen();
  constexpr int w = Screen::kWidth;
  constexpr auto inner = static_cast<std::size_t>(w - 2);

  platform::FrameBox box;
  box.right = w;
  box.bottom = kFrameRows;
  box.attr = kFrameAttr;
  box.header = kHeaderLeft + StatusTitle + kHeaderRight;
  box.headerAttr = kHeaderAttr;
  platform::DrawFrame(s, box);
  frame_drawn_ = true;
  s.DirectWrite(2, 2, Centred(ProgramName + " Version " + ProgramVersion, inner), kFrameAttr);

  std::string row3 = "User: ";
  row3 += PadRight(std::string(std::string_view(Info.userName).substr(0, 22)), 22);
  row3 += " Bps: ";
  row3 += PadRight(std::to_string(Info.baudRate), 5);  // a longer speed shifts the rest
  row3 += " Sec:     Time:     Clock:   :  :      ";
  s.DirectWrite(2, 3, row3, kFrameAttr);

  s.DirectWrite(54, 4, "Press Home or F1 for Help", kHintAttr);
}

void DoorTerminal::UpdateClock() {
  if (StatusHidden || !frame_drawn_) return;
  Screen& s = screen();
  const platform::LocalTime t = platform::TheClock().Now();
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t.hour % 100, t.minute % 100,
                t.second % 100);
  RefreshField(s, 47, std::to_string(Info.securityLevel) + " ");
  RefreshField(s, 57, MinutesLeftText() + " ");
  RefreshField(s, 68, clock);
  RefreshField(s, 78, CarrierPresent() ? "CD" : "  ");
}

void DoorTerminal::ToggleStatusFrame() {
  Screen& s = screen();
  const int col = s.CursorColumn();
  const int row = s.CursorRow();
  if (StatusHidden) {
    StatusHidden = false;
    DrawStatus();
    s.SetWindow(1, kFrameRows + 1, Screen::kWidth, Screen::kHeight);
  } else {
    StatusHidden = true;
    s.SetWindow(1, 1, Screen::kWidth, Screen::kHeight);
  }
  s.SetCursorAbsolute(col, row);  // held inside the window
}

}  // namespace polldor::terminal
