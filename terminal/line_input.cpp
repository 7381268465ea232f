// The line editor: one line of free text from either side.

#include "terminal/door_terminal.h"

namespace polldor::terminal {
namespace {

constexpr std::string_view kEraseChar = "\b \b";
constexpr std::string_view kNormalColours = "\033[0m";
constexpr std::size_t kMaxText = 255;

}  // namespace

bool DoorTerminal::IsTypedCharacter(std::uint8_t c) const {
  if (c >= 32 && c <= 126) return true;
  // Code page 437's letters and signs; its box-drawing and block characters (B0h to DFh)
  // draw rather than write, and FFh is a blank no reader of the capture file can see.
  return !AsciiInput && c >= 0x80 && c <= 0xFE && !(c >= 0xB0 && c <= 0xDF);
}

std::string AnsiFieldText(std::uint8_t width) {
  return "\033[1;33;44m" + std::string(width, ' ') + "\033[" + std::to_string(width) + "D";
}

void DoorTerminal::LineInput(std::string& text, std::uint8_t length) {
  const std::size_t field = length;
  ResetLineCount();
  if (Info.ansi) WriteText(AnsiFieldText(length));
  if ((InputMode & kModeKeepText) != 0) {
    if (text.size() > kMaxText) text.resize(kMaxText);
    WriteText(text);
  } else {
    text.clear();
  }

  bool wrapped = false;  // the field filled up with word wrap on
  for (;;) {
    const std::size_t n = text.size();
    (void)GetKey();
    if (EndReason != kEndNone || KeyClass == kClassEscape) break;
    // A cursor or function key (of either side) means nothing in a line being typed.
    if (KeyClass == kClassOther && LastKey == 0) continue;
    if (IsTypedCharacter(LastKey)) {
      if (n < field) {
        text += static_cast<char>(LastKey);
        if ((InputMode & kModeEchoStar) != 0) LastKey = '*';
        if (text.size() == field && (InputMode & kModeWordWrap) != 0) {
          wrapped = true;  // the character is shown, or not, by the wrap below
          break;
        }
        WriteChar(LastKey);
      } else {
        Beep();
      }
      continue;
    }
    bool done = false;
    switch (KeyClass) {
      case kClassBackspace:
        if (n > 0) {
          text.pop_back();
          WriteText(kEraseChar);
        } else {
          Beep();
        }
        break;
      case kClassTab:
        if (n < 70) {
          const std::string blanks(8 - n % 8, ' ');
          text += blanks;
          WriteText(blanks);
        }
        break;
      case kClassEnter:
      case kClassCtrlZ:
        if (LastKey == 13 || (InputMode & kModeCtrlZEnds) != 0) {
          done = true;
          if (Info.ansi) WriteText(kNormalColours);
          WriteLine("");
        }
        break;
      case kClassCtrlX:
        if (n == 0) Beep();
        text.clear();
        for (std::size_t i = 0; i < n; ++i)
          WriteText(kEraseChar);
        break;
      default:
        Beep();
        break;
    }
    if (done) break;
  }
  if (Info.ansi) WriteText(kNormalColours);

  std::size_t logged = text.size();
  if (wrapped) {
    const std::size_t blank = text.rfind(' ');
    if (blank != std::string::npos) {
      // Steps back over the word that did not fit, the unshown last character included,
      // so the blank before it goes from the screen too.
      for (logged = field; text[logged - 1] != ' '; --logged)
        WriteText(kEraseChar);
      WriteLine("");
    } else {
      WriteChar(LastKey);
    }
  }
  InputMode &= static_cast<std::uint16_t>(~(kModeEchoStar | kModeWordWrap | kModeKeepText));
  LogAnswer(std::string_view(text).substr(0, logged));
}

}  // namespace polldor::terminal
