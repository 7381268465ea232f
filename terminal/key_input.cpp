// Waiting for keys and the checks made at every poll.

#include <iterator>

#include "comm/tick_timer.h"
#include "platform/base/clock.h"
#include "platform/base/hot.h"
#include "platform/base/signals.h"
#include "terminal/door_terminal.h"
#include "terminal/key_class.h"

namespace polldor::terminal {

POLLDOR_HOT void DoorTerminal::WaitForEvent(bool with_remote) {
  // The caller's echo leaves first; the console's copy of it follows. A wait that wrote
  // nothing since the last one has nothing of its own to send: an idle second skips the
  // look at every line (what the driver sends by itself, an XON, goes out with its batch).
  if (remote_ && port_unflushed_) {
    port_unflushed_ = false;
    remote_->Flush();
  }
  console_.Present();

  const int keyboard_fd = console_.keyboard().WaitFd();
  const bool line = with_remote && remote_ && input_route_ == InputRoute::kCombined;
  const int line_fd = line ? remote_->WaitFd() : -1;
  int fds[platform::WaitSet::kMostFds] = {keyboard_fd, line_fd, platform::HangupFd()};
  constexpr std::size_t kOwnFds = 3;
  std::size_t count = kOwnFds;
  if (line) {
    // The wait reads the caller's line itself: a key is taken on this thread, and wakes the
    // door once.
    const int claimed = remote_->ClaimLines(fds + kOwnFds, std::size(fds) - kOwnFds);
    if (claimed < 0) {
      keyboard_quiet_ = false;
      return;  // something came already
    }
    count += static_cast<std::size_t>(claimed);
  }
  wait_set_.Watch(fds, count);

  // Wake at the next whole second so the status clock keeps running.
  platform::Clock& clock = platform::TheClock();
  int timeout = 1000 - clock.Now().millisecond;
  if (timeout <= 0) timeout = 1;
  const int pending = console_.keyboard().PendingTimeoutMs();
  if (pending >= 0 && pending < timeout) timeout = pending;
  const int ready = wait_set_.Wait(clock, timeout);
  if (line) {
    int found[std::size(fds)];
    std::size_t n = 0;
    for (std::size_t i = kOwnFds; i < count && ready > 0; ++i) {
      if (wait_set_.Ready(fds[i])) found[n++] = fds[i];
    }
    (void)remote_->ServeLines(found, n);
  }
  if (ready > 0 && wait_set_.Ready(line_fd)) remote_->ClearWake();
  // The wait has just looked at the keyboard: asking it again at once would cost the
  // keyboard its own look, a system call each idle second.
  keyboard_quiet_ = ready >= 0 && keyboard_fd >= 0 && pending < 0 && !wait_set_.Ready(keyboard_fd);
}

POLLDOR_HOT bool DoorTerminal::CarrierPresent() {
  if (Info.baudRate <= 0 || (TerminalFlags & kWatchCarrier) == 0 || !remote_) return true;
  if (remote_->CarrierDetect()) {
    carrier_loss_seen_ = false;
    return true;
  }
  // A connection's end arrives right behind the caller's last keys (an answer and its Enter):
  // what came before it is read first, for a modem's carrier-loss delay at most.
  if (!remote_->InputWaiting()) return false;
  if (!carrier_loss_seen_) {
    carrier_loss_seen_ = true;
    comm::NewTimer(carrier_grace_, kCarrierLossGrace);
  }
  return !comm::TimerExpired(carrier_grace_);
}

void DoorTerminal::MarkActivity() {
  LastActivity = ElapsedSeconds();
}

POLLDOR_HOT bool DoorTerminal::PollState() {
  // A display polls once a line: the clock is read once for all the checks.
  const std::int64_t now_ms = platform::TheClock().MonotonicMs();
  const std::int32_t ticks = platform::BiosTicksAt(now_ms);
  last_poll_ms_ = now_ms;
  // A hang-up or termination signal is the carrier going, whatever the line says.
  if (platform::HangupSignalled() || !CarrierPresent()) {
    EndReason = kEndCarrierLost;
  } else if (comm::TicksToSeconds(comm::ElapsedTicksAt(CallTimer, ticks)) - LastActivity >
             IdleLimit) {
    EndReason = kEndInactivity;
  } else if (comm::TimerExpiredAt(CallTimer, ticks)) {
    EndReason = kEndTimeUp;
  } else if (LastLineError == kEndLineError) {
    EndReason = kEndLineError;
  }
  // Only a call whose carrier was just found present gets this far.
  if (EndReason == kEndNone) RefreshClock(true, now_ms, ticks);
  return EndReason != kEndNone;
}

POLLDOR_HOT void DoorTerminal::ClassifyKey(std::uint16_t& key) {
  if (key == kNoKey) {
    KeyClass = kClassNone;
    return;
  }
  auto c = static_cast<std::uint8_t>(key & 0xFF);
  std::uint16_t key_class = CharacterClass(c);
  if (key_class == kClassLetter && c >= 'a' && c <= 'z' && (InputMode & kModeCapitals) != 0) {
    c = static_cast<std::uint8_t>(c - 'a' + 'A');
    key = static_cast<std::uint16_t>((key & 0xFF00) | c);
  }
  if (key_class == 0) {
    key_class = WordClass(key);
    if (IsHelpKey(key) && sysop_keys_allowed_) {
      ShowHelpLines();
      if (StatusHidden) key_class = kClassToggleFrame;
    }
  }
  KeyClass = key_class;
  LastKey = c;
  if (IsSysopClass(key_class)) {
    if (sysop_keys_allowed_) {
      SysopAction(key_class);
    } else if (!sysop_keys_noted_) {
      sysop_keys_noted_ = true;
      console_.WriteLine(
          "\376 The sysop keys are off (SYSOPKEYS=Yes in POLLDOR.INI turns them on)");
    }
    KeyClass = kClassNone;
    LastKey = 255;
  }
  MarkActivity();
}

bool DoorTerminal::OutputWaitGivesWay() {
  // A hang-up in progress has nobody left to wait for.
  if (platform::HangupSignalled() || hang_up_key_ || EndReason == kEndSysopHangUp) return true;
  while (const std::optional<std::uint16_t> word = console_.keyboard().ReadKeyWord()) {
    if (sysop_keys_allowed_ && (*word & 0xFF) == 0 && WordClass(*word) == kClassHangUp) {
      hang_up_key_ = true;
    } else if (held_keys_.size() < kMostHeldKeys) {
      held_keys_.push_back(*word);
    }
  }
  if (hang_up_key_) return true;
  return remote_ && (TerminalFlags & kWatchCarrier) != 0 && !remote_->CarrierDetect();
}

bool DoorTerminal::ServeSysopKeys() {
  if (input_route_ != InputRoute::kNone) {
    for (;;) {
      const std::optional<std::uint16_t> word = console_.keyboard().ReadKeyWord();
      if (!word) break;
      std::uint16_t key = *word;
      const bool sysop_key = (key & 0xFF) == 0 && (IsHelpKey(key) || IsSysopClass(WordClass(key)));
      if (sysop_key) {
        ClassifyKey(key);
      } else if (held_keys_.size() < kMostHeldKeys) {
        held_keys_.push_back(key);
      }
    }
  }
  const bool ended = PollState();
  console_.Present();
  return ended;
}

POLLDOR_HOT bool DoorTerminal::GetKey() {
  for (;;) {
    std::uint16_t key = ReadKey();
    const bool got_key = key != kNoKey;
    ClassifyKey(key);
    const bool ended = PollState();
    if (ended || KeyClass != kClassNone) return ended;
    if (!got_key) WaitForEvent();
  }
}

void DoorTerminal::WaitForKey(const CharSet& keys, std::uint16_t mode) {
  ResetLineCount();
  const std::uint16_t saved_mode = InputMode;
  InputMode = mode;
  while (!GetKey() && !keys.test(LastKey)) {
  }
  InputMode = saved_mode;
  if (LastKey != 255 && (mode & kModeEchoAccepted) != 0) WriteChar(LastKey);
}

std::uint16_t DoorTerminal::ReadRawKey() {
  const std::uint16_t key = ReadKey();
  return PollState() ? kNoKey : key;
}

}  // namespace polldor::terminal
