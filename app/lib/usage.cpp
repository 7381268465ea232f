/*
 * Tells a request for the help or version text from a run of the door, handing the text back as a
 * string for the caller to print, and nothing when the parameters are a run.
 */
#include "app/lib/usage.h"

#include "app/lib/program_info.h"

namespace polldor::app {
namespace {

constexpr std::string_view kUsage =
    "Usage: polldor [LOCAL] [options]\n"
    "A questionnaire door: the BBS starts it for one caller in the node's directory.\n"
    "\n"
    "  LOCAL        (first word) local mode: the sysop takes the questionnaire\n"
    "  -Qfile       the questionnaire (default POLLDOR.DAT)\n"
    "  -Dfile       the drop file (default: the first of SFMAIN.DAT, SFDOORS.DAT,\n"
    "               DOOR32.SYS and DOOR.SYS in the current directory)\n"
    "  -Hn          descriptor n is the caller's line; -HSTDIO standard input and\n"
    "               output; -HLISTEN:[addr:]port waits for one TCP caller. Any -H\n"
    "               makes the call remote, whatever the drop file says\n"
    "  -Cset        the caller's character set: CP437 (default), UTF8 or AUTO\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "\n"
    "Options may also be given in the environment variable POLLDOR; the option text\n"
    "is upper-cased and file names are found without regard to case. POLLDOR.INI\n"
    "holds the settings ([CONFIGURATION], [LINES]).\n"
    "\n"
    "Exit code: the questionnaire's result code; 1 when the start fails; the error\n"
    "number of an I/O error that ended the run. See polldor(1) and polldor-script(5).\n";

}  // namespace

std::optional<std::string> InformationRequest(const std::vector<std::string>& params) {
  // "LOCAL --help" has two parameters and is therefore a run, as is an empty command line.
  if (params.size() != 1) return std::nullopt;
  // -H alone names no line, so it can only be a sysop asking for help.
  for (const char* help : {"--help", "-h", "-H", "/h", "/H", "-?", "/?"}) {
    // The whole parameter must match, case included, so "-HSTDIO" is not taken for help and stays
    // an option of the run.
    if (params[0] == help) return std::string(kUsage);
  }
  if (params[0] == "--version") {
    // The constants are string views, which + does not join to text, hence the std::string copies.
    // The line reads "polldor 1.0a (release 08-11-93)".
    return "polldor " + std::string(kVersion) + " (release " + std::string(kReleaseDate) + ")\n";
  }
  return std::nullopt;
}

}  // namespace polldor::app
