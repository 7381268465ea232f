// Random bytes as DOOR32.SYS and DOOR.SYS: the readers, the format guess and the DOOR.SYS
// write-back must never crash, and the write-back keeps every line but the three it owns.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bbs/door32_sys_reader.h"
#include "bbs/door_sys_reader.h"
#include "bbs/door_sys_write_back.h"
#include "bbs/drop_file_reader.h"

namespace {

std::size_t CountLines(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace polldor::bbs;
  (void)FormatFromContent(bytes);

  DoorInfo door32;
  Door32Line line;
  if (!ReadDoor32Sys(bytes, 43200, door32, line)) {
    if (line.connection == Door32Connection::kLocal ? line.handle != -1 : line.handle < 0) {
      std::abort();
    }
  }

  DoorInfo info;
  if (!ReadDoorSys(bytes, 86399, info)) {
    info.securityLevel += 1;
    const std::string text = DoorSysWriteBackText(bytes, info, 10);
    if (CountLines(text) != CountLines(bytes)) std::abort();
  }
  return 0;
}
