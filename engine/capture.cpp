#include "engine/capture.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "bbs/capture_format.h"
#include "bbs/crc32.h"
#include "bbs/shared_text_file.h"
#include "engine/keyword.h"
#include "engine/script_state.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_file.h"

namespace polldor::engine {

namespace {

constexpr std::string_view kDefaultCaptureFile = "POLLDOR.CAP";

std::array<char, 4> LittleEndian(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

std::uint32_t FromLittleEndian(const unsigned char* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void FailOpen(int err, std::string_view name) {
  throw platform::FatalIoError(err, err == platform::kDosLockViolation
                                        ? "CRC list " + std::string(name) + " is busy"
                                        : "cannot open CRC list " + std::string(name));
}

bool InCrcList(platform::DosFile& file, std::uint32_t crc) {
  file.Seek(kCrcListHeader.size());
  unsigned char buffer[4096];
  for (;;) {
    const std::size_t got = file.Read(buffer, sizeof buffer);
    for (std::size_t i = 0; i + 4 <= got; i += 4) {
      if (FromLittleEndian(buffer + i) == crc) return true;
    }
    // Reads end on record boundaries except at the end of the file.
    if (got < sizeof buffer) return false;
  }
}

bool InCaptureFile(bbs::SharedTextFile& file, std::string_view user_name, bool every_block) {
  // Only the line right after a separator is a header: a caller's answer numbered 1 after
  // the count wrapped past 255 would otherwise pass for one.
  bool after_separator = false;
  bool caller_block = false;  // the block being read is the caller's
  bool ended_early = false;   // its last line so far is the "Ended early" line
  while (!file.Eof()) {
    const std::string line = file.ReadLine();
    const bool header_place = after_separator;
    after_separator = line == bbs::kCaptureSeparator;
    if (after_separator) {
      if (caller_block && !ended_early) return true;
      caller_block = false;
      continue;
    }
    if (line.empty()) continue;
    if (header_place && line.starts_with("1. ")) {
      const std::string_view text = line.size() > 4 ? std::string_view(line).substr(4) : "";
      caller_block = bbs::CaptureHeaderName(text) == user_name;
      if (caller_block && every_block) return true;
      ended_early = false;
      continue;
    }
    const auto numbered = bbs::ParseCaptureLine(line);
    ended_early = numbered && bbs::ParseEndedEarly(numbered->text);
  }
  return caller_block && !ended_early;
}

}  // namespace

// !CAPT argument [crc list]
void CaptureCommand(ScriptState& state, std::string_view argument, std::string_view crc_list) {
  terminal::DoorTerminal& t = state.Terminal;
  const bool names_file = argument.find('.') != std::string_view::npos;
  if (!names_file && !ParseSwitch(argument)) {
    if (state.Capturing) t.CloseCapture();
    state.Capturing = false;
    return;
  }
  if (state.Capturing) t.CloseCapture();
  state.Capturing = true;
  t.OpenCapture(names_file ? argument : kDefaultCaptureFile);
  if (state.UseCrcList && !crc_list.empty()) {
    const std::uint32_t crc = bbs::NameCrc(t.Info.userName);
    auto append = [&t, list = std::string(crc_list), crc] {
      AppendCrcRecord(list, crc, [&t] { return t.PollState(); });
    };
    if (state.AllowRetakes) {
      t.WhenBlockComplete = std::move(append);
    } else {
      append();
    }
  }
}

void AppendCrcRecord(std::string_view list_name, std::uint32_t crc,
                     const std::function<bool()>& give_up) {
  platform::DosFile file;
  // Created only where no other node did it first: a truncating create would wipe the
  // header and the records another node has just written.
  int err = file.Open(list_name, platform::DosFile::Access::kReadWrite);
  for (int tries = 0; err == platform::kDosFileNotFound && tries < 3; ++tries) {
    err = file.CreateNew(list_name);
    if (err == platform::kDosFileExists) {
      err = file.Open(list_name, platform::DosFile::Access::kReadWrite);
    }
  }
  if (err != 0) FailOpen(err, list_name);
  err = file.LockWithin(kLockWait, give_up);
  if (err != 0) FailOpen(err, list_name);
  std::int64_t size = file.Size();
  // A list shorter than its header holds no record; one written there would never be found.
  if (size < static_cast<std::int64_t>(kCrcListHeader.size())) {
    file.Seek(0);
    file.Write(kCrcListHeader);
    size = static_cast<std::int64_t>(kCrcListHeader.size());
  }
  // A torn last record is overwritten: the new one goes after the last whole record.
  file.Seek(size - size % 4);
  const auto bytes = LittleEndian(crc);
  file.Write(bytes.data(), bytes.size());
  file.Unlock();
  file.Close();
}

bool AlreadyAnswered(std::string_view file_name, bool use_crc_list, std::string_view user_name,
                     bool every_block) {
  if (use_crc_list) {
    platform::DosFile file;
    if (file.Open(file_name, platform::DosFile::Access::kRead) != 0) {
      platform::ConsoleWriteLine("File does not exist!");
      return false;
    }
    const bool found = InCrcList(file, bbs::NameCrc(user_name));
    file.Close();
    return found;
  }
  bbs::SharedTextFile file;
  file.Assign(file_name);
  if (file.Reset() != 0) {
    platform::ConsoleWriteLine("File does not exist!");
    return false;
  }
  const bool found = InCaptureFile(file, user_name, every_block);
  file.Close();
  return found;
}

}  // namespace polldor::engine
