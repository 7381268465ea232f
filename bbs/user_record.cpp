/*
 * Fetches one fixed-size record by number into the caller's UserRecord, from which TextAt then
 * cuts length-prefixed texts.
 */
#include "bbs/user_record.h"

#include <algorithm>

#include "bbs/shared_text_file.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_file.h"

namespace polldor::bbs {

std::string UserRecord::TextAt(std::size_t offset, std::size_t max) const {
  if (offset >= bytes.size()) return {};
  std::size_t length = std::min<std::size_t>(bytes[offset], max);
  // A length byte of 20 at offset 310 gives at most 315 - 310 - 1 = 4 characters.
  length = std::min(length, bytes.size() - offset - 1);
  return std::string(reinterpret_cast<const char*>(bytes.data()) + offset + 1, length);
}

int ReadUserRecord(std::string_view name, std::int32_t number, UserRecord& record) {
  // Read only; nothing keeps the BBS or other nodes from the file meanwhile.
  platform::DosFile file;
  const int rc = file.Open(name, platform::DosFile::Access::kRead);
  if (rc != 0) return rc;
  // Tested after the open, so an open error wins over a negative number.
  if (number < 0) return kDiskReadError;
  try {
    file.Seek(static_cast<std::int64_t>(number) * static_cast<std::int64_t>(kUserRecordSize));
    // A short read fails, yet may have changed part of the record.
    if (file.Read(record.bytes.data(), record.bytes.size()) != record.bytes.size()) {
      return kDiskReadError;
    }
  } catch (const platform::FatalIoError& e) {
    return e.code();
  }
  return 0;
}

}  // namespace polldor::bbs
