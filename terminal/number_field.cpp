/*
 * Runs a modal number entry on the local screen. Edit saves the screen, draws the frame and prompt
 * once, then loops: redraw the field, block in next_key_, apply the key to a text buffer. The
 * buffer becomes a number only on Enter, through Parse. Both ways out of the loop restore the
 * saved screen, and value changes only when true is returned.
 */
#include "terminal/number_field.h"

#include <charconv>

namespace polldor::terminal {
namespace {

using platform::Screen;

constexpr std::uint8_t kWindowAttr = 0x1F;
constexpr std::uint8_t kFieldAttr = 0x70;

// Code page 437 single-line frame.
constexpr char kTopLeft = static_cast<char>(218);
constexpr char kTopRight = static_cast<char>(191);
constexpr char kBottomLeft = static_cast<char>(192);
constexpr char kBottomRight = static_cast<char>(217);
constexpr char kHorizontal = static_cast<char>(196);
constexpr char kVertical = static_cast<char>(179);

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kDelete = 127;
constexpr std::uint8_t kCtrlX = 24;

// The whole text must convert: an empty text, a lone "-" or a number too big for 64 bits fails.
// out may already hold the number when the range test rejects it, so callers look at it only on
// true.
bool Parse(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc() && ptr == end && out >= min && out <= max;
}

}  // namespace

NumberField::NumberField(Screen& screen, std::function<std::uint16_t()> next_key)
    : screen_(screen), next_key_(std::move(next_key)) {}

void NumberField::DrawFrame(int left, int top, int right, int bottom) {
  const auto inner = static_cast<std::size_t>(right - left - 1);
  screen_.DirectWrite(left, top, kTopLeft + std::string(inner, kHorizontal) + kTopRight,
                      kWindowAttr);
  for (int row = top + 1; row < bottom; ++row) {
    screen_.DirectWrite(left, row, kVertical + std::string(inner, ' ') + kVertical, kWindowAttr);
  }
  screen_.DirectWrite(left, bottom, kBottomLeft + std::string(inner, kHorizontal) + kBottomRight,
                      kWindowAttr);
}

void NumberField::DrawField(int col, int row, int width, const std::string& text) {
  std::string shown = text;
  shown.resize(static_cast<std::size_t>(width), ' ');
  screen_.DirectWrite(col, row, shown, kFieldAttr);
  // The cursor sits after the last character but stays inside the field. With col 10 and width 3,
  // "12" puts it at 12, and "123" would give 13 and is held at 12.
  const int cursor = col + static_cast<int>(text.size());
  screen_.SetCursorAbsolute(cursor < col + width ? cursor : col + width - 1, row);
}

bool NumberField::Edit(std::string_view prompt, int width, std::int64_t min, std::int64_t max,
                       std::int32_t& value) {
  const platform::ScreenImage under = screen_.Save();
  const int cx = Screen::kWidth / 2;
  const int cy = Screen::kHeight / 2;
  const int w = static_cast<int>(prompt.size()) + width;
  // Halving rounds down, so an even total leaves one blank column at the right. For w = 10 the
  // frame runs from cx - 6 to cx + 6, giving 11 inner columns for 10 characters; w = 11 gives the
  // same frame and fills it.
  DrawFrame(cx - w / 2 - 1, cy - 1, cx + w / 2 + 1, cy + 1);
  const int prompt_col = cx - w / 2;
  screen_.DirectWrite(prompt_col, cy, prompt, kWindowAttr);
  const int field_col = prompt_col + static_cast<int>(prompt.size());

  std::string text = std::to_string(value);
  bool stored = false;
  for (;;) {
    DrawField(field_col, cy, width, text);
    const std::uint16_t key = next_key_();
    const auto c = static_cast<std::uint8_t>(key & 0xFF);
    if (c == kEscape) break;
    if (c == kEnter) {
      std::int64_t number = 0;
      if (Parse(text, min, max, number)) {
        // The cast keeps the number intact only if min and max themselves lie within 32 bits.
        value = static_cast<std::int32_t>(number);
        stored = true;
        break;
      }
      screen_.Sound(440, 100);  // not a number in range: keep editing
    } else if (c == kBackspace || c == kDelete) {
      if (!text.empty()) text.pop_back();
    } else if (c == kCtrlX) {
      text.clear();
    } else if ((c >= '0' && c <= '9') || (c == '-' && text.empty())) {
      // A minus sign is taken only as the first character, and typing stops at width characters.
      // Keys that match no branch, extended keys with character 0 among them, just cause a redraw.
      if (text.size() < static_cast<std::size_t>(width)) text += static_cast<char>(c);
    }
  }
  screen_.Restore(under);
  return stored;
}

}  // namespace polldor::terminal
