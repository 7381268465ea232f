// Random journals beside a random capture file through the start's recovery: no crash; a
// journal without a head is removed and the capture file left alone; a block is added once,
// after the text or where its mark says it already is, a killed call's block with the line
// that says it ended early, and a second pass adds nothing.
//
// Input: two bytes (little-endian) for the length of the capture file's text, that text,
// then the journal. A journal with a head is pointed at the scratch capture file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/capture_format.h"
#include "bbs/capture_journal.h"
#include "bbs/shared_text_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/null_output.h"
#include "platform/base/console_output.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_file.h"

namespace {

using namespace polldor;

constexpr std::string_view kMagic = "POLLDOR CAPTURE JOURNAL\r\n";
constexpr std::size_t kMarkWidth = 20;
constexpr const char* kJournal = "POLLDOR-fuzz00.JNL";

void Check(bool ok) {
  if (!ok) std::abort();
}

// What recovery must leave in a capture file that held `before`.
std::string Expected(const std::string& before, const bbs::JournalHead& head,
                     const std::string& block, const bbs::TextEnd& end) {
  if (head.mark && *head.mark <= static_cast<std::int64_t>(before.size())) {
    const auto mark = static_cast<std::size_t>(*head.mark);
    const std::size_t have = std::min(before.size() - mark, block.size());
    if (before.compare(mark, have, block, 0, have) == 0) {
      return have == block.size() ? before : before + block.substr(have);
    }
  }
  return before.substr(0, static_cast<std::size_t>(end.offset)) + (end.needsLineEnd ? "\r\n" : "") +
         block;
}

// A journal its door never closed is a killed call's: its block gains the ended-early line,
// numbered after its last whole numbered line, unless it has one.
std::string WithKill(const std::string& block) {
  if (block.size() < 3 || !block.ends_with("\r\n")) return block;
  const std::size_t cut = block.rfind("\r\n", block.size() - 3);
  const std::size_t from = cut == std::string::npos ? 0 : cut + 2;
  const std::string last = block.substr(from, block.size() - 2 - from);
  const std::optional<bbs::CaptureLine> line = bbs::ParseCaptureLine(last);
  if (!line || bbs::ParseEndedEarly(line->text)) return block;
  return block +
         bbs::FormatCaptureLine(static_cast<std::uint8_t>(line->number + 1),
                                bbs::EndedEarlyText(bbs::EarlyEnd::kCarrierLost)) +
         "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t capture_size = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const std::string before(reinterpret_cast<const char*>(data) + 2, capture_size);
  const std::string bytes(reinterpret_cast<const char*>(data) + 2 + capture_size,
                          size - 2 - capture_size);

  const std::optional<bbs::JournalHead> head = bbs::ParseJournalHead(bytes);
  if (head) {
    Check(bytes.starts_with(kMagic) && head->size <= bytes.size() && !head->target.empty());
    Check(head->target.find("\r\n") == std::string::npos);
    Check(bytes.compare(head->size - 2, 2, "\r\n") == 0);
    Check(!head->mark || *head->mark >= 0);
    Check(!head->mark || head->closed);
  }

  fuzz::NullOutput out;
  platform::SetStdOut(&out);
  {
    fuzz::ScratchDirectory scratch;
    fuzz::WriteFile("SHARED.CAP", before);
    std::string journal = bytes;
    std::string block;
    if (head) {
      block = bytes.substr(head->size);
      journal = std::string(kMagic) + platform::FullPath("SHARED.CAP") + "\r\n" +
                bytes.substr(head->size - kMarkWidth - 2, kMarkWidth + 2) + block;
    }
    fuzz::WriteFile(kJournal, journal);
    bbs::TextEnd end;
    {
      platform::DosFile file;
      Check(file.Open("SHARED.CAP", platform::DosFile::Access::kRead) == 0);
      end = bbs::FindTextEnd(file);
    }

    const std::vector<std::string> lines = bbs::RecoverCaptureJournals();
    const std::string after = fuzz::ReadFile("SHARED.CAP");
    const bool journal_left = platform::FileExists(kJournal);
    if (!head || block.empty()) {
      Check(after == before);
      // An empty journal is left while it may be a door's that has just made it.
      Check(journal_left == journal.empty());
      Check(lines.size() == (journal.empty() ? 0u : 1u));
    } else {
      Check(!journal_left);
      Check(after == Expected(before, *head, head->closed ? block : WithKill(block), end));
    }
    Check(bbs::RecoverCaptureJournals().empty() || journal.empty());
    Check(fuzz::ReadFile("SHARED.CAP") == after);
  }
  platform::SetStdOut(nullptr);
  return 0;
}
