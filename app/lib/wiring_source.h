#pragma once
// Where the start-up gets its port wiring from: the [LINES] section of POLLDOR.INI and the
// hand-over option H. RunDoor works without one (the default wiring: COMn is
// /dev/ttyS(n-1)).

#include <string_view>

#include "app/lib/port_wiring.h"
#include "config/command_line.h"
#include "config/ini_file.h"

namespace polldor::app {

class WiringSource {
 public:
  virtual ~WiringSource() = default;

  // Before the local console exists, on an option text of its own built from the same
  // parameters and POLLDOR: true when the caller's line is the door's standard input and
  // output, so the console must be headless with its messages on standard error.
  virtual bool CallerOnStdio(config::CommandLine& options) = 0;

  // After POLLDOR.INI is loaded, the option text is built and the drop file is read: the
  // settings the caller's port is wired from, which must live until RunDoor returns; nullptr when
  // the options name no usable line (the reason is on the console), which fails the start.
  // `drop_file_line` is the connection the drop file hands over (a back-end setting text
  // such as "fd:5"; empty for none); option H wins over it.
  virtual const PortWiring* Configure(config::IniFile& ini, config::CommandLine& options,
                                      std::string_view drop_file_line) = 0;
};

}  // namespace polldor::app
