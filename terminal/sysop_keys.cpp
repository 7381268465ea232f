// The sysop's hot keys, carried out inside whatever wait read them.

#include "platform/screen/number_editor.h"
#include "platform/screen/popup_window.h"
#include "terminal/door_terminal.h"
#include "terminal/key_class.h"

namespace polldor::terminal {
namespace {

constexpr std::uint8_t kHelpAttr = 0x0F;  // bright white on black

constexpr std::string_view kHelpRow2 =
    " Alt C - Enter / Exit Chat mode   F6 Take 5 Minutes     Alt F2 - \"Twit\" caller ";
constexpr std::string_view kHelpRow3 =
    " Alt D, Alt J -  Jump to DOS      F7 Give 5 Minutes     F5 - Zoom/UnZoom       ";
// Both rows are written from column 2, so at 79 characters they end in column 80. A change that
// makes either longer or shorter stops the build; an escaped quote counts as one character.
static_assert(kHelpRow2.size() == 79 && kHelpRow3.size() == 79);

}  // namespace

void DoorTerminal::ShowHelpLines() {
  screen().DirectWrite(2, 2, kHelpRow2, kHelpAttr);
  screen().DirectWrite(2, 3, kHelpRow3, kHelpAttr);
}

// Takes the class of a key, not the key itself; a class without a case here does nothing.
void DoorTerminal::SysopAction(std::uint16_t key_class) {
  switch (key_class) {
    case kClassChat:
      if ((TerminalFlags & kChatActive) != 0) {
        ClearFlags(kChatActive);  // the chat loop ends at its next pass
      } else {
        StartChat();
        LineCount = 1;
      }
      break;
    case kClassShell:
      if (!shell_allowed_) {
        console_.WriteLine("\376 The shell is off (SHELL=Yes in POLLDOR.INI turns it on)");
        break;
      }
      SysopShell();
      LineCount = 1;
      break;
    case kClassHangUp:
      // Set before HangUp, so the reason already stands while the line goes down.
      EndReason = kEndSysopHangUp;
      HangUp(true, 3);
      break;
    case kClassGiveTime:
      AddMinutes(5);
      break;
    case kClassTakeTime:
      AddMinutes(-5);
      break;
    case kClassSecurity:
      EditSecurityLevel();
      break;
    case kClassToggleFrame:
      ToggleStatusFrame();
      break;
    default:
      break;
  }
}

void DoorTerminal::EditSecurityLevel() {
  constexpr std::string_view kPrompt = "New Security Level: ";
  // Wide enough for the longest value the field accepts: -2147483647 is a sign and ten digits.
  constexpr int kFieldWidth = 11;
  constexpr int w = static_cast<int>(kPrompt.size()) + kFieldWidth;
  constexpr int cx = platform::Screen::kWidth / 2;
  constexpr int cy = platform::Screen::kHeight / 2;

  // The prompt's 20 characters and the field's 11 make w 31, and w / 2 is 15. The frame therefore
  // stands at cx - 16 and cx + 16, and the 31 columns between them, from cx - 15 to cx + 15, hold
  // prompt and field exactly.
  platform::FrameBox box;
  box.left = cx - w / 2 - 1;
  box.right = cx + w / 2 + 1;
  box.top = cy - 1;
  box.bottom = cy + 1;
  box.attr = 0x1F;
  box.clearInside = true;
  platform::PopupWindow window(screen(), box);

  platform::NumberField field;
  field.col = cx - w / 2;
  field.row = cy;
  field.prompt = std::string(kPrompt);
  field.width = kFieldWidth;
  field.min = -2147483647;
  field.max = 2147483647;
  // The door does not poll while the pop-up is open (the time goes on), but its clock does.
  platform::NumberEditor editor(screen(), console_.keyboard(), [this] {
    UpdateClock();
    console_.Present();
    return true;
  });
  // An edit that yields no value leaves the caller's level as it was.
  if (const std::optional<std::int32_t> level = editor.Edit(field, Info.securityLevel)) {
    Info.securityLevel = *level;
  }
}

}  // namespace polldor::terminal
