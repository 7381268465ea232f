// The four-row status frame above the conversation, and its clock.

#include <charconv>
#include <limits>
#include <string_view>

#include "comm/tick_timer.h"
#include "platform/base/clock.h"
#include "platform/base/hot.h"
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

// `n` in decimal and one blank, in `buffer`.
POLLDOR_HOT std::string_view NumberAndBlank(char (&buffer)[24], std::int64_t n) {
  char* end = std::to_chars(buffer, buffer + sizeof buffer - 1, n).ptr;
  *end++ = ' ';
  return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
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
  clock_text_until_ms_ = std::numeric_limits<std::int64_t>::min();  // a fresh frame asks again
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
  const std::int64_t now_ms = platform::TheClock().MonotonicMs();
  RefreshClock(CarrierPresent(), now_ms, platform::BiosTicksAt(now_ms));
}

POLLDOR_HOT void DoorTerminal::RefreshClock(bool carrier, std::int64_t now_ms, std::int32_t ticks) {
  if (StatusHidden || !frame_drawn_) return;
  Screen& s = screen();
  // The wall clock is asked again only once its shown second has run out; a step of the
  // wall clock shows at the next second at the latest.
  if (now_ms >= clock_text_until_ms_ || now_ms < clock_text_asked_ms_) {
    const platform::LocalTime t = platform::TheClock().Now();
    const int parts[3] = {t.hour, t.minute, t.second};
    for (int i = 0; i < 3; ++i) {
      const int part = parts[i] % 100;
      clock_text_[i * 3] = static_cast<char>('0' + part / 10);
      clock_text_[i * 3 + 1] = static_cast<char>('0' + part % 10);
      if (i < 2) clock_text_[i * 3 + 2] = ':';
    }
    clock_text_asked_ms_ = now_ms;
    clock_text_until_ms_ = now_ms + (1000 - t.millisecond);
  }
  // Nothing to compare while the row and every field's value are as the last refresh left
  // them: this runs at every poll, once a line of a display.
  const std::int32_t minutes = comm::TicksToSeconds(comm::RemainingTicksAt(CallTimer, ticks)) / 60;
  const ShownClock shown{s.RowGeneration(3), clock_text_until_ms_, Info.securityLevel, minutes,
                         carrier};
  if (shown == shown_clock_) return;
  // Formatted without the heap or printf.
  char text[24];
  RefreshField(s, 47, NumberAndBlank(text, Info.securityLevel));
  RefreshField(s, 57, NumberAndBlank(text, minutes));
  RefreshField(s, 68, std::string_view(clock_text_, sizeof clock_text_));
  RefreshField(s, 78, carrier ? "CD" : "  ");
  shown_clock_ = shown;
  shown_clock_.row_generation = s.RowGeneration(3);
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
