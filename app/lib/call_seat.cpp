#include "app/lib/call_seat.h"

namespace polldor::app {

CallSeat ChooseSeat(const StartFacts& facts) {
  CallSeat seat;
  if (facts.localParameter) {
    // Typed by the sysop on the sysop's own terminal: the console and the shell as ever.
    seat.shellByDefault = true;
    return seat;
  }
  if (facts.optionH || facts.dropFileRemote) {
    seat.remote = true;
    seat.callerOnStdio = facts.line == "stdio";
    return seat;
  }
  if (facts.localHandle != 0) {
    seat.remote = true;
    seat.callerOnStdio = true;
    seat.stdioFromDropFile = true;
    return seat;
  }
  seat.sysopKeysByDefault = false;
  return seat;
}

}  // namespace polldor::app
