// The sysop's hot keys, carried out inside whatever wait read them.

#include "terminal/door_terminal.h"
#include "terminal/key_class.h"
#include "terminal/number_field.h"

namespace polldor::terminal {
namespace {

constexpr std::uint8_t kHelpAttr = 0x0F;  // bright white on black

constexpr std::string_view kHelpRow2 =
    " Alt C - Enter / Exit Chat mode   F6 Take 5 Minutes     Alt F2 - \"Twit\" caller ";
constexpr std::string_view kHelpRow3 =
    " Alt D, Alt J -  Jump to DOS      F7 Give 5 Minutes     F5 - Zoom/UnZoom       ";
static_assert(kHelpRow2.size() == 79 && kHelpRow3.size() == 79);

}  // namespace

void DoorTerminal::ShowHelpLines() {
  screen().DirectWrite(2, 2, kHelpRow2, kHelpAttr);
  screen().DirectWrite(2, 3, kHelpRow3, kHelpAttr);
}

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
      SysopShell();
      LineCount = 1;
      break;
    case kClassHangUp:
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
  NumberField field(screen(), [this]() -> std::uint16_t {
    for (;;) {
      const std::uint16_t key = KeyboardKey();
      if (key != kNoKey) {
        MarkActivity();  // the sysop is typing
        return key;
      }
      if (PollState()) return 0x011B;  // the call has ended: leave as with Escape
      WaitForEvent(false);
    }
  });
  (void)field.Edit("New Security Level: ", 11, -2147483647, 2147483647, Info.securityLevel);
}

}  // namespace polldor::terminal
