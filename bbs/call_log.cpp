/*
 * Builds the log line of a call and adds it to a file that several nodes write to. CallLogPath
 * decides from the setting whether there is a log and where; AppendCallLog then formats the record
 * with FormatCallLogLine and hands the text to AppendUnderLock. Open errors and FatalIoError come
 * back as text, so the caller has to look at the result.
 */
#include "bbs/call_log.h"

#include <cstdio>

#include "bbs/capture_format.h"
#include "bbs/shared_text_file.h"
#include "platform/base/ascii.h"
#include "platform/base/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_file.h"

namespace polldor::bbs {
namespace {

constexpr std::string_view kDefaultLogName = "POLLDOR.LOG";

// A quoted field: control codes shown as their glyphs, so none can end the line, and a
// quote as an apostrophe, so none can end the field.
std::string Quoted(std::string_view cp437) {
  std::string text(cp437);
  for (char& c : text) {
    if (c == '"') c = '\'';
  }
  return "\"" + platform::Cp437ToUtf8Printable(text) + "\"";
}

}  // namespace

std::string_view CallEndName(CallEnd end) {
  // An early end in the words of the capture file's "Ended early" line.
  switch (end) {
    case CallEnd::kCompleted:
      return "completed";
    case CallEnd::kCarrierLost:
      return EarlyEndWords(EarlyEnd::kCarrierLost);
    case CallEnd::kTimeUp:
      return EarlyEndWords(EarlyEnd::kTimeUp);
    case CallEnd::kInactivity:
      return EarlyEndWords(EarlyEnd::kInactivity);
    case CallEnd::kSysopHangUp:
      return EarlyEndWords(EarlyEnd::kSysopHangUp);
    // Shares the return below the switch, which also serves a value outside the enumeration.
    case CallEnd::kError:
      break;
  }
  return "error";
}

std::string FormatCallLogLine(const CallRecord& r) {
  char when[32];
  // Fixed widths with the year first let the lines sort by time as plain text.
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d", r.time.year, r.time.month,
                r.time.day, r.time.hour, r.time.minute, r.time.second);
  // The end words skip Quoted because they are fixed texts of the program; the caller and script
  // come from outside.
  return std::string(when) + " node=" + std::to_string(r.node) + " caller=" + Quoted(r.caller) +
         " script=" + Quoted(r.script) + " end=\"" + std::string(CallEndName(r.end)) +
         "\" exit=" + std::to_string(r.exitCode) + " answers=" + std::to_string(r.answers);
}

std::optional<std::string> CallLogPath(std::string_view setting, std::string_view drop_file) {
  while (!setting.empty() && static_cast<unsigned char>(setting.front()) <= ' ')
    setting.remove_prefix(1);
  while (!setting.empty() && static_cast<unsigned char>(setting.back()) <= ' ')
    setting.remove_suffix(1);
  // No value here means that the setting is neither a yes nor a no: it is then a path, or empty
  // and treated like a yes.
  const std::optional<bool> word = platform::YesNoWord(setting);
  if (word && !*word) return std::nullopt;
  if (!word && !setting.empty()) return std::string(setting);
  // Both kinds of slash count, and the last one is kept: "C:\NODE2\DOOR.SYS" gives
  // "C:\NODE2\POLLDOR.LOG".
  const std::size_t slash = drop_file.find_last_of("/\\");
  if (slash == std::string_view::npos) return std::string(kDefaultLogName);
  return std::string(drop_file.substr(0, slash + 1)) + std::string(kDefaultLogName);
}

std::string AppendCallLog(const std::string& path, const CallRecord& record) {
  platform::DosFile file;
  if (const int err = file.OpenAppend(path); err != 0) {
    return "cannot open " + path + " (DOS error " + std::to_string(err) + ")";
  }
  try {
    // The line end is part of the same text, so no other node's line can come between the two.
    AppendUnderLock(file, FormatCallLogLine(record) + "\n", true);
  } catch (const platform::FatalIoError& e) {
    return path + ": " + e.what();
  }
  return {};
}

}  // namespace polldor::bbs
