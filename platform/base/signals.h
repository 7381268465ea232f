#pragma once
// Signals that end the door. SIGHUP, SIGTERM, SIGINT and SIGQUIT count as a lost carrier:
// the run stops after its current line, the capture file is closed and the door file
// written back. Fatal signals restore the sysop's terminal before the process dies.

namespace polldor::platform {

// Installs the handlers once: SIGHUP, SIGTERM, SIGINT and SIGQUIT set the hang-up flag;
// SIGPIPE is ignored (a write to a closed socket is an ordinary error); the other signals
// whose default action kills the process (SIGSEGV, SIGABRT, SIGUSR1 ...) run the emergency
// restore and then die with the default action.
void InstallDoorSignalHandlers();

// True once one of those four arrived.
bool HangupSignalled();
// Readable once one of them arrived, so waits wake at once; -1 before installation.
int HangupFd();

// A routine that puts a terminal back. It runs inside a signal handler, so it must only
// make async-signal-safe calls (write(2), tcsetattr(3)).
using EmergencyRestore = void (*)();
// The console's routine (nullptr removes it).
void SetEmergencyRestore(EmergencyRestore restore);
// Further routines, for other terminals the door has changed (the caller's line on
// standard input); a handful of slots, each routine at most once.
void AddEmergencyRestore(EmergencyRestore restore);
// Runs every routine installed, once.
void RunEmergencyRestore();

}  // namespace polldor::platform
