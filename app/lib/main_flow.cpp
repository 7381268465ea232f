#include "app/lib/main_flow.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/lib/program_info.h"
#include "app/lib/start_up.h"
#include "app/lib/wired_machine.h"
#include "app/lib/wiring_source.h"
#include "bbs/call_log.h"
#include "bbs/capture_journal.h"
#include "bbs/door_file_write_back.h"
#include "bbs/shared_text_file.h"
#include "engine/script_state.h"
#include "platform/base/clock.h"
#include "platform/base/console_output.h"
#include "platform/base/signals.h"
#include "platform/dos/dos.h"
#include "platform/screen/local_console.h"
#include "terminal/door_terminal.h"

namespace polldor::app {
namespace {

// The console is every message's destination from the first line on, and the sysop's
// terminal is given back however the run ends.
class InstalledConsole {
 public:
  explicit InstalledConsole(std::unique_ptr<platform::LocalConsole> console)
      : console_(std::move(console)) {
    platform::SetStdOut(console_.get());
  }
  ~InstalledConsole() { Shutdown(); }
  InstalledConsole(const InstalledConsole&) = delete;
  InstalledConsole& operator=(const InstalledConsole&) = delete;

  platform::LocalConsole& get() { return *console_; }
  void Shutdown() {
    if (!console_) return;
    console_->Shutdown();
    platform::SetStdOut(nullptr);
  }

 private:
  std::unique_ptr<platform::LocalConsole> console_;
};

// What the call log is to say of the call, filled in as it goes; no path: no line.
struct CallNotes {
  std::optional<std::string> logPath;
  bbs::CallRecord record;
};

bbs::CallEnd CallEndOf(std::uint16_t end_reason) {
  switch (end_reason) {
    case terminal::kEndNone:
      return bbs::CallEnd::kCompleted;
    case terminal::kEndCarrierLost:
      return bbs::CallEnd::kCarrierLost;
    case terminal::kEndInactivity:
      return bbs::CallEnd::kInactivity;
    case terminal::kEndTimeUp:
      return bbs::CallEnd::kTimeUp;
    case terminal::kEndSysopHangUp:
      return bbs::CallEnd::kSysopHangUp;
    default:
      return bbs::CallEnd::kError;  // a line error, a menu with a hot key twice
  }
}

// After the console let go of the terminal: a log that cannot be written is said on
// standard error, and the call's exit code stays as it is.
void WriteCallLog(CallNotes& notes, int exit_code) {
  if (!notes.logPath) return;
  notes.record.exitCode = exit_code;
  notes.record.time = platform::TheClock().Now();
  const std::string problem = bbs::AppendCallLog(*notes.logPath, notes.record);
  if (!problem.empty()) platform::FdConsoleOutput(2).WriteLine("polldor: call log: " + problem);
}

struct CallEnd {
  int exitCode = 0;
  bool opened = false;  // false: the line could not be opened, exitCode says so
};

// The call itself, from opening the terminal to closing it. Every object of the call is
// gone when it returns or throws: port released, files closed.
CallEnd RunCall(PreparedCall& call, platform::LocalConsole& console, CallNotes& notes) {
  StartUpState& start = call.start;
  bbs::DoorInfo& info = start.info;
  terminal::OpenParams open;
  open.pace = true;
  open.idleMinutes = 3;
  open.useFossil = start.useFossil;
  open.asciiInput = start.ini->GetBoolean("CONFIGURATION", "ASCIIINPUT", false);
  open.sysopShell = call.sysopShell;
  open.sysopKeys = call.sysopKeys;
  const PortWiring* wiring = &call.wiring;
  // A local call touches no port: only a remote one gets a machine behind its line.
  std::unique_ptr<terminal::WiredPort> wired;
  if (info.baudRate > 0) {
    WiringRequest request;
    request.portIndex = static_cast<std::uint8_t>(info.comPort - 1);
    request.useFossil = start.useFossil;
    request.xonXoff = info.xonXoff;
    request.sysopKeys = &console.keyboard();
    wired = WireMachine(*wiring, request);
  }
  auto terminal = terminal::DoorTerminal::OpenTerminal(open, info, console, std::move(wired));
  if (!terminal) {
    platform::ConsoleWriteLine("\xFE Error initializing comm port");
    return {kStartUpFailure, false};
  }
  console.StartCompleted();
  terminal->SetStatusInfo("", kProgramName, kVersion);

  const std::string script_name = ChooseScript(start.options);
  notes.record.script = script_name;
  bbs::SharedTextFile script;
  std::uint8_t exit_code = 0;
  auto state = engine::CreateRunState(*terminal, script_name, script, start.allowRetakes);
  // A questionnaire that could not be opened is the sysop's error, whatever the exit code.
  const bool script_opened = script.IsOpen();
  if (state->ResultCode == 0) {
    engine::RunScript(script, ScriptParams(info), *state);
    exit_code = state->ResultCode;
    engine::FinishRunState(std::move(state), script);
  } else if (state->Capturing) {
    // The global script's capture file: its buffered lines reach the disk.
    terminal->CloseCapture();
  }
  state.reset();
  notes.record.end = script_opened ? CallEndOf(terminal->EndReason) : bbs::CallEnd::kError;
  notes.record.answers = terminal->AnswersCaptured;
  script.Close();

  terminal->CloseTerminal();
  return {exit_code, true};
}

// The whole call, from the banner to "Exiting to BBS".
int RunSteps(PreparedCall& call, platform::LocalConsole& console, CallNotes& notes) {
  StartUpState& start = call.start;
  // From here on every way out is a call, and the log has its line.
  notes.logPath = bbs::CallLogPath(start.ini->GetString("CONFIGURATION", "LOG"),
                                   start.localMode ? "" : start.info.doorFilePath.str());
  notes.record.node = start.info.nodeNumber;
  notes.record.caller = start.info.userName.str();
  // The caller's data goes back to the BBS however the call ended; an error that ended it
  // still gives the exit code.
  CallEnd end;
  std::exception_ptr failure;
  try {
    end = RunCall(call, console, notes);
    if (!end.opened) return end.exitCode;
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (call.speedAssumed) start.info.baudRate = 0;  // as the drop file had it
  start.ini->Release();
  try {
    bbs::DoorFileWriteBack(start.info);
  } catch (const platform::FatalIoError& e) {
    if (!failure)
      failure = std::current_exception();
    else
      platform::ConsoleWriteLine("\xFE Door file not written back: " + std::string(e.what()));
  }
  // Journals a busy capture file kept at the start, or this call's own.
  for (const std::string& line : bbs::RecoverCaptureJournals(bbs::kLateRecoveryWait))
    platform::ConsoleWriteLine(line);
  if (failure) std::rethrow_exception(failure);
  platform::ConsoleWriteLine("\xFE Exiting to BBS");
  return end.exitCode;
}

}  // namespace

int RunDoor(int argc, char** argv, WiringSource* wiring_source) {
  const std::vector<std::string> params(argv + (argc > 0 ? 1 : 0), argv + argc);
  platform::InstallDoorSignalHandlers();

  int exit_code = 0;
  std::string failure;
  CallNotes notes;
  {
    PreparedCall call;
    try {
      const std::optional<int> failed = PrepareCall(params, wiring_source, call);
      InstalledConsole console(platform::LocalConsole::Create(call.console));
      call.held.ReplayTo(console.get());
      exit_code = failed ? *failed : RunSteps(call, console.get(), notes);
    } catch (const platform::FatalIoError& e) {
      // Every object of the run has been destroyed by now: port released, files closed.
      exit_code = e.code() & 0xFF;
      if (exit_code == 0) exit_code = platform::kDosGeneralFailure;
      failure = "I/O error " + std::to_string(e.code()) + ": " + e.what();
      notes.record.end = bbs::CallEnd::kError;
    } catch (const std::exception& e) {
      exit_code = 255;
      failure = std::string("internal error: ") + e.what();
      notes.record.end = bbs::CallEnd::kError;
    }
  }
  // After the console let go of the terminal, so the line stays readable.
  if (!failure.empty()) platform::FdConsoleOutput(2).WriteLine("polldor: " + failure);
  WriteCallLog(notes, exit_code);
  return exit_code;
}

}  // namespace polldor::app
