#pragma once
// The screen dump a console leaves when the program ends (POLLDOR_SCREEN).

#include <string>

#include "platform/screen/screen.h"

namespace polldor::platform {

// Writes Screen::DumpText to the file, replacing it; false when it cannot be written.
[[nodiscard]] bool WriteScreenDump(const Screen& screen, const std::string& path);

}  // namespace polldor::platform
