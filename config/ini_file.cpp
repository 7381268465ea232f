/*
 * Reads a DOS text file whole into sections of lines and answers key lookups from memory. Load
 * cuts the text into lines and hands them to AddLine, which applies the flags and files them under
 * the latest section. The typed getters go through GetValue, which has FindSection pick the
 * section, scans its lines for the key and converts the value. The file is closed after loading,
 * and only Release touches it again, rewriting it whole if the flags ask for that.
 */
#include "config/ini_file.h"

#include "platform/base/ascii.h"
#include "platform/base/console_output.h"
#include "platform/base/short_string.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_file.h"

namespace polldor::config {
namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxSectionName = 253;

// Blanks are trimmed outside the sign only, so "- 5" fails, as do an empty text and a lone sign.
// On failure `out` is unchanged.
bool ParseNumber(std::string_view text, std::int32_t& out) {
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::int64_t magnitude = 0;
  for (char d : text) {
    if (d < '0' || d > '9') return false;
    magnitude = magnitude * 10 + (d - '0');
    // Tested at each digit, so a long run of digits cannot overflow the 64-bit sum. The bound is
    // one past the largest int32 so that -2147483648 passes; the same digits without the minus
    // fail below.
    if (magnitude > 2147483648LL) return false;
  }
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v > 2147483647LL) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

// Only a truly empty value counts as on: blanks alone reach the switch as '\0' and give nullopt,
// as do ON and OFF, whose O decides nothing.
std::optional<bool> ParseIniBoolean(std::string_view value) {
  if (value.empty()) return true;
  std::size_t first = 0;
  while (first < value.size() && static_cast<unsigned char>(value[first]) <= 32)
    ++first;
  switch (first < value.size() ? platform::UpperAscii(value[first]) : '\0') {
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

// Either side may be the shorter: key PORT matches PORT=5, but also PORTAL=1 and a line holding
// just PO.
bool IniKeyMatches(std::string_view line, std::string_view key) {
  const std::size_t n = std::min(line.size(), key.size());
  return n >= 1 && platform::EqualsIgnoringAsciiCase(line.substr(0, n), key.substr(0, n));
}

std::unique_ptr<IniFile> IniFile::Load(std::string_view name, std::uint8_t flags) {
  platform::DosFile file;
  if (file.Open(name, platform::DosFile::Access::kRead) != 0) {
    if (flags & kIniMessages) {
      platform::ConsoleWriteLine("File " + std::string(name) + " does not exist!");
    }
    return nullptr;
  }
  if (flags & kIniMessages) platform::ConsoleWriteLine("Loading " + std::string(name));
  std::string text;
  char buf[4096];
  while (const std::size_t n = file.Read(buf, sizeof buf))
    text.append(buf, n);
  file.Close();

  std::unique_ptr<IniFile> ini(new IniFile(platform::Cut(name, kMaxLine), flags));
  // AddLine works on the last section, so one must exist before the first line.
  ini->sections_.emplace_back();
  // A DOS text: lines end in CR LF (a lone LF too), a Ctrl-Z ends the text.
  std::string_view rest(text);
  rest = rest.substr(0, rest.find('\x1A'));
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ini->AddLine(platform::Cut(line, kMaxLine));
  }
  return ini;
}

void IniFile::AddLine(std::string line) {
  if (flags_ & kIniCutComments) {
    const std::size_t semi = line.find(';');
    if (semi != std::string::npos) line.resize(semi);
  }
  // Tested after the comment cut but before trimming: a line that was only a comment can be
  // dropped here, while one of blanks passes and may be stored empty.
  if (line.empty() && !(flags_ & kIniKeepEmpty)) return;
  IniSection* section = &sections_.back();
  // Tested before leading blanks go, so an indented bracket makes an ordinary line. The first
  // header names the section Load began with; later ones open their own.
  if (!line.empty() && line[0] == '[') {
    if (section->name) section = &sections_.emplace_back();
    // The last character goes whatever it is; the header is not trimmed first.
    section->name = line.size() >= 2
                        ? platform::Cut(line.substr(1, line.size() - 2), kMaxSectionName)
                        : std::string();
    return;
  }
  if (!(flags_ & kIniKeepLeading)) {
    std::size_t first = 0;
    while (first < line.size() && static_cast<unsigned char>(line[first]) <= 32)
      ++first;
    line.erase(0, first);
  }
  if (!(flags_ & kIniKeepTrailing)) {
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
  }
  section->lines.push_back(std::move(line));
}

// On failure the previous section and cursor stay. Of several sections with one name, only the
// first is reached.
bool IniFile::FindSection(std::string_view section) {
  if (section.empty()) return false;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (sections_[i].name && platform::EqualsIgnoringAsciiCase(*sections_[i].name, section)) {
      current_ = i;
      key_cursor_ = 0;
      return true;
    }
  }
  return false;
}

bool IniFile::GetValue(std::string_view section, std::string_view key, IniKind kind,
                       IniValue& out) {
  if (!FindSection(section) || key.empty()) return false;
  const auto& lines = sections_[current_].lines;
  std::size_t i = key_cursor_;
  while (i < lines.size() && !IniKeyMatches(lines[i], key))
    ++i;
  if (i == lines.size()) return false;
  key_cursor_ = i;
  const std::string& line = lines[i];
  if (line[0] == ';') return false;
  // The first equals sign splits the line; without one the whole line is the value. Blanks after
  // the sign stay in a string value.
  const std::size_t eq = line.find('=');
  std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
  // PORT= counts as found: a number lookup gives 0, not the caller's fallback.
  if (value.empty()) {
    out.boolean = true;
    out.number = 0;
    out.text.clear();
    return true;
  }
  switch (kind) {
    case IniKind::kNumber:
      if (!ParseNumber(value, out.number)) {
        platform::ConsoleWriteLine("Bad number format: " + line);
        return false;
      }
      return true;
    case IniKind::kString:
      if (flags_ & kIniCaretM) {
        for (std::size_t p = value.find("^M"); p != std::string::npos;
             p = value.find("^M", p + 2)) {
          value.replace(p, 2, "\r\n");
        }
      }
      out.text = platform::Cut(value, kMaxLine);
      return true;
    case IniKind::kBoolean:
      if (const std::optional<bool> yes = ParseIniBoolean(value)) {
        out.boolean = *yes;
        return true;
      }
      platform::ConsoleWriteLine("Bad boolean value: " + line);
      return false;
  }
  return false;
}

std::string IniFile::GetString(std::string_view section, std::string_view key) {
  IniValue v;
  return GetValue(section, key, IniKind::kString, v) ? v.text : std::string();
}

bool IniFile::GetBoolean(std::string_view section, std::string_view key, bool fallback) {
  IniValue v;
  return GetValue(section, key, IniKind::kBoolean, v) ? v.boolean : fallback;
}

std::int32_t IniFile::GetNumber(std::string_view section, std::string_view key,
                                std::int32_t fallback) {
  IniValue v;
  return GetValue(section, key, IniKind::kNumber, v) ? v.number : fallback;
}

void IniFile::Release() {
  if (released_) return;
  // Set before writing, so the destructor does not retry a failed save, by which time the sections
  // are gone.
  released_ = true;
  if ((flags_ & kIniWriteBack) && !name_.empty()) {
    // Built from the stored lines, so anything the flags dropped at load is absent from the
    // rewritten file.
    std::string text;
    for (const auto& section : sections_) {
      if (section.name) text += "[" + *section.name + "]\r\n";
      for (const auto& line : section.lines)
        text += line + "\r\n";
    }
    sections_.clear();
    platform::DosFile file;
    if (const int rc = file.Create(name_); rc != 0) {
      throw platform::FatalIoError(rc, "cannot create " + name_);
    }
    if (flags_ & kIniMessages) platform::ConsoleWriteLine("Saving " + name_);
    file.Write(text);
    file.Close();
  }
  sections_.clear();
}

IniFile::~IniFile() {
  try {
    Release();
  } catch (const platform::FatalIoError&) {
    // A destructor cannot end the program; callers that write back call Release.
  }
}

}  // namespace polldor::config
