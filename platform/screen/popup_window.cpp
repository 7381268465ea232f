/*
 * Saves the screen before drawing over it, and puts that image back once, however often Close is
 * called.
 */
#include "platform/screen/popup_window.h"

namespace polldor::platform {

PopupWindow::PopupWindow(Screen& screen, const FrameBox& box)
    : screen_(screen), saved_(screen.Save()) {
  FrameBox inside = box;
  inside.clearInside = true;
  DrawFrame(screen_, inside);
  screen_.SetWindow(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
  screen_.SetAttr(box.attr);
}

void PopupWindow::Close() {
  if (!open_) return;
  open_ = false;
  screen_.Restore(saved_);
}

}  // namespace polldor::platform
