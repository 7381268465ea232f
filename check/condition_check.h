#pragma once
// What is wrong with a condition (of an IF line or a choice-item filter), read as the door
// reads it.

#include <string>
#include <string_view>
#include <vector>

#include "check/diagnostics.h"

namespace polldor::check {

struct Problem {
  Severity severity;
  std::string text;
};

std::vector<Problem> ConditionProblems(std::string_view condition);

// The keyword of the table nearest to a misspelt command word, or empty when none is near.
std::string NearestKeyword(std::string_view word);

}  // namespace polldor::check
