/*
 * Runs a modal loop over one field: Edit drains the waiting keys through HandleKey, redraws and
 * calls the idle routine after each, then sleeps in WaitForKey. The digits typed so far live in
 * text_, and replace_ says that the next digit or minus starts afresh. HandleKey passes the number
 * back in result_, which Edit reads only after kStore.
 */
#include "platform/screen/number_editor.h"

#include <poll.h>

#include <algorithm>
#include <charconv>

#include "platform/base/clock.h"
#include "platform/base/signals.h"
#include "platform/screen/key_words.h"

namespace polldor::platform {
namespace {

constexpr int kIdleMs = 1000;
constexpr int kBeepHz = 440;
constexpr int kBeepMs = 100;

}  // namespace

NumberEditor::NumberEditor(Screen& screen, Keyboard& keyboard, Idle idle)
    : screen_(screen), keyboard_(keyboard), idle_(std::move(idle)) {}

std::optional<std::int32_t> NumberEditor::Edit(const NumberField& field, std::int32_t value) {
  text_ = std::to_string(value);
  // A number too wide for the field starts it empty: 1234 in a width of 3 shows blanks.
  if (static_cast<int>(text_.size()) > field.width) text_.clear();
  replace_ = true;
  Draw(field);
  for (;;) {
    while (const std::optional<std::uint16_t> key = keyboard_.ReadKeyWord()) {
      switch (HandleKey(*key, field)) {
        case Outcome::kStore:
          return result_;
        case Outcome::kLeave:
          return std::nullopt;
        case Outcome::kGoOn:
          break;
      }
      Draw(field);
      if (idle_ && !idle_()) return std::nullopt;
    }
    if (idle_ && !idle_()) return std::nullopt;
    // Checked only once the waiting keys are used up, so an Enter already queued still stores its
    // number.
    if (HangupSignalled() || keyboard_.AtEnd()) return std::nullopt;
    WaitForKey();
  }
}

NumberEditor::Outcome NumberEditor::HandleKey(std::uint16_t key, const NumberField& field) {
  const auto ch = static_cast<char>(key & 0xFF);
  if (key == keys::kEscape) return Outcome::kLeave;
  if (key == keys::kEnter || (key & 0xFF) == '\r') {
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
    // The whole text must parse: an empty field, a lone minus or 99999999999 (past 32 bits) beeps,
    // and the text stays for correction.
    if (ec != std::errc{} || end != text_.data() + text_.size() || v < field.min || v > field.max) {
      Beep();
      return Outcome::kGoOn;
    }
    result_ = v;
    return Outcome::kStore;
  }
  if (key == keys::kBackspace || ch == '\b') {
    if (!text_.empty()) text_.pop_back();
    // Backspace edits the number shown instead of replacing it: 120 becomes 12, and a 5 typed next
    // gives 125.
    replace_ = false;
    return Outcome::kGoOn;
  }
  if ((ch >= '0' && ch <= '9') || ch == '-') {
    // Clearing comes before the width test, so a full field still takes its first new digit.
    if (replace_) text_.clear();
    replace_ = false;
    const bool fits = static_cast<int>(text_.size()) < field.width;
    if (!fits || (ch == '-' && !text_.empty())) {
      Beep();
      return Outcome::kGoOn;
    }
    text_ += ch;
  }
  return Outcome::kGoOn;
}

void NumberEditor::Draw(const NumberField& field) const {
  screen_.DirectWrite(field.col, field.row, field.prompt, field.promptAttr);
  const int start = field.col + static_cast<int>(field.prompt.size());
  std::string cells = text_;
  cells.resize(static_cast<std::size_t>(std::max(field.width, 0)), ' ');
  screen_.DirectWrite(start, field.row, cells, field.fieldAttr);
  // A full field keeps the cursor on its last cell: with width 3 and 123 the offset is 2, not 3.
  const int at = std::min<int>(static_cast<int>(text_.size()), std::max(field.width - 1, 0));
  screen_.SetCursorAbsolute(start + at, field.row);
}

void NumberEditor::Beep() {
  screen_.Sound(kBeepHz, kBeepMs);
}

void NumberEditor::WaitForKey() {
  pollfd fds[2];
  std::size_t n = 0;
  if (keyboard_.WaitFd() >= 0) fds[n++] = pollfd{keyboard_.WaitFd(), POLLIN, 0};
  if (HangupFd() >= 0) fds[n++] = pollfd{HangupFd(), POLLIN, 0};
  // The wait is capped at a second so the idle routine keeps running, and cut shorter when the
  // keyboard has a pending timeout.
  int timeout = kIdleMs;
  const int pending = keyboard_.PendingTimeoutMs();
  if (pending >= 0) timeout = std::min(timeout, pending);
  TheClock().Poll(fds, n, timeout);
}

}  // namespace polldor::platform
