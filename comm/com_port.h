#pragma once
// The door's serial link when no FOSSIL driver answers: one open port of the UART driver,
// with waits on the tick timer, flow-control settings, carrier and line-error checks. Every
// operation leaves its outcome in PortStatus.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "comm/port_status.h"
#include "comm/tick_timer.h"
#include "comm/uart_record.h"

namespace polldor::comm {

// Terminator set of the string and block readers; empty: no character ends an item.
using CharSet = std::bitset<256>;

// Hardware flow options.
inline constexpr std::uint8_t kFlowRxDtr = 0x01;   // reception paced by DTR
inline constexpr std::uint8_t kFlowRxRts = 0x02;   // reception paced by RTS
inline constexpr std::uint8_t kFlowTxDsr = 0x04;   // sending paced by DSR
inline constexpr std::uint8_t kFlowTxCts = 0x08;   // sending paced by CTS
inline constexpr std::uint8_t kFlowDtrLow = 0x10;  // DTR pacing, low = go
inline constexpr std::uint8_t kFlowRtsLow = 0x20;  // RTS pacing, low = go
inline constexpr std::uint8_t kFlowDsrLow = 0x40;  // sending allowed while DSR is low
inline constexpr std::uint8_t kFlowCtsLow = 0x80;  // sending allowed while CTS is low

inline constexpr std::uint16_t kTenSeconds = 182;  // ticks

// Blocks until the line may have changed, `timer` runs out or a poll period has passed: the
// timed operations of the port and of the FOSSIL wait here between their looks.
void WaitForLineEvent(const TickTimer& timer);

class ComPort {
 public:
  // Constructors: nullptr on failure, PortStatus holding the reason, nothing left behind.
  static std::unique_ptr<ComPort> InitAsIs(std::uint8_t port, std::uint16_t in_size,
                                           std::uint16_t out_size);
  static std::unique_ptr<ComPort> InitAtBaud(std::uint8_t port, std::int32_t baud);
  static std::unique_ptr<ComPort> InitFull(std::uint8_t port, std::int32_t baud,
                                           std::uint8_t parity, std::uint8_t data_bits,
                                           std::uint8_t stop_bits, std::uint16_t in_size,
                                           std::uint16_t out_size, std::uint16_t options);

  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  // --- Virtual operations (a subclass may replace any of them) --------------------------------
  virtual ~ComPort();  // Done: closes the port if it is still open
  virtual void SetLine(std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits,
                       std::uint8_t stop_bits);
  virtual void GetLine(std::int32_t& baud, std::uint8_t& parity, std::uint8_t& data_bits,
                       std::uint8_t& stop_bits, bool from_hardware);
  virtual void SetModemControl(bool dtr, bool rts);
  virtual void GetModemControl(bool& dtr, bool& rts);
  virtual void GetChar(std::uint8_t& c);
  virtual void PeekChar(std::uint8_t& c, std::uint16_t index);
  virtual void PutChar(std::uint8_t c);
  virtual void StartTransmitter();
  [[nodiscard]] virtual bool CharReady();
  [[nodiscard]] virtual bool TransmitReady();
  virtual void SendBreak();
  virtual void ActivatePort(bool set_vector);
  virtual void DeactivatePort(bool restore_vector);
  virtual void SavePortState(SavedUartState& state);
  virtual void RestorePortState(const SavedUartState& state);
  virtual void ReportError(std::uint16_t code);
  virtual void GetString(std::string& s, std::uint8_t max_len, const CharSet& terms);
  virtual void GetBlock(std::uint8_t* buf, std::uint16_t max_len, std::uint16_t& count,
                        const CharSet& terms);
  virtual void GetBlockDirect(std::uint8_t* buf, std::uint16_t max_len, std::uint16_t& count,
                              const CharSet& terms);
  virtual void PutString(std::string_view s);
  virtual void PutBlock(const std::uint8_t* buf, std::uint16_t len, std::uint16_t& written);
  virtual void PutBlockDirect(const std::uint8_t* buf, std::uint16_t len, std::uint16_t& written);
  [[nodiscard]] virtual std::uint16_t InUsed();
  [[nodiscard]] virtual std::uint16_t InFree();
  [[nodiscard]] virtual std::uint16_t OutUsed();
  [[nodiscard]] virtual std::uint16_t OutFree();
  virtual void PurgeInput();
  virtual void PurgeOutput();
  virtual void DrainOutput(std::uint16_t ticks);
  virtual void SetSoftwareFlow(std::uint16_t stop_at, std::uint16_t resume_below);
  virtual void ClearSoftwareFlow();
  [[nodiscard]] virtual std::uint8_t SoftwareFlowState();
  virtual void ResumeTransmit();
  virtual void SetFlowChars(std::uint8_t xon, std::uint8_t xoff);
  virtual void SetHardwareFlow(std::uint16_t stop_at, std::uint16_t resume_below,
                               std::uint8_t options);
  virtual void ClearHardwareFlow();
  [[nodiscard]] virtual std::uint8_t HardwareFlowState();
  [[nodiscard]] virtual std::uint8_t ModemControlBits();
  virtual std::uint8_t ModemStatus(std::uint8_t clear_mask);
  [[nodiscard]] virtual std::uint8_t LineControlBits();
  virtual std::uint8_t LineStatus();
  [[nodiscard]] virtual bool AbortRequested();
  // What the timed operations ask between their checks; the same answer.
  [[nodiscard]] virtual bool AbortRequestedWhileWaiting();

  // Closing leaves DTR and RTS as they are: the drop-on-close option of this port cleared.
  void KeepLinesOnClose();

  // --- Fixed operations -----------------------------------------------------------------------
  // True with PortStatus 2923 (expired) or 2926 (abort asked); else false, PortStatus kept.
  [[nodiscard]] bool TimedOut(const TickTimer& timer);
  void PutCharTimed(std::uint8_t c, std::uint16_t ticks);
  void PutStringTimed(std::string_view s, std::uint16_t ticks);
  void GetCharTimed(std::uint8_t& c, std::uint16_t ticks);
  void PeekCharTimed(std::uint8_t& c, std::uint16_t index, std::uint16_t ticks);
  void GetStringTimed(std::string& s, std::uint8_t max_len, const CharSet& terms,
                      std::uint16_t ticks);
  // 2901 overrun, 2902 parity, 2903 framing (reported, so PortStatus ends 129xx) or 0.
  std::uint16_t CheckLineError();
  [[nodiscard]] bool CarrierDetect();
  [[nodiscard]] bool TransmitterEmpty();
  [[nodiscard]] std::uint16_t BaseAddress() const;
  void SetDTR(bool on);
  void SetRTS(bool on);

  std::uint8_t port() const { return port_; }
  // For tests and the exit path: the driver record, null once closed.
  UartRecord* record() const { return rec_; }

 protected:
  ComPort(UartRecord* rec, std::uint8_t port);

 private:
  // The readers' common part: the string form, by GetChar, or copied out of the ring.
  enum class ReadKind { kString, kBlock, kBlockDirect };
  void ReadDelimited(ReadKind kind, std::uint8_t* buf, std::size_t max_len, std::size_t& count,
                     const CharSet& terms);
  // The terminator set widened to both letter cases when the options ask for it.
  [[nodiscard]] CharSet EffectiveTerms(const CharSet& terms) const;
  [[nodiscard]] bool ItemComplete(std::size_t max_len, const CharSet& terms);
  void PutBytes(const std::uint8_t* buf, std::size_t len, std::size_t& written);

  UartRecord* rec_ = nullptr;
  std::uint8_t port_ = 0;
};

}  // namespace polldor::comm
