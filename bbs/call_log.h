#pragma once
// The call log: one line per call, for the sysop, in a file that several nodes may share.
//
//   2027-01-04T19:05:31 node=2 caller="Carol Caller" script="POLLDOR.DAT" end="carrier lost" exit=0
//   answers=3

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/clock.h"

namespace polldor::bbs {

// How a call ended, as the log says it.
enum class CallEnd : std::uint8_t {
  kCompleted,
  kCarrierLost,
  kTimeUp,
  kInactivity,
  kSysopHangUp,
  kError,
};

std::string_view CallEndName(CallEnd end);

struct CallRecord {
  platform::LocalTime time;
  int node = 0;
  std::string caller;  // code page 437, as the drop file gave it
  std::string script;
  CallEnd end = CallEnd::kError;
  int exitCode = 0;
  std::uint32_t answers = 0;
};

// The line for `record`, without its line end: texts in UTF-8, control codes and quotes in
// them made harmless, so a caller's name cannot forge a line or end a field.
std::string FormatCallLogLine(const CallRecord& record);

// Where the log goes: the value of [CONFIGURATION] LOG, or POLLDOR.LOG beside the drop file
// (the node's directory; the current one when there is none) when it is empty or a yes
// (Yes, Y, True, On, 1). Nothing when the value turns it off (No, N, False, Off, 0).
std::optional<std::string> CallLogPath(std::string_view setting, std::string_view drop_file);

// Appends the record's line to the log at `path` (a DOS name) in one write under the file's
// lock, as the capture file is added to. Returns an empty text, or what went wrong.
std::string AppendCallLog(const std::string& path, const CallRecord& record);

}  // namespace polldor::bbs
