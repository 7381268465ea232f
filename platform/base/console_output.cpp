/*
 * Sends console text to the installed output, or to the process's standard output when none is
 * set. The descriptor output decides at construction whether text needs converting to UTF-8, then
 * writes until the bytes are out or an error other than an interruption stops it.
 */
#include "platform/base/console_output.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "platform/base/cp437.h"

namespace polldor::platform {
namespace {

ConsoleOutput* g_out = nullptr;

bool LocaleIsUtf8() {
  static const bool utf8 = [] {
    // A program starts in the "C" locale; without this call nl_langinfo would not report the
    // user's character set.
    std::setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && std::strcmp(cs, "UTF-8") == 0;
  }();
  return utf8;
}

}  // namespace

FdConsoleOutput::FdConsoleOutput(int fd) : fd_(fd), utf8_(isatty(fd) == 1 && LocaleIsUtf8()) {}

void FdConsoleOutput::Put(std::string_view bytes) {
  // Declared out here because `bytes` points into it until the loop ends.
  std::string converted;
  if (utf8_) {
    converted = Cp437ToUtf8(bytes);
    bytes = converted;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing console
    }
    // One write may take only part of the text.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void FdConsoleOutput::Write(std::string_view text) {
  Put(text);
}

void FdConsoleOutput::WriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  Put(line);
}

ConsoleOutput& StdOut() {
  static FdConsoleOutput standard(STDOUT_FILENO);
  return g_out ? *g_out : standard;
}

void SetStdOut(ConsoleOutput* out) {
  g_out = out;
}

void ConsoleWrite(std::string_view text) {
  StdOut().Write(text);
}
void ConsoleWriteLine(std::string_view text) {
  StdOut().WriteLine(text);
}

}  // namespace polldor::platform
