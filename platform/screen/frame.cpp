/*
 * Draws a box into screen memory row by row: top border with corners, sides, bottom border. The
 * header goes last, over the top border already drawn.
 */
#include "platform/screen/frame.h"

namespace polldor::platform {

int HeaderColumn(int left, int right, int length) {
  // Columns strictly between the borders. For left 1, right 80 and length 5, inner is 78 and the
  // header starts at column 38, with 36 cells before it and 37 after.
  const int inner = right - left - 1;
  return left + (inner - length) / 2 + 1;
}

void DrawFrame(Screen& screen, const FrameBox& box) {
  if (box.left < 1 || box.top < 1 || box.right > Screen::kWidth || box.bottom > Screen::kHeight ||
      box.right - box.left < 1 || box.bottom - box.top < 1) {
    return;
  }
  // Zero for a box two columns wide, which is then only corners and sides; the check above keeps
  // it from going negative.
  const int inner = box.right - box.left - 1;
  const std::string horizontal(static_cast<std::size_t>(inner),
                               static_cast<char>(frame::kHorizontal));
  const std::string vertical(1, static_cast<char>(frame::kVertical));
  screen.DirectWrite(
      box.left, box.top,
      static_cast<char>(frame::kTopLeft) + horizontal + static_cast<char>(frame::kTopRight),
      box.attr);
  for (int row = box.top + 1; row < box.bottom; ++row) {
    screen.DirectWrite(box.left, row, vertical, box.attr);
    if (box.clearInside) {
      screen.DirectWrite(box.left + 1, row, std::string(static_cast<std::size_t>(inner), ' '),
                         box.attr);
    }
    screen.DirectWrite(box.right, row, vertical, box.attr);
  }
  screen.DirectWrite(
      box.left, box.bottom,
      static_cast<char>(frame::kBottomLeft) + horizontal + static_cast<char>(frame::kBottomRight),
      box.attr);
  if (!box.header.empty() && inner > 0) {
    // Cut before centring, so the header never overwrites a corner.
    const std::string header = box.header.substr(0, static_cast<std::size_t>(inner));
    screen.DirectWrite(HeaderColumn(box.left, box.right, static_cast<int>(header.size())), box.top,
                       header, box.headerAttr);
  }
}

}  // namespace polldor::platform
