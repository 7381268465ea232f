#pragma once
// Carries out the common CSI sequences of ANSI X3.64 on the local console window, so the
// sysop's screen shows what an ANSI caller sees. Everything else is written as it comes;
// a sequence it does not take is written out as text.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/screen/screen.h"

namespace polldor::terminal {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(platform::Screen& screen);

  void WriteChar(std::uint8_t c);
  void WriteText(std::string_view text);
  // Forgets a sequence being read (colours and the saved position stay).
  void Reset();

  // Form feed and ESC[2J; defaults to clearing the console window.
  void SetClearHook(std::function<void()> hook) { clear_ = std::move(hook); }
  // BEL; defaults to a 220 Hz tone of 200 ms.
  void SetBellHook(std::function<void()> hook) { bell_ = std::move(hook); }

 private:
  // A colour change's bytes (zeros after its end) and their hash.
  struct SequenceKey {
    std::uint64_t lo = 0, hi = 0;
    std::size_t size = 0;
    std::size_t hash = 0;
  };
  enum class State : std::uint8_t {
    kText,       // normal text
    kEscape,     // after ESC
    kBracket,    // after ESC [
    kSemicolon,  // after a ';'
    kNumber,     // inside a number
  };

  static constexpr std::size_t kRawMax = 10;
  static constexpr std::size_t kParamCount = 5;
  static constexpr std::size_t kParamDigits = 5;

  // A whole sequence at the start of `text` carried out at once: its length, or 0.
  std::size_t TakeWholeSequence(std::string_view text, const SequenceKey* key = nullptr);
  // What SGR with `count` numbers in values_ makes of a rendition.
  struct Rendition {
    std::uint8_t attr = 0;
    bool bold = false;
    bool reverse = false;
  };
  Rendition Rendered(Rendition r, std::size_t count) const;
  // A colour change at the start of `text` that was carried out before, from the same
  // rendition or from any (one that begins with a reset): its length, or 0. `key` is left
  // for Remember when the change was not found.
  std::size_t TakeRememberedRendition(std::string_view text, SequenceKey& key, bool& keyed);
  void Flush();
  void WriteRawAsText();
  // Carries out a sequence with `count` parameters, their numbers in values_.
  void Execute(std::uint8_t final_char, std::size_t count);
  void MoveCursor(int col, int row);
  void SelectGraphicRendition(std::size_t count);
  void EraseColumns(int from, int to);
  void EraseRegion(int x1, int y1, int x2, int y2);

  // Parameter i (0-based) as a number; `dflt` when it was empty or not a number.
  int Param(std::size_t i, int dflt) const;
  static constexpr int kNoParam = -1;
  static int DigitsValue(std::string_view digits);

  platform::Screen& screen_;
  std::function<void()> clear_;
  std::function<void()> bell_;

  State state_ = State::kText;
  // A few characters kept in place: reading a sequence costs no heap work. Characters
  // beyond the capacity are not stored.
  template <std::size_t N>
  struct Held {
    std::array<char, N> bytes{};
    std::size_t size = 0;
    void Add(char c) {
      if (size < N) bytes[size++] = c;
    }
    std::string_view view() const { return {bytes.data(), size}; }
  };

  Held<kRawMax> raw_;
  std::array<Held<kParamDigits>, kParamCount> params_{};
  std::size_t index_ = 1;  // parameter being read, 1-based
  // The numbers of the sequence being carried out; kNoParam where one was empty.
  std::array<int, kParamCount> values_{};
  bool bold_ = false;
  bool reverse_ = false;
  // ANSI art repeats its colour changes. Without reverse video each change maps the
  // attribute as (attribute AND a mask) OR some bits, with brightness known from what it met:
  // that map is remembered for the change's bytes, so a repeat costs a look-up from any
  // colour. Art with hundreds of colour pairs still hits: the table is indexed by a hash.
  struct RememberedRendition {
    std::uint64_t lo = 0, hi = 0;  // the sequence's bytes, zeros after its end
    std::uint8_t size = 0;         // 0: none
    bool bold_before = false;
    std::uint8_t and_mask = 0;
    std::uint8_t or_bits = 0;
    bool bold_after = false;
  };
  // A colour change's bytes at the start of `text`, for the look-up; false when there is
  // none whole within its first 16 bytes.
  static bool KeyOf(std::string_view text, SequenceKey& key);
  std::size_t SlotFor(const SequenceKey& key, bool bold) const;
  // Remembers the change just parsed (its numbers in values_), met with brightness `bold`.
  void Remember(const SequenceKey& key, std::size_t count, bool bold);
  static constexpr std::size_t kRememberedSlots = 4096;
  std::array<RememberedRendition, kRememberedSlots> renditions_{};
  int saved_col_ = 1, saved_row_ = 1;
};

}  // namespace polldor::terminal
