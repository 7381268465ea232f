// Random bytes as a capture file that a block is added to and REPE searches: no crash; the
// block lands right after the text (over a closing Ctrl-Z, on a new line after a torn last
// line), and the lookup finds the caller of the new block.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bbs/capture_format.h"
#include "bbs/capture_journal.h"
#include "bbs/shared_text_file.h"
#include "engine/capture.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/null_output.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace polldor;
  if (size < 1) return 0;
  fuzz::NullOutput out;
  platform::SetStdOut(&out);
  {
    fuzz::ScratchDirectory scratch;
    // The first byte: the length of the caller's name that follows; then the file.
    const std::size_t name_length = data[0] % 40;
    if (size < 1 + name_length) {
      platform::SetStdOut(nullptr);
      return 0;
    }
    std::string name(reinterpret_cast<const char*>(data) + 1, name_length);
    for (char& c : name) {
      if (c == '\r' || c == '\n' || c == 0x1A) c = '_';  // a name is one line
    }
    const std::string before(reinterpret_cast<const char*>(data) + 1 + name_length,
                             size - 1 - name_length);
    fuzz::WriteFile("POLLDOR.CAP", before);
    (void)engine::AlreadyAnswered("POLLDOR.CAP", false, name);

    platform::DosFile file;
    if (file.Open("POLLDOR.CAP", platform::DosFile::Access::kRead) != 0) std::abort();
    const bbs::TextEnd end = bbs::FindTextEnd(file);
    file.Close();
    const auto text_end = static_cast<std::size_t>(end.offset);
    if (text_end > before.size()) std::abort();
    if (end.ctrlZ != (text_end < before.size())) std::abort();
    if (end.ctrlZ && before[text_end] != 0x1A) std::abort();
    // The first Ctrl-Z of the last 128-byte block.
    const std::size_t block = before.empty() ? 0 : (before.size() - 1) & ~std::size_t{127};
    if (before.substr(block, text_end > block ? text_end - block : 0).find('\x1A') !=
        std::string::npos) {
      std::abort();
    }
    if (end.needsLineEnd != (text_end > 0 && before[text_end - 1] != '\n')) std::abort();

    const std::string header = bbs::FormatCaptureHeader(name, 1, 2, 93, 10, 0, 0);
    bbs::CaptureJournal journal;
    if (journal.Open("POLLDOR.CAP") != 0) std::abort();
    journal.WriteLine(bbs::kCaptureSeparator);
    journal.WriteLine(bbs::FormatCaptureLine(1, header));
    journal.Close();
    const std::string expected = before.substr(0, text_end) + (end.needsLineEnd ? "\r\n" : "") +
                                 std::string(bbs::kCaptureSeparator) + "\r\n" +
                                 bbs::FormatCaptureLine(1, header) + "\r\n";
    if (fuzz::ReadFile("POLLDOR.CAP") != expected) std::abort();
    // The whole name, " on" in it or not, is what the header gives back; a reader stops at
    // the first Ctrl-Z, so only a text without one shows the new block.
    if (before.substr(0, text_end).find('\x1A') == std::string::npos &&
        !engine::AlreadyAnswered("POLLDOR.CAP", false, name)) {
      std::abort();
    }
  }
  platform::SetStdOut(nullptr);
  return 0;
}
