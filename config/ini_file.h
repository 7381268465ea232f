#pragma once
// An INI-format text file held in memory as ordered sections of stored lines, with lookups
// of a key as a string, a boolean or a number, and an optional write-back at release.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace polldor::config {

// IniFlags: the bits of the flags byte, fixed at load.
inline constexpr std::uint8_t kIniCutComments = 0x01;   // cut each line at its first ';'
inline constexpr std::uint8_t kIniKeepEmpty = 0x02;     // store empty lines too
inline constexpr std::uint8_t kIniWriteBack = 0x04;     // write the file back at release
inline constexpr std::uint8_t kIniMessages = 0x08;      // "Loading ", "Saving ", "does not exist!"
inline constexpr std::uint8_t kIniCaretM = 0x10;        // ^M in string values: CR LF
inline constexpr std::uint8_t kIniKeepLeading = 0x20;   // keep leading blanks and controls
inline constexpr std::uint8_t kIniKeepTrailing = 0x40;  // keep trailing blanks

struct IniSection {
  std::optional<std::string> name;  // none for a leading section before any header
  std::vector<std::string> lines;
};

enum class IniKind { kBoolean = 0, kNumber = 1, kString = 2 };

struct IniValue {
  bool boolean = false;
  std::int32_t number = 0;
  std::string text;
};

class IniFile {
 public:
  // nullptr when the file cannot be opened for reading. A read error while loading throws
  // platform::FatalIoError.
  static std::unique_ptr<IniFile> Load(std::string_view name, std::uint8_t flags);
  ~IniFile();  // releases
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Empty when not found.
  std::string GetString(std::string_view section, std::string_view key);
  // The default when not found or not a valid boolean.
  bool GetBoolean(std::string_view section, std::string_view key, bool fallback);
  // The default when not found or not a valid number.
  std::int32_t GetNumber(std::string_view section, std::string_view key, std::int32_t fallback);
  // The common lookup: true when found and valid; bad values are reported on the console.
  [[nodiscard]] bool GetValue(std::string_view section, std::string_view key, IniKind kind,
                              IniValue& out);

  // Writes the file back when kIniWriteBack is set (a failure throws FatalIoError), then
  // frees the contents. Runs once; the destructor calls it.
  void Release();

  std::uint8_t flags() const { return flags_; }
  const std::string& name() const { return name_; }
  const std::vector<IniSection>& sections() const { return sections_; }

 private:
  IniFile(std::string_view name, std::uint8_t flags) : flags_(flags), name_(name) {}
  void AddLine(std::string line);
  // The first section of that name; sets the key cursor to its first line.
  bool FindSection(std::string_view section);

  std::uint8_t flags_;
  std::string name_;
  std::vector<IniSection> sections_;
  std::size_t current_ = 0;     // the section of the last search
  std::size_t key_cursor_ = 0;  // a line of that section
  bool released_ = false;
};

// A yes/no value: the first character after blanks decides (0 F N off, 1 T Y on, either
// case), and a key with nothing after it is on. nullopt for anything else.
std::optional<bool> ParseIniBoolean(std::string_view value);

// Whether a key and a stored line match: equal without regard to case of the letters over
// the length of the shorter one, which is at least 1.
bool IniKeyMatches(std::string_view line, std::string_view key);

}  // namespace polldor::config
