/*
 * Builds a list of choices, draws it and turns the caller's answer into the hot key of one item.
 * Adding and removing items keeps the list and the set of hot keys in step, as the letter prompt
 * is built from the one and its key check from the other. Choose leaves its result in the
 * terminal's LastKey, and ChosenItemText looks that key up, so the text must be fetched before
 * another key is read or the menu is destroyed.
 */
#include "engine/menu.h"

#include <algorithm>
#include <array>

#include "platform/base/ascii.h"
#include "platform/base/clock.h"

namespace polldor::engine {

namespace {

// Box characters of code page 437.
constexpr char kTopLeft = '\xD5';
constexpr char kBottomLeft = '\xD4';
constexpr char kTopRight = '\xB8';
constexpr char kBottomRight = '\xBE';
constexpr char kHorizontal = '\xCD';
constexpr char kVertical = '\xB3';

constexpr int kLastHotKey = 127;
constexpr std::size_t kMostDigits = 2;
constexpr std::string_view kRubOut = "\b \b";

// Only lengthens: a longer text comes back whole, which is why Show cuts the title to the width
// first.
std::string PadTo(std::string_view s, std::size_t width, char fill) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), fill);
  return out;
}

std::string TwoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

std::string LeadingBlank(int n) {
  return (n < 10 ? " " : "") + std::to_string(n);
}

}  // namespace

Menu::Menu(terminal::DoorTerminal& terminal, std::uint16_t options)
    : t_(terminal), options_(options) {}

Menu::~Menu() {
  t_.LastKey = 255;
  t_.KeyClass = terminal::kClassNone;
}

void Menu::AddItem(std::string_view text, std::uint8_t key, std::uint8_t value) {
  key = platform::UpperAscii(key);
  if (key == ' ') {
    // The number is still 1 only until the first item is in. Later items follow the last key
    // added, even if it was given explicitly: after Q comes R.
    const int next = next_number_ == 1 ? 'A' : last_key_ + 1;
    if (next > kLastHotKey) {
      SetFault("has more items than hot keys");
      return;
    }
    key = static_cast<std::uint8_t>(next);
  }
  // Keys below the blank are neither checked nor entered in the set, so several items may share
  // one.
  if (key > ' ' && hot_keys_[key]) {
    SetFault(std::string("has two items with the hot key ") + static_cast<char>(key));
    return;
  }
  const std::string label = (options_ & kNumbered) ? std::to_string(next_number_)
                                                   : std::string(1, static_cast<char>(key));
  items_.push_back({"[" + label + "] " + std::string(text), key, value, next_number_});
  ++next_number_;
  last_key_ = key;
  if (key > ' ') hot_keys_.set(key);
}

void Menu::SetFault(std::string why) {
  // The first message is kept, so a later fault can't replace it.
  if (fault_.empty()) fault_ = std::move(why);
  t_.EndReason = terminal::kEndDuplicateHotKey;
}

void Menu::EndItems() {}

void Menu::SetTitle(std::string_view title) {
  title_ = "[ " + std::string(title) + " ]";
  has_title_ = true;
}

void Menu::Show() {
  const std::size_t w = static_cast<std::size_t>(InnerWidth());
  const bool box = (options_ & kBorder) != 0;
  const std::string title = has_title_ ? title_ : std::string();
  if (box) {
    std::string top(1, kTopLeft);
    // One line piece on each side stands for the blanks around the item texts. With a width of 74,
    // top and bottom both come to 78 characters, corners included.
    top += kHorizontal;
    top += PadTo(std::string_view(title).substr(0, w), w, kHorizontal);
    top += kHorizontal;
    top += kTopRight;
    t_.WriteLine(top);
  } else {
    t_.WriteLine(title);
  }
  for (const MenuItem& item : items_) {
    if (box) {
      t_.WriteLine(std::string(1, kVertical) + " " + PadTo(item.text, w, ' ') + " " + kVertical);
    } else {
      t_.WriteLine(item.text);
    }
  }
  if (box) {
    t_.WriteLine(std::string(1, kBottomLeft) + std::string(w + 2, kHorizontal) + kBottomRight);
  }
}

void Menu::Choose() {
  if (itemCount() < 2) {
    t_.LastKey = 'Q';
    return;
  }
  Show();
  t_.ResetLineCount();
  if (options_ & kFullInfo) ShowTimeLines();
  if (options_ & kNumbered) {
    ChooseByNumber();
  } else {
    ChooseByLetter();
  }
  t_.WriteLine("");
}

// The number typed picks the item labelled with it, whatever its hot key (Other, Quit). It
// is no answer of its own: the choice is captured as the item, as in letter mode. A number
// that labels no item is rubbed out and the caller asked again, as a key that names no
// item is ignored.
void Menu::ChooseByNumber() {
  // Counts the items ever added, not those still in the list, because RemoveItem leaves the
  // numbers as they are.
  const int highest = next_number_ - 1;
  t_.WriteText("[1.." + std::to_string(highest) + "] ");
  t_.ResetLineCount();
  std::string digits;
  for (;;) {
    if (t_.GetKey()) {
      t_.KeyClass = terminal::kClassNoChoice;
      t_.LastKey = 255;
      return;
    }
    switch (t_.KeyClass) {
      case terminal::kClassDigit:
        if (digits.size() < kMostDigits) {
          t_.WriteChar(t_.LastKey);
          digits += static_cast<char>(t_.LastKey);
        }
        break;
      case terminal::kClassBackspace:
        if (!digits.empty()) {
          t_.WriteText(kRubOut);
          digits.pop_back();
        }
        break;
      case terminal::kClassEnter:
        if (const MenuItem* item = ItemNumbered(digits)) {
          t_.LastKey = item->hotKey;
          return;
        }
        // One rub-out for each digit shown puts the cursor back behind the prompt; Enter on an
        // empty answer changes nothing.
        for (std::size_t i = 0; i < digits.size(); ++i)
          t_.WriteText(kRubOut);
        digits.clear();
        break;
      default:
        break;
    }
  }
}

const MenuItem* Menu::ItemNumbered(std::string_view digits) const {
  if (digits.empty()) return nullptr;
  // The caller passes at most two digits and the empty text is handled above, so the conversion
  // can't fail. Leading zeros don't matter: "07" finds item 7.
  const int number = std::stoi(std::string(digits));
  for (const MenuItem& item : items_) {
    if (item.number == number) return &item;
  }
  return nullptr;
}

void Menu::ChooseByLetter() {
  std::string prompt = "[";
  for (const MenuItem& item : items_) {
    if (prompt.size() > 1) prompt += ' ';
    prompt += static_cast<char>(item.hotKey);
  }
  t_.WriteText(prompt + "] ");
  t_.WaitForKey(hot_keys_, terminal::kModeCapitals | terminal::kModeEchoAccepted);
  // A LastKey outside the set means that the wait ended without a choice.
  if (!hot_keys_[t_.LastKey]) t_.KeyClass = terminal::kClassNoChoice;
}

std::uint8_t Menu::KeyOfChoice(std::uint8_t key) const {
  // "1" stands for A, "2" for B ...
  if (key >= '0' && key <= '9') return static_cast<std::uint8_t>(key + ('A' - '1'));
  return key;
}

std::string Menu::ChosenItemText() {
  const std::uint8_t key = KeyOfChoice(t_.LastKey);
  if (hot_keys_[key]) {
    for (const MenuItem& item : items_) {
      if (item.hotKey == key) {
        t_.LastResult = item.value;
        return item.text;
      }
    }
  }
  t_.LastResult = 0;
  return {};
}

// Frees the hot key for a new item but renumbers nothing: when the second of three items goes, the
// others keep 1 and 3, and typing 2 is refused.
void Menu::RemoveItem(std::uint8_t key) {
  key = KeyOfChoice(key);
  auto it = std::find_if(items_.begin(), items_.end(),
                         [key](const MenuItem& item) { return item.hotKey == key; });
  if (it == items_.end()) return;
  items_.erase(it);
  hot_keys_.reset(key);
}

void Menu::ShowTimeLines() {
  t_.WriteLine(PresentTimeLine());
  t_.WriteLine(TimeOnLine(t_.ElapsedSeconds(), t_.MinutesLeftText()));
}

std::string PresentTimeLine() {
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                            "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const platform::LocalTime now = platform::TheClock().Now();
  // Hours 0 and 12 both show as 12, told apart by a.m. and p.m.; 13 shows as 1.
  const int hour12 = now.hour % 12 == 0 ? 12 : now.hour % 12;
  std::string line = "It is presently " + LeadingBlank(hour12) + ":" + TwoDigits(now.minute) +
                     (now.hour < 12 ? " a.m." : " p.m.");
  line += " on ";
  line += kDays[static_cast<std::size_t>(now.weekday % 7)];
  line += "., ";
  // Turns months 1 to 12 into places 0 to 11: 1 gives 12 % 12 = 0, Jan, and 12 gives 23 % 12 = 11,
  // Dec.
  line += kMonths[static_cast<std::size_t>((now.month + 11) % 12)];
  line += ". " + LeadingBlank(now.day) + ", " + std::to_string(now.year) + ".";
  return line;
}

std::string TimeOnLine(std::int32_t elapsed_seconds, std::string_view minutes_left) {
  // Only full minutes count: 119 seconds give "1 minute", 59 give "0 minutes".
  const std::int32_t m = elapsed_seconds / 60;
  return "You have been on " + std::to_string(m) + " minute" + (m == 1 ? "" : "s") + " with " +
         std::string(minutes_left) + " remaining.";
}

}  // namespace polldor::engine
