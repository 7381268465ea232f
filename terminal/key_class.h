#pragma once
// How a key word is classified: by its character first, then, for the extended keys whose
// character is 0, by the whole word against the sysop's hot keys.

#include <cstdint>

namespace polldor::terminal {

// Sysop key classes.
inline constexpr std::uint16_t kClassChat = 101;         // Alt-C
inline constexpr std::uint16_t kClassShell = 102;        // Alt-D, Alt-J
inline constexpr std::uint16_t kClassHangUp = 103;       // Alt-F2
inline constexpr std::uint16_t kClassGiveTime = 104;     // F7
inline constexpr std::uint16_t kClassTakeTime = 105;     // F6
inline constexpr std::uint16_t kClassSecurity = 106;     // F2
inline constexpr std::uint16_t kClassToggleFrame = 107;  // F5

// Key words of the local keyboard (scan code high, character low).
inline constexpr std::uint16_t kKeyAltC = 0x2E00;
inline constexpr std::uint16_t kKeyAltD = 0x2000;
inline constexpr std::uint16_t kKeyAltJ = 0x2400;
inline constexpr std::uint16_t kKeyAltF2 = 0x6900;
inline constexpr std::uint16_t kKeyF1 = 0x3B00;
inline constexpr std::uint16_t kKeyF2 = 0x3C00;
inline constexpr std::uint16_t kKeyF5 = 0x3F00;
inline constexpr std::uint16_t kKeyF6 = 0x4000;
inline constexpr std::uint16_t kKeyF7 = 0x4100;
inline constexpr std::uint16_t kKeyHome = 0x4700;

inline bool IsSysopClass(std::uint16_t key_class) {
  return key_class >= kClassChat && key_class <= kClassToggleFrame;
}

// The class of a character, or 0 when the character alone does not decide it.
std::uint16_t CharacterClass(std::uint8_t c);

// The class of a whole key word whose character did not decide it: a sysop class, or 0
// for F1 and Home (the help keys), or 13 for every other word.
std::uint16_t WordClass(std::uint16_t word);

inline bool IsHelpKey(std::uint16_t word) {
  return word == kKeyF1 || word == kKeyHome;
}

}  // namespace polldor::terminal
