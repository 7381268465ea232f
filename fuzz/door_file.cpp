// Random door files through the loader and the write-back: no crash, no sanitizer report.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bbs/door_file_reader.h"
#include "bbs/door_file_write_back.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/null_output.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  polldor::fuzz::NullOutput out;
  polldor::platform::SetStdOut(&out);
  {
    // In memory: the write-back flushes the file to the disk, which on a disk would be
    // nearly all of each run's time.
    polldor::fuzz::ScratchDirectory scratch;
    polldor::fuzz::WriteFile("SFDOORS.DAT",
                             std::string_view(reinterpret_cast<const char*>(data), size));
    try {
      polldor::bbs::DoorInfo info;
      if (polldor::bbs::DoorFileReader(info, "SFDOORS.DAT") == 0) {
        info.securityLevel += 1;
        polldor::bbs::DoorFileWriteBack(info);
      }
    } catch (const polldor::platform::FatalIoError&) {
      // An I/O error ends the program in real life; nothing to check here.
    }
  }
  polldor::platform::SetStdOut(nullptr);
  return 0;
}
