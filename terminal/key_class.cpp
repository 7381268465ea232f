/*
 * Sorts key words in two stages: CharacterClass judges the low byte alone, and when it answers 0,
 * WordClass looks the whole word up in a fixed table.
 */
#include "terminal/key_class.h"

#include <array>

#include "terminal/door_terminal.h"

namespace polldor::terminal {
namespace {

struct WordRow {
  std::uint16_t word;
  std::uint16_t key_class;
};

// The sysop's hot keys.
constexpr std::array<WordRow, 10> kWordTable{{
    {kKeyAltC, kClassChat},
    {kKeyAltD, kClassShell},
    {kKeyAltJ, kClassShell},
    {kKeyAltF2, kClassHangUp},
    {kKeyF7, kClassGiveTime},
    {kKeyF6, kClassTakeTime},
    {kKeyF2, kClassSecurity},
    {kKeyF5, kClassToggleFrame},
    {kKeyF1, kClassNone},    // help lines
    {kKeyHome, kClassNone},  // help lines
}};

}  // namespace

std::uint16_t CharacterClass(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return kClassLetter;
  if (c >= 'A' && c <= 'Z') return kClassLetter;
  if (c == 127 || c == 8) return kClassBackspace;
  if (c >= '0' && c <= '9') return kClassDigit;
  switch (c) {
    case 13:
      return kClassEnter;
    case 27:
      return kClassEscape;
    case 9:
      return kClassTab;
    case 24:
      return kClassCtrlX;
    case 26:
      return kClassCtrlZ;
    case 7:
      return kClassCtrlG;
    case 3:
      return kClassCtrlC;
    default:
      // Space and punctuation land here as well as the 0 of extended keys. '!' gets 0 and, since
      // each table word has a low byte of 0, then ends as kClassOther.
      return 0;
  }
}

std::uint16_t WordClass(std::uint16_t word) {
  // The help keys need their rows: without them F1 and Home would fall through to kClassOther
  // instead of kClassNone.
  for (const WordRow& row : kWordTable) {
    if (row.word == word) return row.key_class;
  }
  return kClassOther;
}

}  // namespace polldor::terminal
