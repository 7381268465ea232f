#include "terminal/caller_keys.h"

namespace polldor::terminal {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

bool IsParameterByte(std::uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
bool IsIntermediateByte(std::uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
bool IsFinalByte(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

// SS3 with a final byte: the keypad in application mode sends its keys this way, and they
// are the characters on them; everything else is a cursor or function key.
std::uint16_t KeypadKey(std::uint8_t final_byte) {
  if (final_byte == 'M') return '\r';
  if (final_byte >= 'p' && final_byte <= 'y')
    return static_cast<std::uint16_t>('0' + final_byte - 'p');
  switch (final_byte) {
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      return kCallerTerminalKey;
  }
}

}  // namespace

void CallerKeys::Emit(std::uint16_t key) {
  if (ready_end_ == ready_.size()) {
    // Next was not asked in between; the oldest keys move to the front.
    for (std::size_t i = ready_begin_; i < ready_end_; ++i)
      ready_[i - ready_begin_] = ready_[i];
    ready_end_ -= ready_begin_;
    ready_begin_ = 0;
    if (ready_end_ == ready_.size()) return;
  }
  ready_[ready_end_++] = key;
}

std::optional<std::uint16_t> CallerKeys::Next() {
  if (ready_begin_ == ready_end_) return std::nullopt;
  const std::uint16_t key = ready_[ready_begin_++];
  if (ready_begin_ == ready_end_) ready_begin_ = ready_end_ = 0;
  return key;
}

void CallerKeys::Reset() {
  size_ = 0;
  ready_begin_ = ready_end_ = 0;
}

// A whole CSI or SS3 sequence: a key, unless it is a terminal's report. A cursor-position
// report (CSI row ; col R) can come long after the question that asked for it.
void CallerKeys::Complete(std::uint8_t final_byte) {
  const bool csi = pending_[1] == '[';
  const bool private_form = csi && size_ > 2 && pending_[2] >= '<' && pending_[2] <= '?';
  const bool report = csi && (final_byte == 'R' || final_byte == 'c' || final_byte == 'n' ||
                              final_byte == 'y' || final_byte == 't');
  size_ = 0;
  if (!private_form && !report) Emit(kCallerTerminalKey);
}

void CallerKeys::Feed(std::uint8_t b) {
  if (size_ == 0) {
    if (b == kEsc) {
      pending_[size_++] = b;
    } else {
      Emit(b);
    }
    return;
  }
  if (size_ == 1) {
    if (b == '[' || b == 'O') {
      pending_[size_++] = b;
      return;
    }
    // ESC and another byte: Escape, then that byte as a key of its own.
    size_ = 0;
    Emit(kEsc);
    Feed(b);
    return;
  }
  if (pending_[1] == 'O') {
    // SS3: an optional xterm modifier, then the key's letter.
    if (b >= '0' && b <= '9' && size_ < 4) {
      pending_[size_++] = b;
      return;
    }
    if (IsFinalByte(b)) {
      size_ = 0;
      Emit(KeypadKey(b));
      return;
    }
    size_ = 0;  // broken off: the byte starts anew
    Feed(b);
    return;
  }
  // CSI. The Linux console's F1 to F5 are ESC [ [ A to E.
  if (size_ == 2 && b == '[') {
    pending_[size_++] = b;
    return;
  }
  if (size_ == 3 && pending_[2] == '[') {
    size_ = 0;
    if (IsFinalByte(b)) {
      Emit(kCallerTerminalKey);
    } else {
      Feed(b);
    }
    return;
  }
  if (IsParameterByte(b) || IsIntermediateByte(b)) {
    if (size_ < kMostSequence) {
      pending_[size_++] = b;
    } else {
      size_ = 0;  // noise
    }
    return;
  }
  if (IsFinalByte(b)) {
    Complete(b);
    return;
  }
  size_ = 0;  // a control code or a high byte breaks the sequence off and counts anew
  Feed(b);
}

void CallerKeys::Expire() {
  if (size_ == 1) Emit(kEsc);
  size_ = 0;
}

}  // namespace polldor::terminal
