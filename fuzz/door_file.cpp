// Random door files through the loader and the write-back: no crash, no sanitizer report.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bbs/door_file_reader.h"
#include "bbs/door_file_write_back.h"
#include "fuzz/null_output.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  polldor::fuzz::NullOutput out;
  polldor::platform::SetStdOut(&out);
  char dir[] = "/tmp/fuzz_doorXXXXXX";
  if (::mkdtemp(dir) == nullptr) return 0;
  const std::string path = std::string(dir) + "/SFDOORS.DAT";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  try {
    polldor::bbs::DoorInfo info;
    if (polldor::bbs::DoorFileReader(info, path) == 0) {
      info.securityLevel += 1;
      polldor::bbs::DoorFileWriteBack(info);
    }
  } catch (const polldor::platform::FatalIoError&) {
    // An I/O error ends the program in real life; nothing to check here.
  }
  ::unlink(path.c_str());
  ::unlink((std::string(dir) + "/SFUSERS.DAT").c_str());
  ::rmdir(dir);
  polldor::platform::SetStdOut(nullptr);
  return 0;
}
