#pragma once
// The start-up steps before the door terminal opens: the banner, the configuration and
// its version check, the caller's data (door file or local mode), the options, and the
// choice of the questionnaire script.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lib/call_seat.h"
#include "app/lib/port_wiring.h"
#include "bbs/door_info.h"
#include "config/command_line.h"
#include "config/ini_file.h"
#include "platform/base/console_output.h"
#include "platform/screen/local_console.h"

namespace polldor::app {

struct StartUpState {
  std::unique_ptr<config::IniFile> ini;
  bool useFossil = false;
  // RETAKE: a caller whose call ended early may take the questionnaire again.
  bool allowRetakes = true;
  bool localMode = false;
  bbs::DoorInfo info;
  config::CommandLine options;
  // The caller's connection as the drop file hands it over (DOOR32.SYS), as a back-end
  // setting text; empty when the file names none.
  std::string dropFileLine;
  // A local DOOR32.SYS that names a descriptor on line 2 anyway; 0 for none.
  int dropFileLocalHandle = 0;
};

class WiringSource;

// What the start-up settles before the console exists: the caller, the line, who sits at
// the door's terminal. The messages written meanwhile are held for the console.
struct PreparedCall {
  StartUpState start;
  PortWiring wiring;
  CallSeat seat;
  platform::ConsoleChoice console;
  bool sysopShell = false;  // the shell key works
  bool sysopKeys = true;    // the sysop's hot keys work
  // The call is remote though the drop file gave no speed: the file's 0 goes back at exit.
  bool speedAssumed = false;
  platform::HeldConsoleOutput held;
};

// StartUp, the wiring of the caller's line (from `wiring_source`, or the defaults) and the
// choice of seat, with console messages held in `call.held`. Returns the exit code when the
// start fails; `call.console` is filled either way.
[[nodiscard]] std::optional<int> PrepareCall(const std::vector<std::string>& params,
                                             WiringSource* wiring_source, PreparedCall& call);

// The file the headless console copies the call to, from [CONFIGURATION] TRANSCRIPT; a
// relative name lies beside the call log (`drop_file`: the drop file's path, empty for a
// local run). Empty when it is off.
std::string TranscriptPath(config::IniFile& ini, std::string_view drop_file);

// Parameter 1, upper-cased, is LOCAL.
bool IsLocalMode(const std::vector<std::string>& params);

// The first of SFMAIN.DAT, SFDOORS.DAT, DOOR32.SYS and DOOR.SYS that exists here (found
// without regard to case and named as on disk; a directory does not count), else
// SFDOORS.DAT. When several exist, a console line says which was taken.
std::string ChooseDoorFile();

// The caller of a local run: Local Mode on COM1 without a port, ten minutes from now.
void SetLocalDefaults(bbs::DoorInfo& info);

// Runs the steps from the banner to the option text, writing their messages on the
// console. Returns the exit code when the start-up fails, nothing when the door goes on.
[[nodiscard]] std::optional<int> StartUp(const std::vector<std::string>& params,
                                         StartUpState& state);

// POLLDOR.DAT, or the value of option Q when it names an existing file.
std::string ChooseScript(config::CommandLine& options);

// The words %1 and %2 of the questionnaire: the port number and the speed.
std::string ScriptParams(const bbs::DoorInfo& info);

}  // namespace polldor::app
