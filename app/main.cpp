/*
 * Prints the answer to an information request and ends, or else runs the door with wiring settings
 * that live until RunDoor returns.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/lib/main_flow.h"
#include "app/lib/usage.h"
#include "app/lib/wiring_settings.h"

int main(int argc, char** argv) {
  if (auto text = polldor::app::InformationRequest(
          std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
    std::fputs(text->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  polldor::app::WiringSettings lines;
  return polldor::app::RunDoor(argc, argv, &lines);
}
