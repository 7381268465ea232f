// The capture file: one block of numbered answer lines per caller, appended.

#include <cstdio>

#include "platform/base/clock.h"
#include "platform/dos/dos.h"
#include "terminal/door_terminal.h"

namespace polldor::terminal {

void DoorTerminal::OpenCapture(std::string_view name) {
  if (CaptureFile.IsOpen()) CloseCapture();
  const std::size_t start = name.find_first_not_of(' ');
  std::string_view word = start == std::string_view::npos ? "" : name.substr(start);
  word = word.substr(0, word.find(' '));

  CaptureFile.Assign(platform::ResolveDosName(word));
  if (CaptureFile.Append() != 0) {
    const int err = CaptureFile.Rewrite();
    if (err != 0) {
      throw platform::FatalIoError(err, "cannot create capture file " + std::string(word));
    }
  }
  TerminalFlags |= kCaptureOpen | kNumberAnswers;
  CaptureFile.WriteLine(std::string(25, '>') + std::string(25, '<'));
  AnswerNumber = 1;

  const platform::LocalTime t = platform::TheClock().Now();
  char when[32];
  std::snprintf(when, sizeof when, " on %02d-%02d-%02d at %02d:%02d:%02d", t.month % 100,
                t.day % 100, t.year % 100, t.hour % 100, t.minute % 100, t.second % 100);
  LogAnswer(Info.userName.str() + when);
}

void DoorTerminal::LogAnswer(std::string_view text) {
  if ((TerminalFlags & kCaptureOpen) == 0) return;
  std::string line;
  if ((TerminalFlags & kNumberAnswers) != 0) {
    line = std::to_string(AnswerNumber) + ".";
    if (AnswerNumber >= 1 && AnswerNumber <= 9) {
      line += "  ";
    } else if (AnswerNumber >= 10 && AnswerNumber <= 99) {
      line += " ";
    }
    ++AnswerNumber;  // 255 wraps to 0
  }
  line += text.empty() ? std::string_view("N/A") : text;
  CaptureFile.WriteLine(line);
  CaptureFile.Flush();  // other nodes append to the same file
}

void DoorTerminal::CloseCapture() {
  CaptureFile.Close();
  ClearFlags(kCaptureOpen);
}

}  // namespace polldor::terminal
