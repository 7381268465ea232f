#pragma once
// The program's own name, version and release date, as shown and as checked.

#include <string_view>

namespace polldor::app {

inline constexpr std::string_view kProgramName = "POLLDOR";
inline constexpr std::string_view kVersion = "1.0a";
inline constexpr std::string_view kReleaseDate = "08-11-93";

inline constexpr std::string_view kConfigFile = "POLLDOR.INI";
inline constexpr std::string_view kDefaultScript = "POLLDOR.DAT";
inline constexpr std::string_view kMainDoorFile = "SFMAIN.DAT";
inline constexpr std::string_view kDoorsDoorFile = "SFDOORS.DAT";
inline constexpr std::string_view kDoor32File = "DOOR32.SYS";
inline constexpr std::string_view kDoorSysFile = "DOOR.SYS";
inline constexpr std::string_view kOptionVariable = "POLLDOR";

// Start-up failures end the program with this code.
inline constexpr int kStartUpFailure = 1;

}  // namespace polldor::app
