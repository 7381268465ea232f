#pragma once
// Frame boxes of the screen unit: single vertical and double horizontal lines, with an
// optional header centred in the top border.

#include <cstdint>
#include <string>

#include "platform/screen/screen.h"

namespace polldor::platform {

namespace frame {
constexpr std::uint8_t kTopLeft = 0xD5;      // ╒
constexpr std::uint8_t kTopRight = 0xB8;     // ╕
constexpr std::uint8_t kBottomLeft = 0xD4;   // ╘
constexpr std::uint8_t kBottomRight = 0xBE;  // ╛
constexpr std::uint8_t kHorizontal = 0xCD;   // ═
constexpr std::uint8_t kVertical = 0xB3;     // │
}  // namespace frame

struct FrameBox {
  int left = 1, top = 1, right = Screen::kWidth, bottom = Screen::kHeight;  // absolute
  std::uint8_t attr = 0x07;
  std::string header;  // cut to the inner width, centred; empty: none
  std::uint8_t headerAttr = 0x07;
  bool clearInside = false;  // blank the cells inside with `attr`
};

// Draws straight into screen memory: the cursor does not move. A box smaller than 2 x 2
// or outside the screen is not drawn.
void DrawFrame(Screen& screen, const FrameBox& box);

// The column where a header of `length` characters starts in a box from `left` to `right`:
// centred in the inner width, an odd remainder going to the right.
int HeaderColumn(int left, int right, int length);

}  // namespace polldor::platform
