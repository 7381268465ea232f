#pragma once
// A hot-keyed list of choices, shown as "[A] text" lines (or "[1] text" when numbered), and
// answered with one key or a number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/door_terminal.h"

namespace polldor::engine {

struct MenuItem {
  std::string text;         // "[" + label + "] " + item text
  std::uint8_t hotKey = 0;  // upper-case letter, or the key after the previous item's
  std::uint8_t value = 0;   // becomes LastResult when the item is chosen
  int number = 0;           // the label of a numbered menu
};

class Menu {
 public:
  static constexpr std::uint16_t kBorder = 2;     // draw a box
  static constexpr std::uint16_t kFullInfo = 4;   // show the time lines
  static constexpr std::uint16_t kNumbered = 64;  // numbered items, chosen by number

  Menu(terminal::DoorTerminal& terminal, std::uint16_t options);
  // Leaves no key behind: LastKey 255, KeyClass 0.
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // A blank key stands for the key after the previous item's ("A" for the first). A key
  // that is already taken, or an item past the last hot key (127), is a fault of the
  // script: it ends the call with EndReason 10 and the item is not added.
  void AddItem(std::string_view text, std::uint8_t key = ' ', std::uint8_t value = 0);
  // What is wrong with the items (for the sysop), or empty.
  const std::string& fault() const { return fault_; }
  void EndItems();
  void SetTitle(std::string_view title);

  void Show();
  // Shows the menu and reads one choice into LastKey (the hot key of the item chosen). A
  // menu of fewer than two items is not shown and answers "Q". KeyClass 1 afterwards: no
  // valid choice (the call ended), and then LastKey names no item.
  void Choose();
  // The display text of the item LastKey names (a digit stands for the letter at that place
  // of the alphabet), or empty; LastResult becomes the item's value or 0.
  std::string ChosenItemText();
  void RemoveItem(std::uint8_t key);

  int itemCount() const { return static_cast<int>(items_.size()); }
  const std::vector<MenuItem>& items() const { return items_; }

 private:
  int InnerWidth() const { return (options_ & kBorder) ? 74 : 78; }
  std::uint8_t KeyOfChoice(std::uint8_t key) const;
  void ShowTimeLines();
  void ChooseByNumber();
  const MenuItem* ItemNumbered(std::string_view digits) const;
  void SetFault(std::string why);
  void ChooseByLetter();

  terminal::DoorTerminal& t_;
  std::uint16_t options_;
  std::vector<MenuItem> items_;
  int next_number_ = 1;
  std::uint8_t last_key_ = 0;
  std::string title_;
  std::string fault_;
  bool has_title_ = false;
  terminal::CharSet hot_keys_;
};

// "It is presently  9:05 a.m. on Mon., Dec.  6, 1993." and the minutes on the call.
std::string PresentTimeLine();
std::string TimeOnLine(std::int32_t elapsed_seconds, std::string_view minutes_left);

}  // namespace polldor::engine
