#pragma once
// A framed window over the screen. The console window is confined to its inside while it
// is open; closing it puts back the screen under it, the cursor, window and colour too.

#include "platform/screen/frame.h"
#include "platform/screen/screen.h"

namespace polldor::platform {

class PopupWindow {
 public:
  // Saves the screen, draws the frame with a blank inside in the box's colour, and makes
  // the inside the console window.
  PopupWindow(Screen& screen, const FrameBox& box);
  ~PopupWindow() { Close(); }
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  void Close();
  bool IsOpen() const { return open_; }

 private:
  Screen& screen_;
  ScreenImage saved_;
  bool open_ = true;
};

}  // namespace polldor::platform
