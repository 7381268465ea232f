#include "app/lib/main_flow.h"

int main(int argc, char** argv) { return polldor::app::RunDoor(argc, argv); }
