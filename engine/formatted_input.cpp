/*
 * Asks questions on the caller's terminal one key at a time and hands each answer back through the
 * reference it got the default in. Each loop calls GetKey, acts on KeyClass or LastKey, and stops
 * at a finishing key, an ended read or a set EndReason. The key is handled before the end is
 * tested, so a key that arrives with the end still counts. What is left in KeyClass, LastKey,
 * LastResult and InputMode carries on past the question.
 */
#include "engine/formatted_input.h"

#include <string>

#include "engine/script_text.h"

namespace polldor::engine {

namespace {

using terminal::DoorTerminal;

// Step back, blank the character, step back again: the cursor ends where the erased character
// stood.
constexpr std::string_view kRubOut = "\b \b";
constexpr std::string_view kAnsiReset = "\033[0m";

struct Picture {
  std::size_t digits;
  std::size_t dash1, dash2;  // a dash follows these digit positions (1-based)
  std::string_view picture;
  std::string_view prompt;
};

constexpr Picture kPhonePicture = {10, 3, 6, "                               (###-###-####)",
                                   "Please enter your phone number: "};
constexpr Picture kDatePicture = {6, 2, 4, "                             (mm-dd-yy)",
                                  "Please enter your birth date: "};

// `v` holds bare digits: 123199 with dashes after 2 and 4 splits into 12, 31 and 99, giving
// 12-31-99.
std::string WithDashes(std::string_view v, const Picture& p) {
  std::string out(SafeSub(v, 0, p.dash1));
  out += '-';
  out += SafeSub(v, p.dash1, p.dash2 - p.dash1);
  out += '-';
  out += SafeSub(v, p.dash2);
  return out;
}

// A date ignores `given` and starts from 010180. A phone number counts only when it has a dash,
// and is then read at fixed places: 555-123-45 gives 55512345, filled up to 5551234500.
std::string StartingValue(std::string_view given, PictureMode mode, const Picture& p) {
  std::string value;
  if (mode == PictureMode::kDate) {
    value = "010180";
  } else if (given.find('-') != std::string_view::npos) {
    value = std::string(SafeSub(given, 0, 3)) + std::string(SafeSub(given, 4, 3)) +
            std::string(SafeSub(given, 8, 4));
  } else {
    value = "0000000000";
  }
  // Every digit position must exist, also for a short given value.
  value.resize(p.digits, '0');
  return value;
}

}  // namespace

void AskYesNo(DoorTerminal& t, std::string_view question, bool& answer) {
  t.ResetLineCount();
  // Two writes, each within the text limit: a long question cannot push its prompt off.
  t.WriteText(question);
  t.WriteText(answer ? " [Y/n]" : " [y/N]");
  // Only capital Y and N are compared below, so small letters depend on this mode.
  t.InputMode |= terminal::kModeCapitals;
  bool keyed = false;  // Y, N or a key that takes the default
  for (;;) {
    const bool ended = t.GetKey();
    if (t.KeyClass != terminal::kClassNone) {
      const std::uint8_t k = t.LastKey;
      if (k == 'Y' || k == 'N') {
        answer = k == 'Y';
        keyed = true;
        break;
      }
      // Enter, ESC and Ctrl-C all leave `answer` at its default; the last two also suppress the
      // echoed word further down.
      if (k == 13 || k == 27 || k == 3) {
        keyed = true;
        break;
      }
    }
    if (ended || t.EndReason != terminal::kEndNone) break;
  }
  t.InputMode &= static_cast<std::uint16_t>(~terminal::kModeCapitals);
  // A call that ended at the question gave no answer; the default is none either.
  const bool unanswered = !keyed && terminal::CallEnded(t.EndReason);
  if (!unanswered && t.KeyClass != terminal::kClassEscape && t.KeyClass != terminal::kClassCtrlC) {
    t.WriteText(answer ? " Yes" : " No");
  }
  t.WriteLine("");
  // Set even when the call ended at the question; LastResult then holds the default.
  t.LastResult = answer ? 1 : 0;
  if (!unanswered) t.LogAnswer(answer ? "Yes" : "No");
}

void AskNumber(DoorTerminal& t, std::uint8_t max_digits, std::int32_t& value) {
  t.ResetLineCount();
  if (t.InputMode & terminal::kModeShowOldValue) {
    t.WriteText("[" + std::to_string(value) + "] ");
  }
  std::string digits;
  for (;;) {
    const bool ended = t.GetKey();
    switch (t.KeyClass) {
      case terminal::kClassDigit:
        // Digits beyond the limit are dropped without an echo, so the screen and `digits` stay
        // alike.
        if (digits.size() < max_digits) {
          t.WriteChar(t.LastKey);
          digits += static_cast<char>(t.LastKey);
        }
        break;
      case terminal::kClassBackspace:
        if (!digits.empty()) {
          t.WriteText(kRubOut);
          digits.pop_back();
        }
        break;
      case terminal::kClassEnter:
        if (digits.empty()) {
          t.WriteLine(std::to_string(value));
          // The kept value is reported as a digit, so code that looks at KeyClass does not see a
          // bare Enter.
          t.KeyClass = terminal::kClassDigit;
          return;
        }
        break;
      default:
        break;
    }
    const std::uint16_t k = t.KeyClass;
    if (k == terminal::kClassEnter || k == terminal::kClassEscape || k == terminal::kClassCtrlC ||
        ended || t.EndReason != terminal::kEndNone) {
      break;
    }
  }
  const bool unanswered = t.KeyClass != terminal::kClassEnter &&
                          t.KeyClass != terminal::kClassEscape &&
                          t.KeyClass != terminal::kClassCtrlC && terminal::CallEnded(t.EndReason);
  if (t.KeyClass != terminal::kClassEnter) t.WriteLine("");
  // This runs however the loop ended, so digits typed before ESC or Ctrl-C count too. Text that
  // does not parse, such as none at all, leaves `value` as it came in.
  if (auto n = ParseInt32(digits)) value = *n;
  t.InputMode |= terminal::kModeShowOldValue;
  // 7 gives 55, the character '7'; 300 is first cut to 44 and gives 92.
  t.LastKey = static_cast<std::uint8_t>(48 + static_cast<std::uint8_t>(value));
  // Digits never confirmed with Enter are no answer.
  if (!unanswered) t.LogAnswer(std::to_string(value));
}

void AskPhoneOrDate(DoorTerminal& t, PictureMode mode, std::string& text) {
  const Picture& p = mode == PictureMode::kPhone ? kPhonePicture : kDatePicture;
  t.ResetLineCount();
  const std::string kept(SafeSub(text, 0, 12));
  std::string value = StartingValue(text, mode, p);
  t.WriteLine(p.picture);
  t.WriteText(p.prompt);
  const bool ansi = t.Info.ansi;
  // The field is two wider than the digits, for the dashes: 12 for a phone number, 8 for a date.
  if (ansi) t.WriteText(terminal::AnsiFieldText(static_cast<std::uint8_t>(value.size() + 2)));

  // `pos` is the 1-based place of the next digit. At digits + 1 all are typed and only Enter or
  // Backspace act; Enter moves it to digits + 2, which ends the loop.
  std::size_t pos = 1;
  while (pos <= p.digits + 1) {
    const bool ended = t.GetKey();
    const std::uint16_t k = t.KeyClass;
    if (k == terminal::kClassDigit && pos <= p.digits) {
      t.WriteChar(t.LastKey);
      if (pos == p.dash1 || pos == p.dash2) t.WriteChar('-');
      value[pos - 1] = static_cast<char>(t.LastKey);
      ++pos;
    } else if (k == terminal::kClassBackspace && pos > 1) {
      // The dash was written along with the digit before it, so it goes with it: from place 4 of a
      // phone number, Backspace erases the dash and then the third digit.
      if (pos - 1 == p.dash1 || pos - 1 == p.dash2) t.WriteText(kRubOut);
      t.WriteText(kRubOut);
      --pos;
    } else if (k == terminal::kClassEnter && pos == p.digits + 1) {
      ++pos;
      t.KeyClass = terminal::kClassDigit;
    }
    if (k == terminal::kClassEscape || k == terminal::kClassCtrlC || ended ||
        t.EndReason != terminal::kEndNone) {
      break;
    }
  }
  // Digits not all typed and confirmed when the call ended stand beside the starting
  // value's: that mix was never the caller's answer.
  const bool unanswered = pos <= p.digits + 1 && t.KeyClass != terminal::kClassEscape &&
                          t.KeyClass != terminal::kClassCtrlC && terminal::CallEnded(t.EndReason);
  if (ansi) t.WriteText(kAnsiReset);
  t.WriteLine("");
  if (t.KeyClass == terminal::kClassEscape || t.KeyClass == terminal::kClassCtrlC) {
    value = kept;
  }
  text = WithDashes(value, p);
  if (!unanswered) t.LogAnswer(text);
}

}  // namespace polldor::engine
