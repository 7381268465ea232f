#pragma once
// `polldor --help` (or -h, -?) and `polldor --version`. Either is recognised only as the whole
// command line: a BBS's command line is read as the door always read it.

#include <optional>
#include <string>
#include <vector>

namespace polldor::app {

// The text to print for an information request, or nothing when the parameters are a run.
std::optional<std::string> InformationRequest(const std::vector<std::string>& params);

}  // namespace polldor::app
