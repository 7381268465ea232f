#pragma once
// The modem on the far side of a ComPort. The door only hangs up through it, by lowering
// DTR; the Hayes command set beside that is kept small.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "comm/com_port.h"
#include "platform/base/short_string.h"

namespace polldor::comm {

// Command codes (the table's order).
inline constexpr std::int16_t kCmdAnswer = 1;   // A
inline constexpr std::int16_t kCmdDial = 4;     // D
inline constexpr std::int16_t kCmdHangup = 7;   // H
inline constexpr std::int16_t kCmdEscape = 21;  // +++, sent bare

// Command flags.
inline constexpr std::uint8_t kCmdPrefix = 0x01;     // put "AT" before the text
inline constexpr std::uint8_t kCmdTerminate = 0x02;  // append the terminator
inline constexpr std::uint8_t kCmdLongWait = 0x04;   // wait with the long time-out

// What one line a modem sent means.
struct ModemResponse {
  enum class Kind {
    kUnknown,  // neither a result nor an echo (19940)
    kEcho,     // the command echoed back: skipped
    kNumeric,  // a numeric result; code -1 when the table has no such number
    kText,     // a text result
  };
  Kind kind = Kind::kUnknown;
  std::int16_t code = -1;        // the result code
  std::int32_t speed = 0;        // CONNECT's speed
  bool errorCorrecting = false;  // a text CONNECT with a '/' in it
};
// `line` without its line end; `speed_delimiter` ends a text CONNECT's speed.
ModemResponse ParseModemResponse(std::string_view line, std::uint8_t speed_delimiter = '/');

class Modem {
 public:
  static std::unique_ptr<Modem> Init(ComPort& port);
  virtual ~Modem();  // Done: the tables are shared, so only the object goes

  Modem(const Modem&) = delete;
  Modem& operator=(const Modem&) = delete;

  // Sends the command of `code`, with `param` in decimal when it is not negative.
  virtual void SendCommand(std::int16_t code, std::int32_t param);
  // Reads one result within `ticks`; PortStatus from the result code.
  virtual void ReadResponse(std::uint16_t ticks);
  // Purges input, sends `text`, and reads the result when the wait flag is on.
  virtual void Command(std::string_view text, std::uint8_t flags);
  // Dials `number` (cut to 20 digits) behind the dial prefix, waiting the long time-out.
  virtual void Dial(std::string_view number);
  // Waits the pause, then sends the text (terminated when flagged so).
  virtual void SendText(std::string_view text, std::uint8_t flags);

  // DropDTR: lowers DTR and nothing else; otherwise sends ATH with `param`.
  void Hangup(std::int32_t param, bool drop_dtr);

  std::int32_t ConnectSpeed() const { return connect_speed_; }
  std::int16_t LastResultCode() const { return last_code_; }
  const std::string& LastResponse() const { return last_response_.str(); }

 private:
  explicit Modem(ComPort& port);
  // PortStatus for a result code.
  void SetResultStatus(std::int16_t code);

  ComPort& port_;
  std::int32_t connect_speed_ = 0;
  platform::ShortString<255> command_;
  platform::ShortString<10> prefix_ = "AT";
  std::uint8_t terminator_ = 0x0D;
  bool wait_for_response_ = true;
  std::uint8_t speed_delimiter_ = '/';
  std::uint16_t response_ticks_ = 182;
  std::uint16_t long_ticks_ = 1092;
  std::uint16_t pause_ticks_ = 2;
  platform::ShortString<30> dial_prefix_;
  platform::ShortString<255> last_response_;
  std::int16_t last_code_ = -1;
  bool error_correcting_ = false;
};

}  // namespace polldor::comm
