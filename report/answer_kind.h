#pragma once
// What kind of answer a capture line holds, told from its text alone: the door writes
// "Yes"/"No", "[B] item" for a choice, dashed digits for a phone number or a date, the
// decimal number of a number entry, and whatever was typed for a text question.

#include <cstdint>
#include <string_view>

namespace polldor::report {

enum class AnswerKind : std::uint8_t { kNoAnswer, kYesNo, kChoice, kPhone, kDate, kNumber, kText };
inline constexpr int kAnswerKinds = 7;

AnswerKind ClassifyAnswer(std::string_view text);

// The label of a choice line ("B" of "[B]  Blue", "12" of "[12] ..."); empty for others.
std::string_view ChoiceLabel(std::string_view text);

const char* KindName(AnswerKind kind);

// What an Escape at a phone or date question leaves: the question's own text (its first 12
// characters) with the picture's two dashes put in, "#--" for a bare "#" line.
bool IsPictureEscape(std::string_view text);

}  // namespace polldor::report
