// The capture file: one block of numbered answer lines per caller, appended when the block
// ends (kept in the node's journal until then).

#include <functional>
#include <utility>

#include "bbs/capture_format.h"
#include "platform/base/clock.h"
#include "platform/dos/dos.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal {

void DoorTerminal::OpenCapture(std::string_view name) {
  if (CaptureFile.IsOpen()) CloseCapture();
  const std::size_t start = name.find_first_not_of(' ');
  std::string_view word = start == std::string_view::npos ? "" : name.substr(start);
  word = word.substr(0, word.find(' '));

  // The open creates a missing file; one that can be neither added to nor created ends the
  // run.
  const int err = CaptureFile.Open(word);
  if (err != 0) {
    throw platform::FatalIoError(err, "cannot create capture file " + std::string(word));
  }
  TerminalFlags |= kCaptureOpen | kNumberAnswers;
  CaptureFile.WriteLine(bbs::kCaptureSeparator);
  AnswerNumber = 1;

  const platform::LocalTime t = platform::TheClock().Now();
  const std::uint32_t answers = AnswersCaptured;  // the header is no answer
  LogAnswer(bbs::FormatCaptureHeader(Info.userName.str(), t.month, t.day, t.year, t.hour, t.minute,
                                     t.second));
  AnswersCaptured = answers;
}

namespace {

bbs::EarlyEnd EarlyEndOf(std::uint16_t end_reason) {
  switch (end_reason) {
    case kEndInactivity:
      return bbs::EarlyEnd::kInactivity;
    case kEndTimeUp:
      return bbs::EarlyEnd::kTimeUp;
    case kEndSysopHangUp:
      return bbs::EarlyEnd::kSysopHangUp;
    default:
      return bbs::EarlyEnd::kCarrierLost;
  }
}

}  // namespace

void DoorTerminal::LogAnswer(std::string_view text) {
  if ((TerminalFlags & kCaptureOpen) == 0) return;
  if (text.empty() && CallEnded(EndReason)) return;
  std::string line;
  if ((TerminalFlags & kNumberAnswers) != 0) {
    line = bbs::FormatCaptureLine(AnswerNumber, text);
    ++AnswerNumber;  // 255 wraps to 0
  } else {
    line = text.empty() ? std::string(bbs::kNoAnswer) : std::string(text);
  }
  CaptureFile.WriteLine(line);
  ++AnswersCaptured;
}

void DoorTerminal::CloseCapture() {
  std::function<void()> when_complete = std::move(WhenBlockComplete);
  WhenBlockComplete = nullptr;
  const bool complete = !CallEnded(EndReason);
  if (!complete && (TerminalFlags & kCaptureOpen) != 0) {
    const std::uint32_t answers = AnswersCaptured;  // the Ended early line is no answer
    LogAnswer(bbs::EndedEarlyText(EarlyEndOf(EndReason)));
    AnswersCaptured = answers;
  }
  ClearFlags(kCaptureOpen);
  // A lock another program keeps does not hold the door past the end of the call.
  CaptureFile.Close([this] { return PollState(); });
  if (complete && when_complete) when_complete();
}

}  // namespace polldor::terminal
