#pragma once
// Script parameters: %1 to %9 in a line stand for the words of the run's parameter text.

#include <string>
#include <string_view>

namespace polldor::engine {

// Replaces the first %1, then the first %2, ... the first %9 by the n-th blank-separated
// word of `params` (nothing when there are fewer words). A word put in for %1 may itself
// hold a %2 that the next step replaces. The result is cut to 255 characters.
std::string ExpandParams(std::string_view line, std::string_view params);

}  // namespace polldor::engine
