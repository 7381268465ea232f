#pragma once
// Conditions of IF lines and of choice-item filters: a variable, an operator and a value,
// as in SECU >= 50, Q1 = B, NOTQ3 = Y or REPE = POLLDOR.CAP.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bbs/door_info.h"

namespace polldor::engine {

struct ScriptState;

enum class CompareOp { kEqual, kGreater, kGreaterEqual, kLess, kLessEqual };

// A condition taken apart as the door reads it.
struct ConditionParts {
  bool negate = false;   // NOT before the variable
  std::string name;      // the variable, upper case: SECU, Q1, ...
  std::string nameText;  // all of the text before the operator, for messages
  CompareOp op = CompareOp::kEqual;
  std::string_view operatorText;  // as written; empty when none was found (then "equal")
  std::string_view value;         // the value text, trimmed
};

// condition -> [NOT] variable [blanks] [operator] [blanks] value
ConditionParts ParseCondition(std::string_view text);

// Whether the door knows `name` (upper case) as a condition variable.
bool IsConditionVariable(std::string_view name);

// A value text as a number: a decimal number, else the place in the alphabet of its first
// character, else (empty) 1.
std::int32_t ConditionValue(std::string_view value_text);

// What a condition can see.
struct ConditionContext {
  const bbs::DoorInfo& info;
  const std::array<char, 10>& answers;
  std::uint8_t resultCode = 0;
  // REPE: whether the caller has answered before according to the named file.
  std::function<bool(std::string_view file)> alreadyAnswered;
  // Where a variable that does not exist is reported; empty: on the local console.
  std::function<void(std::string_view name)> invalidVariable{};
};

// True when the condition holds. A variable that does not exist is reported on the local
// console ("\376 Invalid variable: " + name) and makes the condition false, NOT or not.
bool EvaluateCondition(std::string_view text, const ConditionContext& context);
bool EvaluateCondition(std::string_view text, const ScriptState& state,
                       std::function<void(std::string_view name)> invalid_variable = {});

}  // namespace polldor::engine
