#pragma once
// Conditions of IF lines and of choice-item filters: a variable, an operator and a value,
// as in SECU >= 50, Q1 = B, NOTQ3 = Y or REPE = POLLDOR.CAP.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "bbs/door_info.h"

namespace polldor::engine {

struct ScriptState;

// What a condition can see.
struct ConditionContext {
  const bbs::DoorInfo& info;
  const std::array<char, 10>& answers;
  std::uint8_t resultCode = 0;
  // REPE: whether the caller has answered before according to the named file.
  std::function<bool(std::string_view file)> alreadyAnswered;
};

// True when the condition holds. A variable that does not exist is reported on the local
// console ("\376 Invalid variable: " + name) and makes the condition false, NOT or not.
bool EvaluateCondition(std::string_view text, const ConditionContext& context);
bool EvaluateCondition(std::string_view text, const ScriptState& state);

}  // namespace polldor::engine
