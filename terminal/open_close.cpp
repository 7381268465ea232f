// Opening the door on the caller's line (or locally) and giving the line back.

#include "terminal/door_terminal.h"

namespace polldor::terminal {

// A local call never uses `line`; a remote one whose line cannot be opened yields nullptr, and the
// terminal built so far goes with it.
std::unique_ptr<DoorTerminal> DoorTerminal::OpenTerminal(const OpenParams& params,
                                                         bbs::DoorInfo& info,
                                                         platform::LocalConsole& console,
                                                         std::unique_ptr<WiredPort> line) {
  // The constructor creates the terminal, starts the call timer and routes a local call.
  auto terminal = std::make_unique<DoorTerminal>(info, console);
  // PollState compares this with seconds: 5 minutes become 300.
  terminal->IdleLimit = static_cast<std::uint16_t>(60 * params.idleMinutes);
  terminal->LocalAnsi = info.ansi;
  terminal->PageLength = 23;
  terminal->ScreenColumns = 80;
  terminal->AsciiInput = params.asciiInput;
  terminal->shell_allowed_ = params.sysopShell;
  terminal->sysop_keys_allowed_ = params.sysopKeys;

  std::uint32_t flags = kLocalOutput | kLocalInput;
  if (info.baudRate > 0) {
    flags |= kRemoteOutput | kRemoteInput | kWatchCarrier;
    terminal->UseFossil = params.useFossil;
    terminal->remote_ = OpenRemoteLine(std::move(line), terminal->UseFossil, params.pace, info,
                                       terminal->CharDelay);
    if (!terminal->remote_) return nullptr;
    DoorTerminal* t = terminal.get();
    // The terminal owns the line that holds this callback, so a raw pointer is enough; the local
    // unique_ptr is moved out on return and could not be captured by reference.
    terminal->remote_->SetWaitAbort([t] { return t->OutputWaitGivesWay(); });
  } else {
    console.WriteLine("\376 Local log-on");
    terminal->CharDelay = 0;
  }
  terminal->AddFlags(flags);
  terminal->SetStatusInfo("", "", "");
  return terminal;
}

void DoorTerminal::CloseTerminal() {
  if (!remote_) return;
  remote_->Flush();
  // The carrier is asked while `remote_` is still set, since CarrierPresent answers true without a
  // line; the reset then makes a second call do nothing.
  remote_->Close(CarrierPresent());
  remote_.reset();
}

}  // namespace polldor::terminal
