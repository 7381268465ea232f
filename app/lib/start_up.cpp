#include "app/lib/start_up.h"

#include "app/lib/program_info.h"
#include "bbs/door_file_reader.h"
#include "bbs/door_file_write_back.h"
#include "platform/base/clock.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"

namespace polldor::app {
namespace {

using platform::ConsoleWriteLine;

void WriteBanner() {
  ConsoleWriteLine(std::string(kProgramName) + " " + std::string(kVersion));
  ConsoleWriteLine("Release: " + std::string(kReleaseDate));
}

// Steps 3 to 5: the configuration file, its version, the FOSSIL switch.
std::optional<int> LoadConfiguration(StartUpState& state) {
  state.ini = config::IniFile::Load(kConfigFile, 0);
  if (!state.ini) {
    ConsoleWriteLine("POLLDOR.INI configuration file missing!");
    return kStartUpFailure;
  }
  if (state.ini->GetString("CONFIGURATION", "VERSION") != kVersion) {
    ConsoleWriteLine("POLLDOR.INI may need to be updated.  Please refer to the Update");
    ConsoleWriteLine("History in TARLEN.DOC to see what changes are needed, then change");
    ConsoleWriteLine("the VERSION line to " + std::string(kVersion));
    return kStartUpFailure;
  }
  state.useFossil = state.ini->GetBoolean("CONFIGURATION", "FOSSIL", false);
  return std::nullopt;
}

}  // namespace

bool IsLocalMode(const std::vector<std::string>& params) {
  return !params.empty() && platform::UpperCase(params[0]) == "LOCAL";
}

std::string ChooseDoorFile() {
  return std::string(platform::FileExists(kMainDoorFile) ? kMainDoorFile : kDoorsDoorFile);
}

void SetLocalDefaults(bbs::DoorInfo& info) {
  info = bbs::DoorInfo{};
  info.comPort = 1;
  info.userName = std::string_view("Local Mode");
  info.securityLevel = 1;
  info.timeReference = platform::TimeOfDaySeconds();
  info.timeAllowed = 10;
  info.ansi = true;
  info.xonXoff = true;
  info.line21Flag = false;
}

std::optional<int> StartUp(const std::vector<std::string>& params, StartUpState& state) {
  WriteBanner();
  if (auto failed = LoadConfiguration(state)) return failed;

  state.localMode = IsLocalMode(params);
  if (state.localMode) {
    SetLocalDefaults(state.info);
  } else {
    const std::string door_file = ChooseDoorFile();
    state.info.doorFilePath = std::string_view(door_file);
    if (bbs::DoorFileReader(state.info, door_file) != 0) {
      ConsoleWriteLine("Error reading door file " + state.info.doorFilePath.str());
      return kStartUpFailure;
    }
    bbs::RemoveStaleWriteBackFiles(state.info);
  }

  state.options.Build(params, "-/", kOptionVariable);
  return std::nullopt;
}

std::string ChooseScript(config::CommandLine& options) {
  std::string value;
  if (options.GetOption('Q', value) == config::kOptionFound && !value.empty() &&
      platform::FileExists(value)) {
    return value;
  }
  return std::string(kDefaultScript);
}

std::string ScriptParams(const bbs::DoorInfo& info) {
  return std::to_string(info.comPort) + " " + std::to_string(info.baudRate);
}

}  // namespace polldor::app
