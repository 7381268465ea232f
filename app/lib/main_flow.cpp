#include "app/lib/main_flow.h"

#include "platform/base/console_output.h"

namespace polldor::app {

int RunDoor(int, char**) {
  platform::ConsoleWriteLine("POLLDOR 1.0a");
  platform::ConsoleWriteLine("Release: 08-11-93");
  return 0;
}

}  // namespace polldor::app
