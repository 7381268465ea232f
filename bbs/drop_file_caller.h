#pragma once
// What the readers of today's drop files share: the caller's time limit and line speed put
// into the record the way the rest of the door reads them.

#include <cstdint>

#include "bbs/door_info.h"

namespace polldor::bbs {

// A remote call whose drop file gives no speed (a telnet board often writes 0) still needs a
// speed above 0, which is what makes the call remote; this one also asks for no pacing.
inline constexpr std::int32_t kAssumedRemoteSpeed = 38400;

// The time limit counts from `now` (seconds after midnight), the moment the door started:
// the whole of it is carried in extraSeconds, so a limit of many hours does not overflow the
// minute count; the TIME variable sees the minutes.
void SetTimeLeft(DoorInfo& info, std::int32_t seconds_left, std::int32_t now);

// The seconds left of the record's time limit at `now` (seconds after midnight), never below 0.
std::int32_t SecondsLeftAt(const DoorInfo& info, std::int32_t now);

}  // namespace polldor::bbs
