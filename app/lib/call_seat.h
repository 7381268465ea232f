#pragma once
// Who sits at the door's terminal, from how the door was started rather than from a drop
// file's word alone: the console and the sysop's keys stay only where the caller cannot be
// on the door's standard input and output.

#include <string>

namespace polldor::app {

struct StartFacts {
  bool localParameter = false;  // parameter 1 is LOCAL: the sysop started it by hand
  bool optionH = false;         // option H named the caller's line
  bool dropFileRemote = false;  // the drop file says the call comes over a line
  int localHandle = 0;          // a local DOOR32.SYS naming a descriptor anyway; 0 for none
  std::string line;             // the caller's line as wired (a back-end setting text)
};

struct CallSeat {
  bool remote = false;         // the call runs over a line
  bool callerOnStdio = false;  // the console is headless and stays off the standard streams
  // The drop file says local but names a connection: the caller is on standard input and
  // output (the line is "stdio"), as boards that run doors on a pseudo-terminal leave it.
  bool stdioFromDropFile = false;
  bool shellByDefault = false;  // the shell key works unless SHELL=No
  // The sysop's hot keys work unless SYSOPKEYS=No. Not on a call whose drop file says local
  // without a handle: a board that runs doors on the caller's pseudo-terminal may write it
  // so, and the terminal the keys come from is then the caller's.
  bool sysopKeysByDefault = true;
};

CallSeat ChooseSeat(const StartFacts& facts);

}  // namespace polldor::app
