#pragma once
// The start-up steps before the door terminal opens: the banner, the configuration and
// its version check, the caller's data (door file or local mode), the options, and the
// choice of the questionnaire script.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bbs/door_info.h"
#include "config/command_line.h"
#include "config/ini_file.h"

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
};

// Parameter 1, upper-cased, is LOCAL.
bool IsLocalMode(const std::vector<std::string>& params);

// The first of SFMAIN.DAT, SFDOORS.DAT, DOOR32.SYS and DOOR.SYS that exists here (found
// without regard to case; a directory does not count), else SFDOORS.DAT.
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
