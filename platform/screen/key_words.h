#pragma once
// PC key words as the BIOS keyboard service gives them: scan code in the high byte,
// character in the low byte. Extended keys have the character 0.

#include <cstdint>

namespace polldor::platform::keys {

constexpr std::uint16_t kNoKey = 0xFFFF;  // the door's word for "no key"; 00FFh is a key

constexpr std::uint16_t kEnter = 0x1C0D;
constexpr std::uint16_t kBackspace = 0x0E08;
constexpr std::uint16_t kTab = 0x0F09;
constexpr std::uint16_t kShiftTab = 0x0F00;
constexpr std::uint16_t kEscape = 0x011B;

constexpr std::uint16_t kF1 = 0x3B00;  // F1..F10 follow one scan code apart
constexpr std::uint16_t kF2 = 0x3C00;
constexpr std::uint16_t kF5 = 0x3F00;
constexpr std::uint16_t kF6 = 0x4000;
constexpr std::uint16_t kF7 = 0x4100;
constexpr std::uint16_t kF10 = 0x4400;
constexpr std::uint16_t kF11 = 0x8500;
constexpr std::uint16_t kF12 = 0x8600;
constexpr std::uint16_t kShiftF1 = 0x5400;
constexpr std::uint16_t kCtrlF1 = 0x5E00;
constexpr std::uint16_t kAltF1 = 0x6800;
constexpr std::uint16_t kAltF2 = 0x6900;
constexpr std::uint16_t kAltF10 = 0x7100;

constexpr std::uint16_t kHome = 0x4700;
constexpr std::uint16_t kUp = 0x4800;
constexpr std::uint16_t kPgUp = 0x4900;
constexpr std::uint16_t kLeft = 0x4B00;
constexpr std::uint16_t kRight = 0x4D00;
constexpr std::uint16_t kEnd = 0x4F00;
constexpr std::uint16_t kDown = 0x5000;
constexpr std::uint16_t kPgDn = 0x5100;
constexpr std::uint16_t kInsert = 0x5200;
constexpr std::uint16_t kDelete = 0x5300;

constexpr std::uint16_t kAltC = 0x2E00;
constexpr std::uint16_t kAltD = 0x2000;
constexpr std::uint16_t kAltJ = 0x2400;

// The Alt word of a letter (either case) or digit; 0 for other characters.
std::uint16_t AltOf(char c);

}  // namespace polldor::platform::keys
