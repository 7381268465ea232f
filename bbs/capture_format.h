#pragma once
// The lines of a capture file: each block is the separator, then numbered lines, the first
// of them the header with the caller's name, the date and the time of the call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace polldor::bbs {

// 25 '>' then 25 '<': opens every block, not numbered.
inline constexpr std::string_view kCaptureSeparator =
    ">>>>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<<";
static_assert(kCaptureSeparator.size() == 50);

// The text an empty answer is written as.
inline constexpr std::string_view kNoAnswer = "N/A";

// "2.  Yes": the number, '.', two blanks for 1..9, one for 10..99, none for 0 and 100..255,
// then the text ("N/A" when it is empty).
std::string FormatCaptureLine(std::uint8_t number, std::string_view text);

// The text of the header line: name + " on " + mm-dd-yy + " at " + hh:mm:ss.
std::string FormatCaptureHeader(std::string_view user_name, int month, int day, int year, int hour,
                                int minute, int second);

// Why a call ended before its questionnaire did.
enum class EarlyEnd : std::uint8_t { kCarrierLost, kTimeUp, kInactivity, kSysopHangUp };

// The text of the numbered line that closes the block of a call that ended early:
// "*** Ended early: carrier lost ***". It is the block's last line, numbered as the next
// answer would have been; a complete block has none.
std::string EndedEarlyText(EarlyEnd why);

// The words of a reason: "carrier lost", "time up", "inactivity", "sysop hang-up".
std::string_view EarlyEndWords(EarlyEnd why);

// The reason, when `text` (a numbered line's text) is that line.
std::optional<EarlyEnd> ParseEndedEarly(std::string_view text);

struct CaptureLine {
  std::uint8_t number = 0;
  std::string_view text;  // as written; "N/A" stays "N/A"
};

// A numbered line as FormatCaptureLine writes it; nothing for any other line (the
// separator, a line torn in its number, a number above 255, blanks that do not fit).
std::optional<CaptureLine> ParseCaptureLine(std::string_view line);

struct CaptureHeader {
  std::string_view name;
  int month = 0, day = 0, year = 0;  // year: two digits as written
  int hour = 0, minute = 0, second = 0;
};

// The caller's name in the text of a header line (after "1.  "): what stands before the
// last " on mm-dd-yy at", so a name holding " on " is read whole; in a header without that
// end, what stands before the first " on".
std::string_view CaptureHeaderName(std::string_view text);

// The text of a header line (after "1.  "); nothing when its end is not
// " on mm-dd-yy at hh:mm:ss". The name is everything before that end, so a name that holds
// " on " itself is read whole.
std::optional<CaptureHeader> ParseCaptureHeader(std::string_view text);

}  // namespace polldor::bbs
