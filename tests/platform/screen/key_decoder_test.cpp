/*
 * Checks how KeyDecoder turns a terminal's bytes into 16-bit key words: a character sits in the
 * low byte, while a function key or Alt word has its scan code in the high byte and zero below.
 * The table tests pass a whole input to DecodeKeys through Check. The later ones drive a decoder
 * by hand, with Feed for each read, Next to take keys and Expire for the silence that settles a
 * pending sequence.
 */
#include "platform/screen/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen/key_words.h"
#include "tests/support/key_words.h"

namespace polldor::platform {
namespace {

using Keys = std::vector<std::uint16_t>;

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(::polldor::test::HexKeys(DecodeKeys(c.bytes)), ::polldor::test::HexKeys(c.keys))
        << c.name;
  }
}

// An LF right behind a CR belongs to the same Enter, but an LF on its own counts. The NUL case
// gives the length 3, because a string built from the bare literal would end at the zero.
TEST(KeyDecoderTest, CharactersAndControlKeys) {
  Check({
      {"printable", "aZ~ ", {0x0061, 0x005A, 0x007E, 0x0020}},
      {"Enter", "\r", {keys::kEnter}},
      {"CR LF is one Enter", "\r\n\r\n", {keys::kEnter, keys::kEnter}},
      {"LF alone is Enter", "a\nb", {0x0061, keys::kEnter, 0x0062}},
      {"LF LF is two", "\n\n", {keys::kEnter, keys::kEnter}},
      {"BS and DEL are Backspace", "\b\x7F", {keys::kBackspace, keys::kBackspace}},
      {"Tab", "\t", {keys::kTab}},
      {"control keys as their characters", "\x01\x03\x19\x1A", {0x0001, 0x0003, 0x0019, 0x001A}},
      {"NUL is dropped", std::string("a\0b", 3), {0x0061, 0x0062}},
  });
}

// Different spellings of a key must give the same word. The numbers in the tilde forms have gaps
// (15 is F5 but 17 is F6), so one subtraction cannot cover them.
TEST(KeyDecoderTest, ExtendedKeysOfCommonTerminals) {
  Check({
      {"xterm F1..F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"vt F1..F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"F5..F10",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
      {"F11 F12", "\x1b[23~\x1b[24~", {keys::kF11, keys::kF12}},
      {"Linux console F1..F5", "\x1b[[A\x1b[[B\x1b[[E", {0x3B00, 0x3C00, 0x3F00}},
      {"arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {keys::kUp, keys::kDown, keys::kLeft, keys::kRight}},
      {"arrows in application mode", "\x1bOA\x1bOD", {keys::kUp, keys::kLeft}},
      {"Home End, three forms",
       "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1bOH\x1bOF",
       {keys::kHome, keys::kEnd, keys::kHome, keys::kEnd, keys::kHome, keys::kEnd, keys::kHome,
        keys::kEnd}},
      {"PgUp PgDn Ins Del",
       "\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
       {keys::kPgUp, keys::kPgDn, keys::kInsert, keys::kDelete}},
      {"keypad Enter", "\x1bOM", {keys::kEnter}},
      {"back-tab", "\x1b[Z", {keys::kShiftTab}},
  });
}

// The modifier parameter is one plus a mask of Shift 1, Alt 2 and Ctrl 4: 3 is Alt, 5 is Ctrl, and
// 7 is 1 + 2 + 4, where Alt wins. CSI u puts the character code first (100 is d), modifyOtherKeys
// puts it last (99 is c).
TEST(KeyDecoderTest, AltForms) {
  Check({
      {"ESC prefix letters",
       "\x1b"
       "c\x1b"
       "d\x1b"
       "j\x1b"
       "a",
       {keys::kAltC, keys::kAltD, keys::kAltJ, 0x1E00}},
      {"ESC prefix capital",
       "\x1b"
       "C",
       {keys::kAltC}},
      {"ESC prefix digits",
       "\x1b"
       "1\x1b"
       "0",
       {0x7800, 0x8100}},
      {"xterm Alt-F2", "\x1b[1;3Q", {keys::kAltF2}},
      {"xterm Alt-F1 and Alt-F10", "\x1b[1;3P\x1b[21;3~", {keys::kAltF1, keys::kAltF10}},
      {"xterm Alt-F5", "\x1b[15;3~", {0x6C00}},
      {"old xterm Alt-F2", "\x1bO3Q", {keys::kAltF2}},
      {"ESC before SS3 F2", "\x1b\x1bOQ", {keys::kAltF2}},
      {"ESC before CSI F7", "\x1b\x1b[18~", {0x6E00}},
      {"modifyOtherKeys Alt-c", "\x1b[27;3;99~", {keys::kAltC}},
      {"CSI u Alt-d", "\x1b[100;3u", {keys::kAltD}},
      {"CSI u Ctrl-a", "\x1b[97;5u", {0x0001}},
      {"Ctrl and Shift with F-keys", "\x1b[1;5P\x1b[1;2P", {keys::kCtrlF1, keys::kShiftF1}},
      {"Alt-Ctrl counts as Alt", "\x1b[1;7Q", {keys::kAltF2}},
  });
}

// In ESC ESC x the first ESC stands alone and the second still pairs with x as Alt-X. A lone ESC
// at the end yields Escape, but a CSI cut short yields nothing, so its parameters do not turn into
// typed characters.
TEST(KeyDecoderTest, LoneEscapeAndBrokenSequences) {
  Check({
      {"ESC alone", "\x1b", {keys::kEscape}},
      {"ESC ESC", "\x1b\x1b", {keys::kEscape, keys::kEscape}},
      {"ESC before a non-letter", "\x1b\r", {keys::kEscape, keys::kEnter}},
      {"ESC ESC before a letter", "\x1b\x1bx", {keys::kEscape, 0x2D00}},
      {"unknown sequences are dropped whole", "\x1b[99~a\x1b[5;3X", {0x0061}},
      {"mouse report dropped", "\x1b[<0;10;5Mz", {0x007A}},
      {"sequence broken by a control byte", "\x1b[1\r", {keys::kEnter}},
      {"unfinished CSI at the end is dropped", "\x1b[1;3", {}},
  });
}

// U+2550 maps to CDh. The face U+263A would map to 01h, which as a key word is Ctrl-A, so it is
// dropped.
TEST(KeyDecoderTest, Utf8BecomesCodePage437) {
  Check({
      {"Latin letters", "\xC3\xBC\xC3\xA9\xC3\x87", {0x0081, 0x0082, 0x0080}},
      {"box drawing", "\xE2\x95\x90", {0x00CD}},
      {"no such character is dropped",
       "\xE2\x82\xAC"
       "a",
       {0x0061}},
      {"glyphs of control codes are not control keys", "\xE2\x98\xBA", {}},
      {"no-break space is code page 437's FFh, a key like any other", "\xC2\xA0", {0x00FF}},
      {"stray bytes pass as code-page-437", "\x81\xFE", {0x0081, 0x00FE}},
      {"broken sequence",
       "\xC3"
       "a",
       {0x00C3, 0x0061}},
  });
}

// Next gives nothing while a sequence is open but must keep its bytes, so the three pieces still
// make one Alt-F2.
TEST(KeyDecoderTest, WaitsForTheRestOfASplitSequence) {
  KeyDecoder d;
  d.Feed("\x1b");
  EXPECT_TRUE(d.HasIncomplete());
  EXPECT_FALSE(d.Next());
  d.Feed("[1;");
  EXPECT_FALSE(d.Next());
  d.Feed("3Q");
  EXPECT_EQ(d.Next(), keys::kAltF2);
  EXPECT_FALSE(d.HasIncomplete());

  d.Feed("\xE2\x95");
  EXPECT_FALSE(d.Next());
  d.Feed("\x90");
  EXPECT_EQ(d.Next(), 0x00CD);
}

// A run of parameter bytes too long for any key decodes the same whether it comes in one
// read or in many (found by fuzzing: the split form dropped the keys that followed).
TEST(KeyDecoderTest, AnOverlongSequenceDoesNotDependOnHowReadsSplitIt) {
  const std::string bytes = "\x1b[" + std::string(40, '1') + ";5Aab\x1b[A";
  for (std::size_t piece : {1u, 2u, 7u}) {
    KeyDecoder d;
    std::vector<std::uint16_t> keys;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      d.Feed(std::string_view(bytes).substr(at, piece));
      // Keys are taken after each piece, so the decoder has to decide with only part of the
      // sequence in hand; feeding it all first would hide a dependence on the split.
      while (auto k = d.Next())
        keys.push_back(*k);
    }
    d.Expire();
    while (auto k = d.Next())
      keys.push_back(*k);
    EXPECT_EQ(keys, DecodeKeys(bytes)) << piece;
    // What the overlong run itself yields is left open, but a, b and the final Up must come
    // through.
    ASSERT_GE(keys.size(), 3u) << piece;
    EXPECT_EQ(keys.back(), DecodeKeys("\x1b[A").front()) << piece;
  }
}

TEST(KeyDecoderTest, SilenceTurnsAPendingEscapeIntoEscape) {
  KeyDecoder d;
  d.Feed("\x1b");
  d.Expire();
  EXPECT_EQ(d.Next(), keys::kEscape);
  // What follows the silence is a key of its own, not an Alt word.
  d.Feed("c");
  EXPECT_EQ(d.Next(), 0x0063);
  // ESC O can begin a function key such as ESC O P, so it stays pending; after the silence the ESC
  // counts as an Alt prefix.
  d.Feed("\x1bO");
  d.Expire();
  EXPECT_EQ(d.Next(), 0x1800);  // Alt-O
}

TEST(KeyDecoderTest, CrLfSplitOverTwoReadsIsStillOneEnter) {
  KeyDecoder d;
  d.Feed("\r");
  d.Feed("\n");
  EXPECT_EQ(d.Next(), keys::kEnter);
  EXPECT_FALSE(d.Next());
}

TEST(KeyDecoderTest, AltWordsFollowTheScanCodeTable) {
  const std::string row = "qwertyuiopasdfghjklzxcvbnm";
  const std::vector<std::uint16_t> scan = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                           0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                           0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
  // The scan code moves to the high byte: q has 10h, so its word is 1000h.
  for (std::size_t i = 0; i < row.size(); ++i) {
    EXPECT_EQ(keys::AltOf(row[i]), scan[i] << 8) << row[i];
  }
  // Zero stands for a character without an Alt word.
  EXPECT_EQ(keys::AltOf('!'), 0);
}

}  // namespace
}  // namespace polldor::platform
