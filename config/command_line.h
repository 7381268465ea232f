#pragma once
// The door's options: the command-line parameters and the environment variable named
// after the program, joined into one upper-cased option text, looked up by switch letter.

#include <string>
#include <string_view>
#include <vector>

namespace polldor::config {

// GetOption results.
inline constexpr int kOptionFound = 0;
inline constexpr int kOptionTextEmpty = 1;
inline constexpr int kOptionNotFound = 2;
inline constexpr int kOptionNotBuilt = 8;

class CommandLine {
 public:
  static constexpr std::size_t kMaxText = 255;
  static constexpr std::size_t kMaxWord = 79;

  // Joins the parameters (without the program name) with single blanks, appends a blank and
  // the variable's value when it is set and not empty, cuts to 255 and upper-cases the text
  // with the code page 437 table.
  void Build(const std::vector<std::string>& params, std::string_view switch_chars,
             std::string_view variable_name);

  // Looks up switch letter `letter` (a capital): 0 found, 1 the option text is empty,
  // 2 not found, 8 called before Build. A later occurrence replaces an earlier one's value.
  // A value given as the next word is taken out of the option text.
  [[nodiscard]] int GetOption(char letter, std::string& value);

  const std::string& text() const { return text_; }
  bool built() const { return built_; }

 private:
  bool IsSwitch(char c) const { return switches_.find(c) != std::string::npos; }

  std::string text_;
  std::string switches_;
  bool built_ = false;
};

}  // namespace polldor::config
