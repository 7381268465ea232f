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

  // After POLLDOR.INI is loaded, the option text is built and the drop file is read: the
  // settings the caller's port is wired from, which must live until RunDoor returns; nullptr when
  // the options name no usable line (the reason is on the console), which fails the start.
  // `drop_file_line` is the connection the drop file hands over (a back-end setting text
  // such as "fd:5"; empty for none); option H wins over it.
  virtual const PortWiring* Configure(config::IniFile& ini, config::CommandLine& options,
                                      std::string_view drop_file_line) = 0;
};

}  // namespace polldor::app
