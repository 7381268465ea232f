/*
 * Writes the lines of a capture file and reads them back; both directions share NumberGap and the
 * constants, so a change to one reaches the other. ParseCaptureLine takes off the number, and the
 * text it gives is what ParseEndedEarly, ParseCaptureHeader and CaptureHeaderName work on. The
 * parsers return nullopt for a line that does not fit. Parsed names and texts are views into the
 * caller's line and must not outlive it.
 */
#include "bbs/capture_format.h"

#include <cstdio>
#include <iterator>

namespace polldor::bbs {

namespace {

// From 1 to 255 the number, dot and gap fill four columns: "2.  ", "10. ", "100.". The number 0
// has no gap.
std::string_view NumberGap(unsigned number) {
  if (number >= 1 && number <= 9) return "  ";
  if (number >= 10 && number <= 99) return " ";
  return "";
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Two digits at `s[at]`, or -1.
int TwoDigitsAt(std::string_view s, std::size_t at) {
  if (at + 2 > s.size() || !IsDigit(s[at]) || !IsDigit(s[at + 1])) return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

constexpr std::string_view kEndedEarlyOpen = "*** Ended early: ";
constexpr std::string_view kEndedEarlyClose = " ***";

// Indexed by the value of EarlyEnd, and ParseEndedEarly casts an index back, so the order must
// match the enumeration and a new reason needs an entry in both.
constexpr std::string_view kEarlyEndWords[] = {"carrier lost", "time up", "inactivity",
                                               "sysop hang-up"};

}  // namespace

std::string_view EarlyEndWords(EarlyEnd why) {
  return kEarlyEndWords[static_cast<int>(why)];
}

std::string EndedEarlyText(EarlyEnd why) {
  return std::string(kEndedEarlyOpen) + std::string(EarlyEndWords(why)) +
         std::string(kEndedEarlyClose);
}

std::optional<EarlyEnd> ParseEndedEarly(std::string_view text) {
  // The length test keeps the two ends from sharing a blank: "*** Ended early: ***" has 20
  // characters and passes both other tests, but the ends need 21, and cutting both off would run
  // past the text.
  if (text.size() < kEndedEarlyOpen.size() + kEndedEarlyClose.size() ||
      !text.starts_with(kEndedEarlyOpen) || !text.ends_with(kEndedEarlyClose)) {
    return std::nullopt;
  }
  text.remove_prefix(kEndedEarlyOpen.size());
  text.remove_suffix(kEndedEarlyClose.size());
  for (std::size_t i = 0; i < std::size(kEarlyEndWords); ++i) {
    if (text == kEarlyEndWords[i]) return static_cast<EarlyEnd>(i);
  }
  return std::nullopt;
}

std::string FormatCaptureLine(std::uint8_t number, std::string_view text) {
  std::string line = std::to_string(number);
  line += '.';
  line += NumberGap(number);
  line += text.empty() ? kNoAnswer : text;
  return line;
}

std::string FormatCaptureHeader(std::string_view user_name, int month, int day, int year, int hour,
                                int minute, int second) {
  char when[40];
  // The remainder turns 2027 into 27 and holds each field to two digits, which the fixed positions
  // in ParseCaptureHeader depend on.
  std::snprintf(when, sizeof when, " on %02d-%02d-%02d at %02d:%02d:%02d", month % 100, day % 100,
                year % 100, hour % 100, minute % 100, second % 100);
  return std::string(user_name) + when;
}

std::optional<CaptureLine> ParseCaptureLine(std::string_view line) {
  std::size_t i = 0;
  unsigned number = 0;
  // Stops after three digits, so "1234." is refused because a '4' stands where the dot should be;
  // "300." is refused by the limit of 255.
  while (i < line.size() && i < 3 && IsDigit(line[i])) {
    number = number * 10 + static_cast<unsigned>(line[i] - '0');
    ++i;
  }
  if (i == 0 || i >= line.size() || line[i] != '.' || number > 255) return std::nullopt;
  // The door writes no leading zeros: "01." is not its line.
  if (i > 1 && line[0] == '0') return std::nullopt;
  const std::string_view gap = NumberGap(number);
  std::string_view rest = line.substr(i + 1);
  // One blank too few refuses the line, as in "5. x"; extra blanks count as part of the text.
  if (!rest.starts_with(gap)) return std::nullopt;
  rest.remove_prefix(gap.size());
  // The text is never empty: an empty answer is written as N/A.
  if (rest.empty()) return std::nullopt;
  return CaptureLine{static_cast<std::uint8_t>(number), rest};
}

// Tries the " on " matches from the right until a date follows one. The search ends at position 0,
// because at - 1 would wrap around there and start again from the end of the text.
std::string_view CaptureHeaderName(std::string_view text) {
  // " on mm-dd-yy at" is 15 characters.
  for (std::size_t at = text.rfind(" on "); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : text.rfind(" on ", at - 1)) {
    const std::string_view when = text.substr(at);
    if (when.size() >= 15 && TwoDigitsAt(when, 4) >= 0 && when[6] == '-' &&
        TwoDigitsAt(when, 7) >= 0 && when[9] == '-' && TwoDigitsAt(when, 10) >= 0 &&
        when.substr(12, 3) == " at") {
      return text.substr(0, at);
    }
  }
  // When there is no " on" either, find gives npos and the whole text is the name.
  return text.substr(0, text.find(" on"));
}

std::optional<CaptureHeader> ParseCaptureHeader(std::string_view text) {
  // " on mm-dd-yy at hh:mm:ss" is 24 characters.
  constexpr std::size_t kWhen = 24;
  if (text.size() < kWhen) return std::nullopt;
  const std::string_view when = text.substr(text.size() - kWhen);
  if (!when.starts_with(" on ") || when[6] != '-' || when[9] != '-' ||
      when.substr(12, 4) != " at " || when[18] != ':' || when[21] != ':') {
    return std::nullopt;
  }
  CaptureHeader h;
  h.name = text.substr(0, text.size() - kWhen);
  h.month = TwoDigitsAt(when, 4);
  h.day = TwoDigitsAt(when, 7);
  h.year = TwoDigitsAt(when, 10);
  h.hour = TwoDigitsAt(when, 16);
  h.minute = TwoDigitsAt(when, 19);
  h.second = TwoDigitsAt(when, 22);
  // This is also the digit check: TwoDigitsAt gives -1 for anything else, which fails each lower
  // bound. The day is not compared with the month, so 02-31 passes.
  if (h.month < 1 || h.month > 12 || h.day < 1 || h.day > 31 || h.year < 0 || h.hour < 0 ||
      h.hour > 23 || h.minute < 0 || h.minute > 59 || h.second < 0 || h.second > 59) {
    return std::nullopt;
  }
  return h;
}

}  // namespace polldor::bbs
