#pragma once
// Code page 437: the character set of the PC screen and of every text inside the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace polldor::platform {

// The Unicode character shown for a code-page-437 byte (control codes as their PC glyphs).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The code-page-437 byte for a Unicode character, when the code page has it.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);

// Code-page-437 text as UTF-8. Control codes below 32 other than CR, LF, BS, BEL, TAB and
// ESC are shown as their glyphs when `glyphs` is set; otherwise they pass unchanged.
std::string Cp437ToUtf8(std::string_view text, bool glyphs = false);

// Code-page-437 text as UTF-8 with every control code (ESC, CR and LF too) shown as its
// glyph: for text from files shown in a terminal or a log, which must not steer it.
std::string Cp437ToUtf8Printable(std::string_view text);

// UTF-8 text as code page 437; characters the code page lacks become '?'.
std::string Utf8ToCp437(std::string_view text);

}  // namespace polldor::platform
