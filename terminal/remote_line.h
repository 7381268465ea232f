#pragma once
// The caller's side of a remote call, as the door terminal sees it: the port writers and
// readers, the carrier, and the steps of hanging up and closing. Two kinds stand behind it:
// the FOSSIL driver and the door's own port object.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "bbs/door_info.h"
#include "terminal/wired_port.h"

namespace polldor::terminal {

class RemoteLine {
 public:
  virtual ~RemoteLine() = default;

  // Port writers. Each returns the line-error code found afterwards: 0, or 2901 overrun,
  // 2902 parity, 2903 framing (the FOSSIL path always returns 0).
  virtual std::uint16_t PutChar(std::uint8_t c) = 0;
  virtual std::uint16_t PutText(std::string_view text) = 0;
  // Port reader: c = the next received character (any byte, FFh too) and `received` set,
  // or `received` cleared when none is buffered; returns the line error.
  virtual std::uint16_t GetChar(std::uint8_t& c, bool& received) = 0;
  // Waits at most `ms` for a received character; true when one waits to be read.
  virtual bool WaitForInput(int ms);
  // Throws away what waits to go to the caller (a display the caller stopped).
  virtual void PurgeOutput() {}
  virtual bool CarrierDetect() = 0;
  // A received character waits to be read.
  virtual bool InputWaiting() = 0;
  // Hands gathered output to the line; called before every blocking wait.
  virtual void Flush() = 0;
  // Readable when a received byte may be waiting (or the line changed), or -1.
  virtual int WaitFd() const = 0;
  // Called when a wait woke on WaitFd, before the line is read again: a descriptor that
  // stays readable until it is cleared (an eventfd) must be cleared here, or every later
  // wait returns at once.
  virtual void ClearWake() {}
  // The wait reads the line itself: see WiredPort::ClaimLines and ServeLines.
  virtual int ClaimLines(int* fds, std::size_t max) {
    (void)fds;
    (void)max;
    return 0;
  }
  virtual bool ServeLines(const int* ready, std::size_t count) {
    (void)ready;
    (void)count;
    return false;
  }
  virtual void PurgeInput() = 0;
  // Asked again and again while a writer waits for room on the line; true ends the wait at
  // once (the text is then lost, as on a time-out). Empty: the writer waits its time.
  virtual void SetWaitAbort(std::function<bool()> abort) { (void)abort; }

  // Hang-up, step "drop the line": FOSSIL lowers DTR; the port object sends 01h 01h 01h,
  // pauses a second (through `pause`) and has the modem lower DTR.
  virtual void DropLine(bool pause_first, const std::function<void(double seconds)>& pause) = 0;
  // Hang-up, step "ready for the BBS": input discarded, DTR raised again.
  virtual void RaiseLine() = 0;
  // Closing: with the carrier still there, drains (port) or purges (FOSSIL) first.
  virtual void Close(bool carrier_present) = 0;
};

// Takes over the caller's line on the wired port through the FOSSIL driver when
// `use_fossil` is set and one answers (else `use_fossil` is cleared), or the port object;
// writes the start-up messages of opening on the console and sets `char_delay` for pacing.
// Returns nullptr when there is no wired port or the port cannot be opened (the wired port
// is then let go). Ends the program with exit code 1 when the modem cannot be initialised.
std::unique_ptr<RemoteLine> OpenRemoteLine(std::unique_ptr<WiredPort> wired, bool& use_fossil,
                                           bool pace, const bbs::DoorInfo& info,
                                           std::uint16_t& char_delay);

}  // namespace polldor::terminal
