#include "app/lib/start_up.h"

#include "app/lib/program_info.h"
#include "app/lib/wiring_settings.h"
#include "app/lib/wiring_source.h"
#include "bbs/call_log.h"
#include "bbs/capture_journal.h"
#include "bbs/door_file_write_back.h"
#include "bbs/drop_file_caller.h"
#include "bbs/drop_file_reader.h"
#include "platform/base/ascii.h"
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
  state.dropFileLocalHandle = read.localHandle;
  bbs::RemoveStaleWriteBackFiles(state.info);
  return std::nullopt;
}

}  // namespace

bool IsLocalMode(const std::vector<std::string>& params) {
  return !params.empty() && platform::UpperCase(params[0]) == "LOCAL";
}

std::string ChooseDoorFile() {
  std::vector<std::string> found;
  for (std::string_view name : {kMainDoorFile, kDoorsDoorFile, kDoor32File, kDoorSysFile}) {
    if (platform::FileExists(name)) found.push_back(platform::ResolveDosName(name));
  }
  if (found.empty()) return std::string(kDoorsDoorFile);
  if (found.size() > 1) {
    std::string names;
    for (std::size_t i = 1; i < found.size(); ++i)
      names += (i > 1 ? ", " : "") + found[i];
    ConsoleWriteLine("\xFE Drop files here: taking " + found.front() + ", not " + names +
                     " (option -D names the one to take)");
  }
  return found.front();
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

namespace {

std::string_view DirectoryOf(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

bool IsAbsolute(std::string_view path) {
  return !path.empty() && (path.front() == '/' || path.front() == '\\');
}

// A setting that is a file name, or a yes/no word: the name, "" for no, `yes_name` for yes.
std::string FileSetting(config::IniFile& ini, std::string_view key, std::string_view yes_name) {
  const std::string value = ini.GetString("CONFIGURATION", key);
  if (value.empty()) return "";
  if (const std::optional<bool> word = platform::YesNoWord(value))
    return *word ? std::string(yes_name) : "";
  return value;
}

constexpr std::string_view kTranscript = "POLLDOR.TRN";

// The caller's line is standard input and output by option H.
bool OptionHNamesStdio(config::CommandLine& options, bool& option_h) {
  std::string value;
  option_h = options.GetOption('H', value) == config::kOptionFound;
  return option_h && HandoverBackend(value) == std::optional<std::string>("stdio");
}

// Option and environment text alike; the option text itself is built by StartUp.
bool EarlyOptionH(const std::vector<std::string>& params, bool& option_h) {
  config::CommandLine early;
  early.Build(params, "-/", kOptionVariable);
  return OptionHNamesStdio(early, option_h);
}

// Holds console messages while no console exists.
class Holding {
 public:
  explicit Holding(platform::ConsoleOutput* out) { platform::SetStdOut(out); }
  ~Holding() { platform::SetStdOut(nullptr); }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;
};

}  // namespace

std::string TranscriptPath(config::IniFile& ini, std::string_view drop_file) {
  const std::string name = FileSetting(ini, "TRANSCRIPT", kTranscript);
  if (name.empty() || IsAbsolute(name)) return name.empty() ? name : platform::ResolveDosName(name);
  // Beside the call log, which is in the node's directory unless LOG names another place
  // (and where it would be when LOG turns it off).
  const std::string log = bbs::CallLogPath(ini.GetString("CONFIGURATION", "LOG"), drop_file)
                              .value_or(*bbs::CallLogPath("", drop_file));
  return platform::ResolveDosName(std::string(DirectoryOf(log)) + name);
}

std::optional<int> PrepareCall(const std::vector<std::string>& params, WiringSource* wiring_source,
                               PreparedCall& call) {
  Holding holding(&call.held);
  StartUpState& start = call.start;
  // Until the seat is known, only option H can say that the caller is on standard I/O.
  bool option_h = false;
  call.console.callerOnStdio = EarlyOptionH(params, option_h);
  std::optional<int> failed = StartUp(params, start);
  if (start.ini) {
    call.console.transcript =
        TranscriptPath(*start.ini, start.localMode ? "" : start.info.doorFilePath.str());
  }
  if (failed) return failed;

  if (wiring_source != nullptr) {
    const PortWiring* wired =
        wiring_source->Configure(*start.ini, start.options, start.dropFileLine);
    if (wired == nullptr) return kStartUpFailure;
    call.wiring = *wired;
  }
  bbs::DoorInfo& info = start.info;
  StartFacts facts;
  facts.localParameter = start.localMode;
  facts.optionH = option_h;
  facts.dropFileRemote = !start.localMode && info.baudRate > 0;
  facts.localHandle = start.localMode ? 0 : start.dropFileLocalHandle;
  facts.line = call.wiring.BackendFor(static_cast<std::uint8_t>(info.comPort - 1));
  call.seat = ChooseSeat(facts);
  if (call.seat.stdioFromDropFile) {
    call.wiring.handover = "stdio";
    ConsoleWriteLine("\xFE " + info.doorFilePath.str() + " says local but names connection " +
                     std::to_string(start.dropFileLocalHandle) +
                     ": the caller is on standard input and output");
  }
  if (call.seat.remote && info.baudRate <= 0) {
    info.baudRate = bbs::kAssumedRemoteSpeed;
    call.speedAssumed = true;
  }
  call.console.callerOnStdio = call.seat.callerOnStdio;
  call.sysopShell = start.ini->GetBoolean("CONFIGURATION", "SHELL", call.seat.shellByDefault);
  call.sysopKeys =
      start.ini->GetBoolean("CONFIGURATION", "SYSOPKEYS", call.seat.sysopKeysByDefault);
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
