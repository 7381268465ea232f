#pragma once

namespace polldor::app {

// The whole life of one run of the door, from the banner to the exit code.
int RunDoor(int argc, char** argv);

}  // namespace polldor::app
