#include "app/lib/main_flow.h"

#include <exception>
#include <string>
#include <vector>

#include "app/lib/start_up.h"
#include "platform/base/console_output.h"
#include "platform/base/signals.h"
#include "platform/dos/dos.h"

namespace polldor::app {

// Until the local console exists the run ends after the start-up steps.
int RunDoor(int argc, char** argv, LineSetup*) {
  const std::vector<std::string> params(argv + (argc > 0 ? 1 : 0), argv + argc);
  platform::InstallDoorSignalHandlers();
  try {
    StartUpState start;
    if (auto failed = StartUp(params, start)) return *failed;
    return 0;
  } catch (const platform::FatalIoError& e) {
    platform::FdConsoleOutput(2).WriteLine("polldor: I/O error " + std::to_string(e.code()) + ": " +
                                           e.what());
    return e.code() & 0xFF;
  }
}

}  // namespace polldor::app
