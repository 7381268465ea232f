#include "app/lib/line_settings.h"
#include "app/lib/main_flow.h"

int main(int argc, char** argv) {
  polldor::app::LineSettings lines;
  return polldor::app::RunDoor(argc, argv, &lines);
}
