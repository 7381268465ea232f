#include "platform/screen/key_decoder.h"

#include <array>
#include <charconv>

#include "platform/base/cp437.h"
#include "platform/base/hot.h"
#include "platform/screen/key_words.h"

namespace polldor::platform {
namespace {

constexpr char kEsc = 0x1B;
// A control sequence longer than this is noise, not a key.
constexpr std::size_t kMaxSequence = 32;

// The words of one extended key with each modifier, as the BIOS gives them.
struct ExtendedKey {
  std::uint16_t plain, shift, ctrl, alt;
};

enum Ext : std::size_t {
  kExtF1,
  kExtF2,
  kExtF3,
  kExtF4,
  kExtF5,
  kExtF6,
  kExtF7,
  kExtF8,
  kExtF9,
  kExtF10,
  kExtF11,
  kExtF12,
  kExtHome,
  kExtEnd,
  kExtUp,
  kExtDown,
  kExtLeft,
  kExtRight,
  kExtPgUp,
  kExtPgDn,
  kExtInsert,
  kExtDelete,
  kExtCount
};

constexpr std::array<ExtendedKey, kExtCount> kExtended = {{
    //  plain   shift   ctrl    alt
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Insert
    {0x5300, 0x5300, 0x9300, 0xA300},  // Delete
}};

// The numbers of "CSI n ~" (xterm, rxvt, the Linux console).
struct TildeKey {
  int number;
  Ext key;
};
constexpr std::array<TildeKey, 20> kTildeKeys = {{
    {1, kExtHome}, {2, kExtInsert}, {3, kExtDelete}, {4, kExtEnd},  {5, kExtPgUp},
    {6, kExtPgDn}, {7, kExtHome},   {8, kExtEnd},    {11, kExtF1},  {12, kExtF2},
    {13, kExtF3},  {14, kExtF4},    {15, kExtF5},    {17, kExtF6},  {18, kExtF7},
    {19, kExtF8},  {20, kExtF9},    {21, kExtF10},   {23, kExtF11}, {24, kExtF12},
}};

// Final letters of "CSI 1;m X" and "SS3 X".
struct LetterKey {
  char final;
  Ext key;
};
constexpr std::array<LetterKey, 10> kLetterKeys = {{
    {'A', kExtUp},
    {'B', kExtDown},
    {'C', kExtRight},
    {'D', kExtLeft},
    {'H', kExtHome},
    {'F', kExtEnd},
    {'P', kExtF1},
    {'Q', kExtF2},
    {'R', kExtF3},
    {'S', kExtF4},
}};

// xterm's modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl.
enum class Modifier { kNone, kShift, kCtrl, kAlt };
Modifier FromXterm(int m) {
  const int bits = m - 1;
  if (bits <= 0) return Modifier::kNone;
  if (bits & 2) return Modifier::kAlt;
  if (bits & 4) return Modifier::kCtrl;
  if (bits & 1) return Modifier::kShift;
  return Modifier::kNone;
}

std::uint16_t WordOf(Ext key, Modifier mod) {
  const ExtendedKey& k = kExtended[key];
  switch (mod) {
    case Modifier::kShift:
      return k.shift;
    case Modifier::kCtrl:
      return k.ctrl;
    case Modifier::kAlt:
      return k.alt;
    case Modifier::kNone:
      break;
  }
  return k.plain;
}

// The Alt word of an extended key word already decoded (for ESC ESC [ ... forms).
std::uint16_t AltVersion(std::uint16_t word) {
  for (const ExtendedKey& k : kExtended) {
    if (word == k.plain || word == k.shift || word == k.ctrl || word == k.alt) return k.alt;
  }
  return word;
}

struct Match {
  enum Kind { kIncomplete, kKey, kDrop } kind = kIncomplete;
  std::size_t length = 0;
  std::uint16_t key = 0;
};

Match Key(std::size_t length, std::uint16_t key) {
  return {Match::kKey, length, key};
}
Match Drop(std::size_t length) {
  return {Match::kDrop, length, 0};
}
Match Incomplete() {
  return {};
}

std::uint16_t Plain(std::uint8_t c) {
  return c;
}

// One byte below 80h other than ESC; 0 when it is no key.
std::uint16_t SingleByteKey(std::uint8_t b) {
  switch (b) {
    case 0x00:
      return 0;  // NUL carries nothing a door could use
    case 0x0D:
    case 0x0A:
      return keys::kEnter;
    case 0x08:
    case 0x7F:  // terminals send DEL for the Backspace key
      return keys::kBackspace;
    case 0x09:
      return keys::kTab;
    case 0x1B:
      return keys::kEscape;
    default:
      return Plain(b);
  }
}

// A code-page-437 character key; 0 when the code page lacks it or it is no character.
std::uint16_t CharacterKey(char32_t c) {
  if (c < 0x80) return SingleByteKey(static_cast<std::uint8_t>(c));
  const std::optional<std::uint8_t> b = UnicodeToCp437(c);
  // The glyphs that share codes with the control characters are not typed characters.
  if (!b || *b < 0x20) return 0;
  return Plain(*b);
}

// A character typed with xterm's modifier forms ("CSI 27;m;c ~", "CSI c;m u").
std::uint16_t ModifiedCharacter(int code, int m) {
  const Modifier mod = FromXterm(m);
  if (code > 0 && code < 0x80) {
    const char c = static_cast<char>(code);
    if (mod == Modifier::kAlt) {
      if (const std::uint16_t alt = keys::AltOf(c)) return alt;
    }
    if (mod == Modifier::kCtrl && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      return Plain(static_cast<std::uint8_t>(c & 0x1F));
    }
  }
  return code > 0 ? CharacterKey(static_cast<char32_t>(code)) : 0;
}

std::vector<int> Params(std::string_view text) {
  std::vector<int> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(';', start);
    const std::string_view part = text.substr(start, end - start);
    int value = -1;  // missing
    if (!part.empty()) {
      if (std::from_chars(part.data(), part.data() + part.size(), value).ec != std::errc{}) {
        value = -1;
      }
    }
    out.push_back(value);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

int Param(const std::vector<int>& p, std::size_t i, int fallback) {
  return i < p.size() && p[i] >= 0 ? p[i] : fallback;
}

std::uint16_t TildeKeyWord(int number, Modifier mod) {
  for (const TildeKey& t : kTildeKeys) {
    if (t.number == number) return WordOf(t.key, mod);
  }
  return 0;
}

std::uint16_t LetterKeyWord(char final, Modifier mod) {
  for (const LetterKey& l : kLetterKeys) {
    if (l.final == final) return WordOf(l.key, mod);
  }
  return 0;
}

// The key of a complete control sequence: parameter text and final byte.
std::uint16_t CsiKey(std::string_view params, char final) {
  if (!params.empty() && params[0] >= '<' && params[0] <= '?') return 0;  // private replies
  const std::vector<int> p = Params(params);
  switch (final) {
    case '~':  // CSI n ~ / CSI n;m ~ / CSI 27;m;c ~
      if (Param(p, 0, 0) == 27) return ModifiedCharacter(Param(p, 2, 0), Param(p, 1, 1));
      return TildeKeyWord(Param(p, 0, 0), FromXterm(Param(p, 1, 1)));
    case '^':  // rxvt: Ctrl with CSI n ^
      return TildeKeyWord(Param(p, 0, 0), Modifier::kCtrl);
    case '$':  // rxvt: Shift with CSI n $
      return TildeKeyWord(Param(p, 0, 0), Modifier::kShift);
    case 'u':  // CSI c;m u
      return ModifiedCharacter(Param(p, 0, 0), Param(p, 1, 1));
    case 'Z':  // CSI Z: back-tab
      return keys::kShiftTab;
    default:  // CSI 1;m A and friends
      return LetterKeyWord(final, FromXterm(Param(p, 1, 1)));
  }
}

// ESC [ params intermediates final, or the Linux console's ESC [ [ A..E.
Match MatchCsi(std::string_view buf, bool expired) {
  if (buf.size() == 2) return expired ? Key(2, keys::AltOf('[')) : Incomplete();
  if (buf[2] == '[') {
    if (buf.size() == 3) return expired ? Drop(3) : Incomplete();
    const char f = buf[3];
    if (f >= 'A' && f <= 'E') return Key(4, WordOf(static_cast<Ext>(kExtF1 + (f - 'A')), {}));
    return Drop(4);
  }
  std::size_t i = 2;
  while (i < buf.size() && buf[i] >= 0x30 && buf[i] <= 0x3F)
    ++i;
  const std::size_t params_end = i;
  while (i < buf.size() && buf[i] >= 0x20 && buf[i] <= 0x2F)
    ++i;
  // A run too long for any key is dropped by its length alone, so the bytes after it
  // decode the same however the terminal's reads split them.
  if (i > kMaxSequence) return Drop(kMaxSequence + 1);
  if (i >= buf.size()) return expired ? Drop(buf.size()) : Incomplete();
  const char final = buf[i];
  if (final < 0x40 || final > 0x7E) return Drop(i);  // broken off: the byte starts anew
  const std::uint16_t key =
      params_end == i ? CsiKey(buf.substr(2, params_end - 2), final) : std::uint16_t{0};
  return key ? Key(i + 1, key) : Drop(i + 1);
}

// ESC O [modifier] final: xterm's F1..F4 and cursor keys in application mode.
Match MatchSs3(std::string_view buf, bool expired) {
  if (buf.size() == 2) return expired ? Key(2, keys::AltOf('O')) : Incomplete();
  std::size_t i = 2;
  while (i < buf.size() && buf[i] >= '0' && buf[i] <= '9' && i < 6)
    ++i;
  if (i >= buf.size()) return expired ? Drop(buf.size()) : Incomplete();
  int m = 1;
  if (i > 2) std::from_chars(buf.data() + 2, buf.data() + i, m);
  const char final = buf[i];
  std::uint16_t key = 0;
  switch (final) {
    case 'M':  // keypad Enter
      key = keys::kEnter;
      break;
    case 'a':  // rxvt: Ctrl with the cursor keys
    case 'b':
    case 'c':
    case 'd':
      key = LetterKeyWord(static_cast<char>(final - 'a' + 'A'), Modifier::kCtrl);
      break;
    default:
      key = LetterKeyWord(final, FromXterm(m));
      break;
  }
  return key ? Key(i + 1, key) : Drop(i + 1);
}

Match MatchAt(std::string_view buf, bool expired);

Match MatchEscape(std::string_view buf, bool expired) {
  if (buf.size() == 1) return expired ? Key(1, keys::kEscape) : Incomplete();
  const char next = buf[1];
  if (next == '[') return MatchCsi(buf, expired);
  if (next == 'O') return MatchSs3(buf, expired);
  if (next == kEsc) {
    // ESC ESC [ ... and ESC ESC O ...: Alt with an extended key (xterm's metaSendsEscape).
    if (buf.size() == 2) return expired ? Key(1, keys::kEscape) : Incomplete();
    if (buf[2] == '[' || buf[2] == 'O') {
      const Match inner = MatchAt(buf.substr(1), expired);
      if (inner.kind == Match::kIncomplete) return inner;
      if (inner.kind == Match::kKey && inner.length > 2) {
        return Key(inner.length + 1, AltVersion(inner.key));
      }
    }
    return Key(1, keys::kEscape);
  }
  if (const std::uint16_t alt = keys::AltOf(next)) return Key(2, alt);
  return Key(1, keys::kEscape);  // Escape, then the byte as a key of its own
}

bool IsContinuation(char c) {
  return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

// A byte of 80h and above: UTF-8, or a code-page-437 byte when it is not valid UTF-8.
Match MatchHighByte(std::string_view buf, bool expired) {
  const auto lead = static_cast<std::uint8_t>(buf[0]);
  std::size_t len = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    c = lead & 0x07;
  }
  const Match raw = Key(1, Plain(lead));
  if (len == 0) return raw;
  for (std::size_t k = 1; k < len; ++k) {
    if (k >= buf.size()) return expired ? raw : Incomplete();
    if (!IsContinuation(buf[k])) return raw;
    c = (c << 6) | (static_cast<std::uint8_t>(buf[k]) & 0x3F);
  }
  const std::uint16_t key = CharacterKey(c);
  return key ? Key(len, key) : Drop(len);
}

Match MatchAt(std::string_view buf, bool expired) {
  const auto b = static_cast<std::uint8_t>(buf[0]);
  if (b == 0x1B) return MatchEscape(buf, expired);
  if (b >= 0x80) return MatchHighByte(buf, expired);
  const std::uint16_t key = SingleByteKey(b);
  return key ? Key(1, key) : Drop(1);
}

}  // namespace

namespace keys {

std::uint16_t AltOf(char c) {
  // Scan codes of the letter keys in keyboard order, then the digit row.
  static constexpr std::array<std::uint8_t, 26> kLetterScan = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
  };
  if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(kLetterScan[c - 'a'] << 8);
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint16_t>(kLetterScan[c - 'A'] << 8);
  if (c >= '1' && c <= '9') return static_cast<std::uint16_t>((0x78 + c - '1') << 8);
  if (c == '0') return 0x8100;
  if (c == '-') return 0x8200;
  if (c == '=') return 0x8300;
  if (c == '[') return 0x1A00;
  if (c == ']') return 0x1B00;
  return 0;
}

}  // namespace keys

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  Scan(false);
}

void KeyDecoder::Expire() {
  Scan(true);
}

POLLDOR_HOT std::optional<std::uint16_t> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  const std::uint16_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Reset() {
  pending_.clear();
  keys_.clear();
  after_cr_ = false;
}

void KeyDecoder::Scan(bool expired) {
  while (!pending_.empty()) {
    const Match m = MatchAt(pending_, expired);
    if (m.kind == Match::kIncomplete) break;
    const bool cr = m.length == 1 && pending_[0] == '\r';
    const bool lf = m.length == 1 && pending_[0] == '\n';
    // CR LF from a file or a terminal without raw output is one Enter, not two.
    if (m.kind == Match::kKey && !(lf && after_cr_)) Emit(m.key);
    after_cr_ = cr;
    pending_.erase(0, m.length);
  }
}

void KeyDecoder::Emit(std::uint16_t key) {
  keys_.push_back(key);
}

std::vector<std::uint16_t> DecodeKeys(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes);
  d.Expire();
  std::vector<std::uint16_t> out;
  while (auto k = d.Next())
    out.push_back(*k);
  return out;
}

}  // namespace polldor::platform
