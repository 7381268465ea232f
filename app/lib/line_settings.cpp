/*
 * Builds the communication line settings of a run from three sources, each able to override the
 * one before: the INI file's line section, the connection named by the drop file, and option H.
 * Configure applies them in that order to config_, with ReadLineSettings handling the section and
 * HandoverBackend turning the option's value into a back-end text. CallerOnStdio looks at option H
 * alone and leaves config_ untouched. A bad INI entry is reported and skipped, while a bad option
 * H makes Configure return null.
 */
#include "app/lib/line_settings.h"

#include <cctype>

#include "platform/base/console_output.h"

namespace polldor::app {

namespace {

using platform::pc::UartModel;

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Control characters go along with spaces, so a trailing carriage return or tab is dropped.
// Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and would
// be cut as well.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  return s;
}

std::optional<UartModel> ParseUart(std::string_view v) {
  struct Name {
    const char* text;
    UartModel model;
  };
  // Several spellings share a model: 8250A is treated as a 16450. Names must match whole, apart
  // from case.
  static constexpr Name kNames[] = {
      {"8250", UartModel::k8250B},  {"8250B", UartModel::k8250B}, {"8250A", UartModel::k16450},
      {"16450", UartModel::k16450}, {"16550", UartModel::k16550}, {"16550A", UartModel::k16550A},
      {"NONE", UartModel::kNone},
  };
  for (const Name& n : kNames) {
    if (EqualsNoCase(v, n.text)) return n.model;
  }
  return std::nullopt;
}

// The first character decides, and a key with nothing after it is on, as for the INI
// file's other yes/no values.
std::optional<bool> ParseYesNo(std::string_view v) {
  if (v.empty()) return true;
  switch (Upper(v.front())) {
    case '0':
    case 'F':
    case 'N':
      return false;
    case '1':
    case 'T':
    case 'Y':
      return true;
    default:
      return std::nullopt;
  }
}

void Bad(std::string_view what, const std::string& line) {
  platform::ConsoleWriteLine(std::string(what) + line);
}

// The first section of that name, as every lookup of the INI file finds it.
const config::IniSection* FindSection(config::IniFile& ini, std::string_view name) {
  for (const config::IniSection& s : ini.sections()) {
    if (s.name && EqualsNoCase(*s.name, name)) return &s;
  }
  return nullptr;
}

}  // namespace

// Digits alone become a descriptor, so "5" gives "fd:5", while "5x" gives nullopt. "FD:5" loses
// its prefix and goes through the same digit check by recursion. A listen text needs something
// after the colon, but what stands there isn't examined here.
std::optional<std::string> HandoverBackend(std::string_view value) {
  value = Trim(value);
  if (value.empty()) return std::nullopt;
  if (std::isdigit(static_cast<unsigned char>(value.front()))) {
    for (char c : value) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return "fd:" + std::string(value);
  }
  std::string lower;
  for (char c : value)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "stdio" || lower == "pty") return lower;
  if (lower.rfind("fd:", 0) == 0 && lower.size() > 3) return HandoverBackend(value.substr(3));
  if (lower.rfind("listen:", 0) == 0 && lower.size() > 7) return lower;
  return std::nullopt;
}

void ReadLineSettings(config::IniFile& ini, comm::LineConfig& config) {
  const config::IniSection* section = FindSection(ini, kLinesSection);
  if (section == nullptr) return;
  // Keys are matched whole here: COM1 must not also find COM1UART.
  for (const std::string& line : section->lines) {
    // A semicolon marks a comment only in the first column. Lines without an equals sign are
    // passed over silently.
    if (line.empty() || line.front() == ';') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view key = Trim(std::string_view(line).substr(0, eq));
    const std::string_view value = Trim(std::string_view(line).substr(eq + 1));
    // The length test comes first because key[3] is read next. COM3UART gives port index 2 and
    // leaves "UART" as the rest.
    if (key.size() >= 4 && EqualsNoCase(key.substr(0, 3), "COM") && key[3] >= '1' &&
        key[3] <= '8') {
      auto& port = config.ports[static_cast<std::size_t>(key[3] - '1')];
      const std::string_view rest = key.substr(4);
      if (rest.empty()) {
        // "COM1=" with no value keeps the back end the port already has.
        if (!value.empty()) port.backend = std::string(value);
        continue;
      }
      if (EqualsNoCase(rest, "UART")) {
        if (auto model = ParseUart(value)) {
          port.uart = *model;
        } else {
          Bad("Bad UART type: ", line);
        }
        continue;
      }
    } else if (EqualsNoCase(key, "FOSSILRESIDENT")) {
      if (auto yes = ParseYesNo(value)) {
        config.fossilResident = *yes;
      } else {
        Bad("Bad boolean value: ", line);
      }
      continue;
    } else if (EqualsNoCase(key, "TELNET")) {
      // The empty value has to be caught before ParseYesNo, which would read it as on; here it
      // means automatic, stored as no value.
      if (EqualsNoCase(value, "AUTO") || value.empty()) {
        config.telnet.reset();
      } else if (auto yes = ParseYesNo(value)) {
        config.telnet = *yes;
      } else {
        Bad("Bad boolean value: ", line);
      }
      continue;
    }
    // Reached by COM9, which fails the digit test, and by COM1SPEED, which passes it but has no
    // known suffix.
    Bad("Unknown line setting: ", line);
  }
}

bool LineSettings::CallerOnStdio(config::CommandLine& options) {
  std::string value;
  if (options.GetOption('H', value) != config::kOptionFound) return false;
  // A malformed value gives nullopt, which compares unequal, so it counts as no here; Configure is
  // where it gets reported.
  return HandoverBackend(value) == std::optional<std::string>("stdio");
}

// The result points at config_, so it is valid only as long as this object lives.
const terminal::LineConfig* LineSettings::Configure(config::IniFile& ini,
                                                    config::CommandLine& options,
                                                    std::string_view drop_file_line) {
  ReadLineSettings(ini, config_);
  config_.handover = std::string(drop_file_line);
  std::string value;
  // Option H beats the drop file: "fd:3" from there and /H5 leave "fd:5" in handover.
  if (options.GetOption('H', value) == config::kOptionFound) {
    auto backend = HandoverBackend(value);
    if (!backend) {
      // Falling back to the INI's line would open some port's device instead of the caller.
      platform::ConsoleWriteLine("Bad hand-over connection: /H" + value);
      return nullptr;
    }
    config_.handover = *backend;
  }
  return &config_;
}

}  // namespace polldor::app
