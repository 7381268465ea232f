#include "engine/program_runner.h"

#include <string>
#include <vector>

#include "platform/base/console_output.h"
#include "platform/dos/dos.h"
#include "platform/process/run_program.h"

namespace polldor::engine {

namespace {

constexpr std::string_view kBatchShell = "/bin/sh";

// Gives the sysop's terminal to the child while it runs, when there is one to give.
class ConsoleHandOver {
 public:
  explicit ConsoleHandOver(platform::LocalConsole& console)
      : console_(console), active_(!console.headless()) {
    if (active_) console_.Suspend();
  }
  ~ConsoleHandOver() {
    if (active_) console_.Resume();
  }
  ConsoleHandOver(const ConsoleHandOver&) = delete;
  ConsoleHandOver& operator=(const ConsoleHandOver&) = delete;

 private:
  platform::LocalConsole& console_;
  bool active_;
};

// What follows the first blank of the EXEC text; a second blank right after it leaves the
// program's name empty, as it always did.
std::string_view AfterKeyword(std::string_view command_text) {
  const std::size_t first = command_text.find(' ');
  return first == std::string_view::npos ? std::string_view() : command_text.substr(first + 1);
}

}  // namespace

std::string_view ProgramName(std::string_view command_text) {
  const std::string_view rest = AfterKeyword(command_text);
  return rest.substr(0, rest.find(' '));
}

std::string_view ProgramParameters(std::string_view command_text) {
  const std::string_view rest = AfterKeyword(command_text);
  const std::size_t blank = rest.find(' ');
  return blank == std::string_view::npos ? std::string_view() : rest.substr(blank);
}

void ChangeToProgramDir(std::string_view program_path) {
  std::string_view p = program_path;
  const std::size_t slash = p.find_last_of("/\\");
  if (slash == std::string_view::npos) return;
  const std::string dir(slash == 0 ? std::string_view("/") : p.substr(0, slash));
  if (platform::ChangeDirectory(dir) != 0) return;
  platform::ConsoleWriteLine("CD " + dir);
}

std::uint8_t RunProgram(terminal::DoorTerminal& terminal, std::string_view command_text,
                        bool swap) {
  // EXEC program [parameters]
  const std::string name(ProgramName(command_text));
  const std::string params(ProgramParameters(command_text));

  const std::string program = platform::FindProgram(name);
  if (program.empty()) {
    platform::ConsoleWriteLine("Executing " + name + params);
    platform::ConsoleWriteLine("Could not find " + name);
    return static_cast<std::uint8_t>(platform::kDosFileNotFound);
  }
  const std::string previous_dir = platform::CurrentDirectory();

  std::vector<std::string> argv;
  if (platform::UpperCase(program).find(".BAT") != std::string::npos) {
    // The batch file's interpreter stands in for COMMAND.COM.
    argv = {std::string(kBatchShell), program};
  } else {
    argv = {program};
  }
  for (std::string& word : platform::SplitParameters(params))
    argv.push_back(std::move(word));
  ChangeToProgramDir(program);

  std::string shown = argv[0];
  for (std::size_t i = 1; i < argv.size(); ++i)
    shown += " " + argv[i];
  platform::ConsoleWriteLine("Executing " + shown);
  if (swap) platform::ConsoleWriteLine("Swapping ...");

  platform::ProgramStatus status;
  {
    terminal.console().Present();
    ConsoleHandOver hand_over(terminal.console());
    // A program never gets the caller's line: where it is the door's standard input and
    // output, the program reads nothing and writes to the console's log.
    status = platform::SpawnAndWait(argv, terminal.console().CallerOnStandardStreams()
                                              ? platform::ProgramStreams::kConsoleLog
                                              : platform::ProgramStreams::kDoors);
  }

  std::uint8_t result = 0;
  if (status.error == 0) {
    result = static_cast<std::uint8_t>(status.exitCode);
  } else if (status.error == platform::kDosFileNotFound) {
    platform::ConsoleWriteLine("Could not find " + argv[0]);
    result = static_cast<std::uint8_t>(platform::kDosFileNotFound);
  } else {
    platform::ConsoleWriteLine("Error " + std::to_string(status.error) + " executing program. ");
    result = static_cast<std::uint8_t>(status.error);
  }
  // The caller's inactivity clock did not run while the program had the line.
  terminal.MarkActivity();

  if (platform::CurrentDirectory() != previous_dir) {
    if (int err = platform::ChangeDirectory(previous_dir); err != 0) {
      throw platform::FatalIoError(err, "cannot return to " + previous_dir);
    }
  }
  return result;
}

}  // namespace polldor::engine
