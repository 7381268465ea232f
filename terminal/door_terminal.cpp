#include "terminal/door_terminal.h"

#include <algorithm>
#include <cstring>

#include "comm/tick_timer.h"
#include "platform/base/hot.h"
#include "terminal/key_class.h"

namespace polldor::terminal {
namespace {

constexpr std::size_t kMaxText = 255;

std::uint16_t SingleCharLineError(std::uint16_t code) {
  // After one character an overrun, parity or framing error ends the call at the next poll.
  return (code == 2901 || code == 2902 || code == 2903) ? kEndLineError : code;
}

}  // namespace

DoorTerminal::DoorTerminal(bbs::DoorInfo& info, platform::LocalConsole& console,
                           std::unique_ptr<RemoteLine> remote)
    : Info(info), console_(console), remote_(std::move(remote)), ansi_(console.screen()) {
  LocalAnsi = info.ansi;
  StartCallTimer();
  std::uint32_t flags = kLocalOutput | kLocalInput;
  if (remote_) {
    flags |= kRemoteOutput | kRemoteInput | kWatchCarrier;
    // The port asks this while a text waits for room, so a stalled line cannot hold the door after
    // a hang-up.
    remote_->SetWaitAbort([this] { return OutputWaitGivesWay(); });
  }
  AddFlags(flags);
}

DoorTerminal::~DoorTerminal() {
  if (remote_) CloseTerminal();
}

void DoorTerminal::AddFlags(std::uint32_t flags) {
  if (flags == 0 || flags == TerminalFlags) return;
  TerminalFlags |= static_cast<std::uint16_t>(flags & 0xFFFF);
  SelectRoutes();
}

// A route changes only when its local bit is set; a remote bit alone leaves the route as it was.
// ClearFlags does not come here, so clearing an input or output bit does not change a route.
void DoorTerminal::SelectRoutes() {
  const bool local_in = (TerminalFlags & kLocalInput) != 0;
  const bool remote_in = (TerminalFlags & kRemoteInput) != 0;
  if (local_in && remote_in) {
    input_route_ = InputRoute::kCombined;
  } else if (local_in) {
    input_route_ = InputRoute::kKeyboard;
  }
  const bool local_out = (TerminalFlags & kLocalOutput) != 0;
  const bool remote_out = (TerminalFlags & kRemoteOutput) != 0;
  if (local_out && remote_out) {
    output_route_ = OutputRoute::kCombined;
  } else if (local_out) {
    output_route_ = OutputRoute::kConsole;
  }
}

// --- Writers ------------------------------------------------------------------------------

void DoorTerminal::ConsoleChar(std::uint8_t c) {
  const char ch = static_cast<char>(c);
  console_.Tee(std::string_view(&ch, 1));
  if (LocalAnsi) {
    ansi_.WriteChar(c);
  } else {
    screen().WriteChar(c);
  }
}

void DoorTerminal::ConsoleText(std::string_view text) {
  console_.Tee(text);
  if (CharDelay == 0) {
    if (LocalAnsi) {
      ansi_.WriteText(text);
    } else {
      screen().WriteText(text);
    }
    return;
  }
  for (char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (LocalAnsi) {
      ansi_.WriteChar(c);
    } else {
      screen().WriteChar(c);
    }
    // The sysop's screen follows the caller's line speed.
    console_.Present();
    comm::Delay(CharDelay);
    // The caller may have seen enough of a display long before its copy here is done.
    if (display_running_ && DisplayKeyStops()) {
      display_stopped_ = true;
      if (remote_) remote_->PurgeOutput();
      return;
    }
  }
}

void DoorTerminal::PortChar(std::uint8_t c) {
  if (!remote_) return;
  port_unflushed_ = true;
  LastLineError = SingleCharLineError(remote_->PutChar(c));
  HangUpKeyFromWait();
}

void DoorTerminal::PortText(std::string_view text) {
  if (!remote_) return;
  port_unflushed_ = true;
  LastLineError = remote_->PutText(text);  // after a text the raw code stays
  if (CharDelay != 0) remote_->Flush();    // on its way while the console catches up
  HangUpKeyFromWait();
}

void DoorTerminal::HangUpKeyFromWait() {
  if (!hang_up_key_) return;
  // Cleared before the action runs: text the action writes to the port comes through here again
  // and would start it a second time.
  hang_up_key_ = false;
  SysopAction(kClassHangUp);
}

void DoorTerminal::WriteChar(std::uint8_t c) {
  switch (output_route_) {
    case OutputRoute::kNone:
      break;
    case OutputRoute::kConsole:
      ConsoleChar(c);
      break;
    case OutputRoute::kCombined:
      ConsoleChar(c);
      PortChar(c);
      break;
  }
}

void DoorTerminal::WriteText(std::string_view text) {
  text = text.substr(0, kMaxText);
  switch (output_route_) {
    case OutputRoute::kNone:
      break;
    case OutputRoute::kConsole:
      ConsoleText(text);
      break;
    case OutputRoute::kCombined:
      // The port goes first, so that with CharDelay set the flushed text is already being sent
      // while the console paces its characters.
      PortText(text);
      ConsoleText(text);
      break;
  }
}

void DoorTerminal::WriteLine(std::string_view text) {
  // The text gives way to the line end, so a long line never runs on into the next.
  text = text.substr(0, kMaxText - 2);
  // Holds exactly the longest case, 253 characters plus CR and LF, which WriteText passes uncut.
  char line[kMaxText];
  std::memcpy(line, text.data(), text.size());
  line[text.size()] = '\r';
  line[text.size() + 1] = '\n';
  WriteText(std::string_view(line, text.size() + 2));
  LineWritten();
}

void DoorTerminal::GatherDisplayLine(std::string_view line) {
  line = line.substr(0, kMaxText - 2);
  if (gathered_lines_.size() + line.size() + 2 > kMaxText) SendGatheredLines();
  gathered_lines_ += line;
  gathered_lines_ += "\r\n";
  // The line that fills the page goes out before its pause.
  if (LineCount >= PageLength) SendGatheredLines();
  if (display_stopped_) return;  // no pause for a display that was stopped
  LineWritten();
}

void DoorTerminal::SendGatheredLines() {
  if (gathered_lines_.empty()) return;
  WriteText(gathered_lines_);
  gathered_lines_.clear();
}

void DoorTerminal::LineWritten() {
  ++LineCount;
  // Counting starts at 1, so with a PageLength of 23 the 23rd line makes 24 and pauses. The Ctrl-P
  // macro sets 254, which makes 255 at the next line and pauses at once.
  if (LineCount > PageLength) PageFull();
}

void DoorTerminal::Beep() {
  WriteChar(7);
}

void DoorTerminal::PageFull() {
  LineCount = 1;
  if ((TerminalFlags & (kNonStop | kChatActive)) != 0) return;
  // The keys that answer the pause are its own, even while its prompt is still paced out.
  const bool display_running = display_running_;
  display_running_ = false;
  CharSet keys;
  keys.set('\r');
  keys.set(' ');
  keys.set('N');
  if ((TerminalFlags & kStopAllowed) != 0) {
    WriteText("[S]top, ");
    keys.set('S');
  }
  WriteText("[N]onstop, [Enter] to continue ");
  WaitForKey(keys, kModeCapitals);
  WriteText("\r" + std::string(40, ' ') + "\r");
  if (LastKey == 'N') TerminalFlags |= kNonStop;
  if (LastKey == 'S') KeyClass = kClassCtrlC;
  display_running_ = display_running;
}

// --- Readers ------------------------------------------------------------------------------

POLLDOR_HOT std::uint16_t DoorTerminal::KeyboardKey() {
  // Held keys were typed before anything still on the keyboard, so they go first to keep the
  // order.
  if (!held_keys_.empty()) {
    const std::uint16_t key = held_keys_.front();
    held_keys_.pop_front();
    return key;
  }
  if (keyboard_quiet_) {
    // The flag spares one look only; the next call reads the keyboard again.
    keyboard_quiet_ = false;
    return kNoKey;
  }
  const std::optional<std::uint16_t> key = console_.keyboard().ReadKeyWord();
  return key ? *key : kNoKey;
}

int DoorTerminal::SequenceGapMs() const {
  // Telnet clients send a key's sequence in one packet; a modem sends it byte after byte,
  // so the gap is at least four characters' time on the line.
  constexpr int kLeastGapMs = 80;
  const std::int32_t baud = Info.baudRate > 0 ? Info.baudRate : 115200;
  return std::max(kLeastGapMs, static_cast<int>(4 * 10000 / std::max<std::int32_t>(baud, 110)));
}

std::uint16_t DoorTerminal::PortKey() {
  if (!remote_) return kNoKey;
  bool error_seen = false;
  for (;;) {
    if (const std::optional<std::uint16_t> key = caller_keys_.Next()) return *key;
    std::uint8_t c = 0;
    bool received = false;
    const std::uint16_t error = SingleCharLineError(remote_->GetChar(c, received));
    // A damaged byte inside a sequence still ends the call.
    if (error != 0 || !error_seen) LastLineError = error;
    error_seen = error_seen || error != 0;
    if (received) {
      caller_keys_.Feed(c);
      continue;
    }
    if (!caller_keys_.Incomplete()) return kNoKey;
    remote_->Flush();
    if (!remote_->WaitForInput(SequenceGapMs())) caller_keys_.Expire();
  }
}

POLLDOR_HOT std::uint16_t DoorTerminal::ReadKey() {
  switch (input_route_) {
    case InputRoute::kNone:
      return kNoKey;
    case InputRoute::kKeyboard:
      return KeyboardKey();
    case InputRoute::kCombined: {
      const std::uint16_t key = KeyboardKey();
      // The port is read only when the keyboard gave nothing, so no received character is taken
      // and then dropped.
      return key != kNoKey ? key : PortKey();
    }
  }
  return kNoKey;
}

}  // namespace polldor::terminal
