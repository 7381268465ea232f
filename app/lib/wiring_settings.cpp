/*
 * Turns the text of the INI section and of the options H and C into one PortWiring. Configure
 * applies the sources in rising order of precedence: ReadWiringSettings fills config_ from the
 * section, the drop file's line sets the hand-over, option H replaces that, and option C replaces
 * the character set. The parsers answer nullopt for a word they do not know; the caller then
 * reports it and keeps what was set before. Only an unusable option H makes Configure fail.
 */
#include "app/lib/wiring_settings.h"

#include <cctype>

#include "platform/base/ascii.h"
#include "platform/base/console_output.h"

namespace polldor::app {

namespace {

using platform::pc::UartModel;

using platform::EqualsIgnoringAsciiCase;

std::string_view Trim(std::string_view s) {
  // Without the cast a signed char from 0x80 up would compare below the blank and be cut off as
  // well. Tabs and a stray carriage return go with the blanks.
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  return s;
}

// Some names share a model: "8250" is taken as the 8250B and "8250A" as the 16450, while 16550 and
// 16550A stay apart. The whole word must match, so an empty value gives nullopt.
std::optional<UartModel> ParseUart(std::string_view v) {
  struct Name {
    const char* text;
    UartModel model;
  };
  static constexpr Name kNames[] = {
      {"8250", UartModel::k8250B},  {"8250B", UartModel::k8250B}, {"8250A", UartModel::k16450},
      {"16450", UartModel::k16450}, {"16550", UartModel::k16550}, {"16550A", UartModel::k16550A},
      {"NONE", UartModel::kNone},
  };
  for (const Name& n : kNames) {
    if (EqualsIgnoringAsciiCase(v, n.text)) return n.model;
  }
  return std::nullopt;
}

// CP437, UTF8 (or UTF-8) and AUTO, in any case.
std::optional<platform::LineCharset> ParseCharset(std::string_view v) {
  if (EqualsIgnoringAsciiCase(v, "CP437")) return platform::LineCharset::kCp437;
  if (EqualsIgnoringAsciiCase(v, "UTF8") || EqualsIgnoringAsciiCase(v, "UTF-8"))
    return platform::LineCharset::kUtf8;
  if (EqualsIgnoringAsciiCase(v, "AUTO")) return platform::LineCharset::kAuto;
  return std::nullopt;
}

void Bad(std::string_view what, const std::string& line) {
  platform::ConsoleWriteLine(std::string(what) + line);
}

// The first section of that name, as every lookup of the INI file finds it.
const config::IniSection* FindSection(config::IniFile& ini, std::string_view name) {
  for (const config::IniSection& s : ini.sections()) {
    if (s.name && EqualsIgnoringAsciiCase(*s.name, name)) return &s;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> HandoverBackend(std::string_view value) {
  value = Trim(value);
  if (value.empty()) return std::nullopt;
  if (std::isdigit(static_cast<unsigned char>(value.front()))) {
    for (char c : value) {
      // One other character refuses the whole value: "3x" is not read as descriptor 3.
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return "fd:" + std::string(value);
  }
  const std::string lower = platform::LowerAscii(value);
  if (lower == "stdio" || lower == "pty") return lower;
  // Calling again with the rest puts "fd:3" through the same digit check as a bare "3", and both
  // come back as "fd:3".
  if (lower.rfind("fd:", 0) == 0 && lower.size() > 3) return HandoverBackend(value.substr(3));
  // Only the presence of something after the colon is checked here; the address and port are
  // passed on as text.
  if (lower.rfind("listen:", 0) == 0 && lower.size() > 7) return lower;
  return std::nullopt;
}

// Lines are applied in file order, so for a key given twice the last usable value stands.
void ReadWiringSettings(config::IniFile& ini, PortWiring& config) {
  const config::IniSection* section = FindSection(ini, kLinesSection);
  if (section == nullptr) return;
  // Keys are matched whole here: COM1 must not also find COM1UART.
  for (const std::string& line : section->lines) {
    if (line.empty() || line.front() == ';') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view key = Trim(std::string_view(line).substr(0, eq));
    const std::string_view value = Trim(std::string_view(line).substr(eq + 1));
    // The length test comes first so that key[3] exists. "COM2UART" gives index 1 and the rest
    // "UART"; "COM10" gives index 0 and the rest "0", which matches nothing below and is reported
    // as unknown.
    if (key.size() >= 4 && EqualsIgnoringAsciiCase(key.substr(0, 3), "COM") && key[3] >= '1' &&
        key[3] <= '8') {
      auto& port = config.ports[static_cast<std::size_t>(key[3] - '1')];
      const std::string_view rest = key.substr(4);
      if (rest.empty()) {
        // An empty value keeps the back end the port already has, without a message.
        if (!value.empty()) port.backend = std::string(value);
        continue;
      }
      if (EqualsIgnoringAsciiCase(rest, "UART")) {
        if (auto model = ParseUart(value)) {
          port.uart = *model;
        } else {
          Bad("Bad UART type: ", line);
        }
        continue;
      }
    } else if (EqualsIgnoringAsciiCase(key, "FOSSILRESIDENT")) {
      if (auto yes = config::ParseIniBoolean(value)) {
        config.fossilResident = *yes;
      } else {
        Bad("Bad boolean value: ", line);
      }
      continue;
    } else if (EqualsIgnoringAsciiCase(key, "CHARSET")) {
      if (auto charset = ParseCharset(value)) {
        config.charset = *charset;
      } else {
        Bad("Bad character set: ", line);
      }
      continue;
    } else if (EqualsIgnoringAsciiCase(key, "TELNET")) {
      if (EqualsIgnoringAsciiCase(value, "AUTO") || value.empty()) {
        // The setting has three states, and Auto is the unset one, so this also undoes an earlier
        // Yes or No.
        config.telnet.reset();
      } else if (auto yes = config::ParseIniBoolean(value)) {
        config.telnet = *yes;
      } else {
        Bad("Bad boolean value: ", line);
      }
      continue;
    }
    // Each recognised key has left through a continue by now, even when its value was bad. What
    // arrives here is an unknown key or a COM port with an unknown ending, such as COM1SPEED.
    Bad("Unknown line setting: ", line);
  }
}

const PortWiring* WiringSettings::Configure(config::IniFile& ini, config::CommandLine& options,
                                            std::string_view drop_file_line) {
  ReadWiringSettings(ini, config_);
  // The drop file's text is taken as it stands, without HandoverBackend, and an empty one clears
  // the hand-over.
  config_.handover = std::string(drop_file_line);
  std::string value;
  if (options.GetOption('H', value) == config::kOptionFound) {
    auto backend = HandoverBackend(value);
    if (!backend) {
      // Falling back to the INI's line would open some port's device instead of the caller.
      platform::ConsoleWriteLine("Bad hand-over connection: /H" + value);
      return nullptr;
    }
    config_.handover = *backend;
  }
  // Option C wins over the INI file.
  if (options.GetOption('C', value) == config::kOptionFound) {
    if (auto charset = ParseCharset(Trim(value))) {
      config_.charset = *charset;
    } else {
      // Unlike a bad option H this does not fail the start: the character set read before stays in
      // force.
      platform::ConsoleWriteLine("Bad character set: /C" + value);
    }
  }
  // The pointer leads into this object, which must therefore outlive every use of the wiring.
  return &config_;
}

}  // namespace polldor::app
