#pragma once
// The communications side of the start-up: which endpoint stands behind each COM port,
// from POLLDOR.INI's [LINES] section, and the connection a BBS hands over with option H.
//
//   [LINES]
//   COM1=/dev/ttyS0      back end: a device, fd:N, stdio, listen:[ADDR:]PORT, pty, none
//   COM1UART=16550A      8250B, 16450, 16550, 16550A or none
//   FOSSILRESIDENT=Yes   the FOSSIL stand-in answers interrupt 14h (the default)
//   TELNET=Auto          Auto: a TCP socket's telnet commands are taken out, none sent;
//                        Yes: telnet both ways, character mode asked for; No: as Auto,
//                        but the door's bytes go out as they are
//   CHARSET=CP437        the caller's character set: CP437, UTF8 or AUTO (asks the terminal)
//
//   /H3  descriptor 3   /HSTDIO  standard input and output   /HLISTEN:2323  a listener
//   /CUTF8, /CAUTO, /CCP437  the caller's character set, over CHARSET

#include <optional>
#include <string>
#include <string_view>

#include "app/lib/port_wiring.h"
#include "app/lib/wiring_source.h"

namespace polldor::app {

inline constexpr std::string_view kLinesSection = "LINES";

// The back-end setting text for the value of option H; nullopt when it names none.
std::optional<std::string> HandoverBackend(std::string_view value);

// Reads the [LINES] section into `config`; a value it cannot use is reported on the console
// and leaves the default.
void ReadWiringSettings(config::IniFile& ini, PortWiring& config);

class WiringSettings final : public WiringSource {
 public:
  const PortWiring* Configure(config::IniFile& ini, config::CommandLine& options,
                              std::string_view drop_file_line) override;

  const PortWiring& config() const { return config_; }

 private:
  PortWiring config_;
};

}  // namespace polldor::app
