#pragma once

namespace polldor::app {

class WiringSource;

// The whole life of one run of the door, from the banner to the exit code. `wiring_source`
// gives the communications side's settings (see wiring_source.h); without it the defaults hold.
int RunDoor(int argc, char** argv, WiringSource* wiring_source = nullptr);

}  // namespace polldor::app
