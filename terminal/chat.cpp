// Chat: sysop and caller type into one shared line shown on both screens.

#include "terminal/door_terminal.h"

namespace polldor::terminal {
namespace {

// Back, a blank over the character, back again: backspace alone only moves the cursor.
constexpr std::string_view kEraseChar = "\b \b";
constexpr std::string_view kSysopColour = "\033[1;33m";
constexpr std::string_view kCallerColour = "\033[0m";
constexpr std::size_t kChatWidth = 78;

// An all-blank row gives npos, and npos + 1 wraps to 0, so the whole text is erased and the result
// is empty.
std::string RowWithoutTrailingBlanks(const platform::Screen& s, int row) {
  std::string text = s.ReadRow(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

void DoorTerminal::ChatCharacter(std::uint8_t c, std::string& line) {
  switch (c) {
    case 8:
      if (!line.empty()) {
        WriteText(kEraseChar);
        line.pop_back();
      }
      return;
    case 9:
      // Blanks run to the next multiple of 8: a line of 10 gets 6 and one of 69 gets 3. Below 70
      // the result is at most 72, so a tab never needs the wrap below.
      if (line.size() < 70) {
        const std::string blanks(8 - line.size() % 8, ' ');
        line += blanks;
        WriteText(blanks);
      }
      return;
    case 12:
      WriteChar(12);
      screen().ClrScr();
      line.clear();
      return;
    case 13:
      WriteLine("");
      line.clear();
      return;
    case 24:
      for (std::size_t i = 0; i < line.size(); ++i)
        WriteText(kEraseChar);
      line.clear();
      return;
    default:
      break;
  }
  line += static_cast<char>(c);
  if (line.size() <= kChatWidth) {
    WriteChar(c);
    return;
  }
  // The 79th character: a blank just starts a new line; otherwise the word being typed
  // moves down to the next line.
  if (c == ' ') {
    WriteLine("");
    line.clear();
    return;
  }
  // The line holds 79 characters here, the last not yet shown. With the blank at index 70 the word
  // is 8 long, 7 of it on screen, so the eighth erasure only takes the blank.
  const std::size_t blank = line.rfind(' ');
  std::string word = blank == std::string::npos ? line : line.substr(blank + 1);
  if (word.size() > kChatWidth) word.resize(kChatWidth);
  for (std::size_t i = 0; i < word.size(); ++i)
    WriteText(kEraseChar);
  line = word;
  WriteLine("");
  WriteText(word);
}

void DoorTerminal::StartChat() {
  if ((TerminalFlags & (kLocalInput | kRemoteInput)) != (kLocalInput | kRemoteInput)) {
    WriteLine("You cannot chat with yourself!");
    return;
  }
  TerminalFlags |= kLocalOutput | kRemoteOutput | kChatActive;

  platform::Screen& s = screen();
  const std::string saved_line = RowWithoutTrailingBlanks(s, s.CursorRow());
  const int saved_col = s.WhereX();

  WriteLine("");
  WriteLine("Chat Mode Enabled");
  console_.WriteLine("Press <Alt C> to Exit Chat Mode");

  std::string line;
  const bool ansi = Info.ansi;
  bool sysop_colour = false;
  if (ansi) {
    WriteText(kSysopColour);
    sysop_colour = true;
  }

  bool done = false;
  while (!done) {
    std::uint16_t key = KeyboardKey();
    ClassifyKey(key);
    done = (TerminalFlags & kChatActive) == 0 || PollState();
    auto c = static_cast<std::uint8_t>(key & 0xFF);
    if (key != kNoKey) {
      if (ansi && !sysop_colour) {
        WriteText(kSysopColour);
        sysop_colour = true;
      }
    } else {
      key = PortKey();
      // The caller's cursor and function keys have no place in a chat line.
      if (key == kCallerTerminalKey) key = kNoKey;
      c = static_cast<std::uint8_t>(key & 0xFF);
      if (key != kNoKey && ansi && sysop_colour) {
        WriteText(kCallerColour);
        sysop_colour = false;
      }
    }
    if (key == kNoKey) {
      if (!done) WaitForEvent();
      continue;
    }
    // A sysop key arrives here as the character 0 and goes into the line like any other.
    ChatCharacter(c, line);
  }

  WriteLine("");
  WriteLine("Chat Mode Ended");
  WriteText(saved_line);
  s.GotoXY(saved_col, s.WhereY());
  ClearFlags(kChatActive);
}

}  // namespace polldor::terminal
