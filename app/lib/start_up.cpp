#include "app/lib/start_up.h"

#include "app/lib/program_info.h"
#include "bbs/capture_journal.h"
#include "bbs/door_file_write_back.h"
#include "bbs/drop_file_reader.h"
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

// The configuration file, its version, the FOSSIL and RETAKE switches.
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
  state.allowRetakes = state.ini->GetBoolean("CONFIGURATION", "RETAKE", true);
  return std::nullopt;
}

// In door mode the caller comes from the drop file option D names, or the first one found here.
std::optional<int> ReadDropFile(StartUpState& state) {
  std::string door_file;
  if (state.options.GetOption('D', door_file) == config::kOptionFound && !door_file.empty()) {
    // The option text is upper-cased; the messages and the write-back name the real file.
    door_file = platform::ResolveDosName(door_file);
  } else {
    door_file = ChooseDoorFile();
  }
  state.info.doorFilePath = std::string_view(door_file);
  const bbs::DropFileResult read = bbs::DropFileReader(state.info, door_file);
  if (read.error != 0) {
    std::string message = "Error reading door file " + state.info.doorFilePath.str();
    if (read.problem) {
      if (read.problem->line > 0) message += ", line " + std::to_string(read.problem->line);
      message += ": " + read.problem->reason;
    }
    ConsoleWriteLine(message);
    return kStartUpFailure;
  }
  if (read.handle >= 0) state.dropFileLine = "fd:" + std::to_string(read.handle);
  bbs::RemoveStaleWriteBackFiles(state.info);
  return std::nullopt;
}

}  // namespace

bool IsLocalMode(const std::vector<std::string>& params) {
  return !params.empty() && platform::UpperCase(params[0]) == "LOCAL";
}

std::string ChooseDoorFile() {
  for (std::string_view name : {kMainDoorFile, kDoorsDoorFile, kDoor32File, kDoorSysFile}) {
    if (platform::FileExists(name)) return std::string(name);
  }
  return std::string(kDoorsDoorFile);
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
  // The answers of a call a killed door left behind reach their capture file before this
  // call writes anything.
  for (const std::string& line : bbs::RecoverCaptureJournals())
    ConsoleWriteLine(line);

  // Option D names the drop file, so the options come before the caller's data.
  state.options.Build(params, "-/", kOptionVariable);
  state.localMode = IsLocalMode(params);
  if (state.localMode) {
    SetLocalDefaults(state.info);
  } else if (auto failed = ReadDropFile(state)) {
    return failed;
  }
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
