/*
 * Runs NumberEditor on scripted keys, an in-memory Screen and a fake clock. Edit draws the prompt
 * and the field, then takes keys until Enter gives a number in range; Escape, an idle routine that
 * returns false or a keyboard at its end give nullopt. The idle routine is called while Edit
 * waits, so tests use it to look at the screen and to push the next keys.
 */
#include "platform/screen/number_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/screen/key_words.h"
#include "tests/support/recording_console.h"

namespace polldor::platform {
namespace {

// The prompt has 20 characters, so the field itself covers columns 45 to 55.
NumberField Field() {
  NumberField f;
  f.col = 25;
  f.row = 12;
  f.prompt = "New Security Level: ";
  f.width = 11;
  return f;
}

struct Case {
  const char* name;
  std::string keys;  // as a terminal sends them
  std::int32_t start;
  std::optional<std::int32_t> result;
};

TEST(NumberEditorTest, Editing) {
  // The range is symmetric: -2147483647 is accepted and -2147483648 refused, although it fits the
  // type. A refused Enter leaves the text for editing, so a backspace turns 2147483648 into
  // 214748364, which is then taken. A first digit replaces the old number, while a first backspace
  // shortens it: 50 becomes 5, then 51.
  const std::vector<Case> cases = {
      {"Enter keeps the number shown", "\r", 50, 50},
      {"first digit replaces the number", "7\r", 50, 7},
      {"backspace edits the number shown",
       "\x7F"
       "1\r",
       50, 51},
      {"negative", "-12\r", 5, -12},
      {"minus only in front", "1-2\r", 5, 12},
      {"Escape leaves the value", "99\x1b", 5, std::nullopt},
      {"largest", "2147483647\r", 0, 2147483647},
      {"out of range beeps and waits", "2147483648\r\b\r", 0, 214748364},
      {"lowest of the range", "-2147483647\r", 0, -2147483647},
      {"below the range", "-2147483648\r\x1b", 0, std::nullopt},
      {"empty field beeps", "\b\b\r5\r", 10, 5},
      {"lone minus beeps", "-\r\b3\r", 10, 3},
      {"other keys are ignored", "a\x1bOP4\r", 10, 4},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    ScopedClock scoped(clock);
    Screen s;
    test::TimedKeys kb;
    kb.PushBytes(c.keys);
    NumberEditor ed(s, kb);
    EXPECT_EQ(ed.Edit(Field(), c.start), c.result) << c.name;
  }
}

TEST(NumberEditorTest, FieldIsLimitedToItsWidth) {
  FakeClock clock;
  ScopedClock scoped(clock);
  Screen s;
  test::TimedKeys kb;
  kb.PushBytes("1234567\r");
  NumberField f = Field();
  f.width = 4;
  int beeps = 0;
  s.SetSoundHook([&](int, int) { ++beeps; });
  NumberEditor ed(s, kb);
  EXPECT_EQ(ed.Edit(f, 0), 1234);
  // Width 4 takes 1234; the 5, 6 and 7 beep once each and are dropped.
  EXPECT_EQ(beeps, 3);
}

TEST(NumberEditorTest, ShowsPromptAndFieldWithTheCursorAfterTheDigits) {
  FakeClock clock;
  ScopedClock scoped(clock);
  Screen s;
  test::TimedKeys kb;
  std::string row;
  int cursor = 0;
  // With no key queued, Edit has drawn its field by the time it calls this; the Escape pushed here
  // then ends the edit.
  NumberEditor ed(s, kb, [&] {
    row = s.ReadRow(12);
    cursor = s.CursorColumn();
    kb.Push(keys::kEscape);
    return true;
  });
  EXPECT_EQ(ed.Edit(Field(), -30), std::nullopt);
  EXPECT_EQ(row.substr(24, 31), "New Security Level: -30        ");
  EXPECT_EQ(s.At(25, 12).attr, 0x1F);
  EXPECT_EQ(s.At(45, 12).attr, 0x70);
  EXPECT_EQ(s.At(55, 12).attr, 0x70);
  // The field starts at column 45 and -30 takes three columns.
  EXPECT_EQ(cursor, 48);
}

TEST(NumberEditorTest, WaitsOnTheClockAndCallsIdleEverySecond) {
  // No key for ten seconds, then Enter: the idle routine runs about once per second of
  // waiting, and the waits go through the clock instead of spinning.
  LocalTime start;
  start.hour = 12;
  FakeClock clock(start);
  ScopedClock scoped(clock);
  Screen s;
  test::TimedKeys kb;
  int idles = 0;
  NumberEditor ed(s, kb, [&] {
    ++idles;
    // Pushed only once the fake clock has reached 12:00:10, so the edit can't end unless its waits
    // move the clock.
    if (clock.Now().SecondsAfterMidnight() >= 12 * 3600 + 10) kb.PushBytes("8\r");
    return true;
  });
  EXPECT_EQ(ed.Edit(Field(), 1), 8);
  EXPECT_EQ(clock.Now().SecondsAfterMidnight(), 12 * 3600 + 10);
  // The bounds leave room for a few extra calls but fail if the editor polls without pause.
  EXPECT_GE(idles, 10);
  EXPECT_LE(idles, 14);
}

TEST(NumberEditorTest, IdleCanEndTheEdit) {
  FakeClock clock;
  ScopedClock scoped(clock);
  Screen s;
  test::TimedKeys kb{0x0035};
  NumberEditor ed(s, kb, [] { return false; });
  EXPECT_EQ(ed.Edit(Field(), 1), std::nullopt);
}

TEST(NumberEditorTest, KeyboardWithoutKeysLeavesTheValue) {
  FakeClock clock;
  ScopedClock scoped(clock);
  Screen s;
  test::TimedKeys kb{0x0035};
  // The digit alone, without Enter, must not count as an answer.
  kb.Close();
  NumberEditor ed(s, kb);
  EXPECT_EQ(ed.Edit(Field(), 1), std::nullopt);
}

}  // namespace
}  // namespace polldor::platform
