/*
 * Stores the time left as a starting time and a budget of seconds, from which the remainder at a
 * later time of day is worked out.
 */
#include "bbs/drop_file_caller.h"

#include <algorithm>
#include <limits>

namespace polldor::bbs {

void SetTimeLeft(DoorInfo& info, std::int32_t seconds_left, std::int32_t now) {
  seconds_left = std::max<std::int32_t>(seconds_left, 0);
  info.timeReference = now;
  // The whole budget goes into extraSeconds; SecondsLeftAt adds both fields, so minutes here would
  // count twice.
  info.timeAllowed = 0;
  info.extraSeconds = seconds_left;
  info.line7Count = static_cast<std::int16_t>(
      std::min<std::int32_t>(seconds_left / 60, std::numeric_limits<std::int16_t>::max()));
  info.line8Seconds = now;
}

std::int32_t SecondsLeftAt(const DoorInfo& info, std::int32_t now) {
  std::int64_t used = static_cast<std::int64_t>(now) - info.timeReference;
  // Started at 86000 and asked at 100, the difference is -85900, and adding a day gives 500
  // seconds used.
  if (used < 0) used += 86400;  // the door started yesterday
  const std::int64_t left =
      static_cast<std::int64_t>(info.timeAllowed) * 60 + info.extraSeconds - used;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(left, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace polldor::bbs
