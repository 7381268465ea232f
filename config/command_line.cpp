/*
 * Joins the program's parameters and one environment variable into a single upper-cased text and
 * answers option lookups from it. Build must run first; GetOption then walks the words of that
 * text. A lookup can shorten the text, so a later answer may depend on the lookups made before it.
 */
#include "config/command_line.h"

#include "platform/base/console_output.h"
#include "platform/dos/dos.h"

namespace polldor::config {
namespace {

struct Word {
  std::size_t start;
  std::size_t length;
};

// The words of the text: maximal runs of characters other than the blank.
std::vector<Word> Words(const std::string& text) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ')
      ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ')
      ++i;
    if (i > start) words.push_back({start, i - start});
  }
  return words;
}

}  // namespace

void CommandLine::Build(const std::vector<std::string>& params, std::string_view switch_chars,
                        std::string_view variable_name) {
  switches_ = switch_chars;
  std::string text;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) text += ' ';
    text += params[i];
  }
  if (!variable_name.empty()) {
    const std::string extra = platform::EnvironmentValue(variable_name);
    if (!extra.empty()) text += " " + extra;
  }
  // The cut comes after the join, so long parameters leave the variable's value less room or none.
  if (text.size() > kMaxText) text.resize(kMaxText);
  text_ = platform::UpperCase(text);
  built_ = true;
}

int CommandLine::GetOption(char letter, std::string& value) {
  value.clear();
  // Checked before the empty text, which every unbuilt option text is.
  if (!built_) {
    platform::ConsoleWriteLine("Read CMD Not initialized!");
    return kOptionNotBuilt;
  }
  if (text_.empty()) return kOptionTextEmpty;
  bool found = false;
  for (std::size_t i = 0;; ++i) {
    // Split afresh on each pass, because the last one may have erased a value word. The erased
    // word lies after word i, so the index stays good.
    const std::vector<Word> words = Words(text_);
    if (i >= words.size()) break;
    const std::string w = text_.substr(words[i].start, std::min(words[i].length, kMaxWord));
    if (w.size() < 2 || !IsSwitch(w[0]) || w[1] != letter) continue;
    found = true;
    // With / as a switch character, /A5 and /A-5 both give 5, while /A- is too short to drop its
    // sign and gives -.
    if (w.size() > 3 && (w[2] == '+' || w[2] == '-')) {
      value = w.substr(3);
    } else if (w.size() > 2) {
      value = w.substr(2);
    } else if (i + 1 < words.size() && !IsSwitch(text_[words[i + 1].start])) {
      const Word next = words[i + 1];
      value = text_.substr(next.start, std::min(next.length, kMaxWord));
      // The value word goes, with the character after it.
      text_.erase(next.start, std::min(next.length + 1, text_.size() - next.start));
    }
  }
  return found ? kOptionFound : kOptionNotFound;
}

}  // namespace polldor::config
