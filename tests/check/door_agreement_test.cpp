// The checker against the door: each script is checked, then run by the built door in local
// mode. What the checker calls an error the door must stop on; what it calls a warning the
// door must run to its end and get wrong; a script it passes the door must run as written.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "check/diagnostics.h"
#include "check/script_checker.h"
#include "tests/e2e/engine_run.h"

namespace polldor::check {
namespace {

using Lines = std::vector<std::string>;

// The severities in `found` decide how a case is judged. With no entry the run must be as written,
// with warnings alone it must not be, and with an error it must stop, so `good` and `bad` then
// have no say.
struct Case {
  const char* what;
  // Each line is written with CR LF added. All the files are in place before the checker or the
  // door runs, so their order in this list does not matter.
  std::vector<std::pair<std::string, Lines>> files;  // POLLDOR.DAT and the others
  std::string keys;                                  // what the caller types
  // Compared whole and in order, so an extra diagnostic fails the case just as a missing one does.
  // The message text is cut off before comparing.
  Lines found;  // "FILE:LINE: severity" of every diagnostic, in order
  // A run as written shows every `good` text and no `bad` one (in what the caller saw or in
  // the capture file).
  Lines good;
  // A leading "\n", as in "\nwinter", ties the match to the start of an output line.
  Lines bad;
};

// The blank in front is the item line's first character, which is not part of the item's text.
// Counting from 1 makes "item33" the 33rd item.
std::vector<std::string> Items(int n) {
  Lines lines;
  for (int i = 1; i <= n; ++i)
    lines.push_back(" item" + std::to_string(i));
  return lines;
}

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

Lines Repeat(const std::string& line, int n) {
  return Lines(static_cast<std::size_t>(n), line);
}

class DoorAgreement : public e2e::EngineRunTest {
 protected:
  // The diagnostics as "FILE:LINE: severity", names relative to the door's directory.
  Lines Check() {
    // open_memstream allocates this buffer and may move it while it grows, so the pointer and the
    // size hold good only after a flush or the close.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
      // The inner block ends the checker and the log while the stream they write to is still open.
      DiagnosticLog log(out);
      ScriptChecker checker(log, {});
      checker.CheckQuestionnaire(dir.File("POLLDOR.DAT"));
    }
    // Closing sets the final `buffer` and `size`. The memory then belongs to this method, which
    // copies it and frees it.
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    Lines found;
    const std::string prefix = dir.path() + "/";
    for (std::string line : e2e::OutputLines(text)) {
      if (line.starts_with(prefix)) line.erase(0, prefix.size());
      // The search starts past the first colon, the one before the line number. In "POLLDOR.DAT:4:
      // warning: text" that colon is at 11, ": " is found at 13 and the next colon at 22, which
      // leaves "POLLDOR.DAT:4: warning". A line without this shape, such as the summary, is passed
      // over.
      const std::size_t kind = line.find(": ", line.find(':') + 1);
      if (kind == std::string::npos) continue;
      const std::size_t end = line.find(':', kind + 2);
      found.push_back(line.substr(0, end));
    }
    return found;
  }

  // The checker goes first, so it sees the directory before the door has written a capture file
  // there.
  void Agree(const Case& c) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, lines] : c.files) {
      std::string text;
      for (const std::string& l : lines)
        text += l + "\r\n";
      dir.Write(name, text);
    }
    const Lines found = Check();
    EXPECT_EQ(found, c.found);
    // Taken from what the checker really reported, not from `c.found`, so the door is held against
    // the checker even when the expected list is off.
    bool error = false;
    for (const std::string& f : found)
      error = error || f.ends_with("error");

    const test::RunResult r = Run(c.keys);
    const std::string seen =
        r.out + (dir.Exists("POLLDOR.CAP") ? "\n" + dir.Read("POLLDOR.CAP") : std::string());
    // Stopped: an error's exit code, a run the door reports as stopped, or one that never
    // came to the script's last line ("done").
    const bool stopped_with_notice = r.exitCode != 0 || e2e::Has(r.out, "run stopped");
    // One missing `good` text or one `bad` text that shows is enough to make the run wrong.
    bool wrong = false;
    for (const std::string& g : c.good)
      wrong = wrong || !e2e::Has(seen, g);
    for (const std::string& b : c.bad)
      wrong = wrong || e2e::Has(seen, b);
    if (error) {
      EXPECT_TRUE(stopped_with_notice || !e2e::Has(r.out, "\ndone")) << r.out;
    } else {
      EXPECT_FALSE(stopped_with_notice) << r.out;
      // This cuts both ways: a script without findings must run right, and a warning must be borne
      // out by a wrong run. That is why the one-item list names "[A]  Only" as good: the door
      // never shows it, so `wrong` becomes true as the warning demands.
      EXPECT_EQ(wrong, !found.empty()) << r.out;
    }
    // The cases share one directory. A POLLDOR.CFG left behind would run ahead of the next case's
    // script, and an old capture file would be read into `seen`. Removing a file that is not there
    // merely fails, and the result is not looked at.
    for (const auto& [name, lines] : c.files)
      std::remove(dir.File(name).c_str());
    std::remove(dir.File("POLLDOR.CAP").c_str());
  }
};

TEST_F(DoorAgreement, ErrorsStopTheDoorWarningsGoWrongCleanScriptsRunAsWritten) {
  // Hot keys run from A in item order, so item 15 would get O, the key of Other.
  const Case cases[] = {
      {"clean sections and lists",
       {{"POLLDOR.DAT",
         {"?Ready", "+", "yes-part", "+", "-", "no-part", "-", "!LIST Colour", " Red", " Blue",
          "!ENDLIST", "done"}}},
       "yb",
       {},
       {"yes-part", "[B]  Blue", "done"},
       {"no-part"}},
      {"an item that begins with ENDL ends the list",
       {{"POLLDOR.DAT",
         {"!LIST Season", " Spring", " Summer", " Endless summer", "winter", "!ENDLIST", "done"}}},
       "a",
       {"POLLDOR.DAT:4: warning"},
       {"done"},
       {"\nwinter"}},
      {"a list of one item is never shown",
       {{"POLLDOR.DAT", {"!LIST One", " Only", "!ENDLIST", "done"}}},
       "a",
       {"POLLDOR.DAT:1: warning"},
       {"[A]  Only", "done"},
       {}},
      {"a capture file that cannot be created",
       {{"POLLDOR.DAT", {"!CAPTURE NODIR\\ANSWERS.CAP", "done"}}},
       "",
       {"POLLDOR.DAT:1: error"},
       {},
       {}},
      {"items from the 33rd on cannot be pressed",
       {{"POLLDOR.DAT",
         Join({{"\x02", "!CAPTURE ON", "!LIST Many"}, Items(34), {"!ENDLIST", "done"}})}},
       "a",
       {"POLLDOR.DAT:36: warning"},
       {"2.  [a]  item33", "done"},
       {}},
      {"Other takes the hot key of item 15",
       {{"POLLDOR.DAT", Join({{"!OTHER ON", "!LIST Many"}, Items(15), {"!ENDLIST", "done"}})}},
       "a",
       {"POLLDOR.DAT:2: error"},
       {},
       {}},
      {"a script that calls itself",
       {{"POLLDOR.DAT", {"!CALL POLLDOR.DAT", "done"}}},
       "",
       {"POLLDOR.DAT:1: error"},
       {},
       {}},
      {"a script that calls itself after a question",
       {{"POLLDOR.DAT", {"?Again", "+", "!CALL POLLDOR.DAT", "+", "done"}}},
       "yyn",
       {},
       {"done"},
       {}},
      {"blocks nested past 64",
       {{"POLLDOR.DAT",
         Join({Repeat("!IF SECU > 0", 64), {"deep"}, Repeat("!ENDIF", 64), {"done"}})}},
       "",
       {"POLLDOR.DAT:64: error"},
       {},
       {}},
      {"a missing called script",
       {{"POLLDOR.DAT", {"!CALL NOPE.DAT", "done"}}},
       "",
       {"POLLDOR.DAT:1: error"},
       {},
       {}},
      {"a global script that always stops",
       {{"POLLDOR.CFG", {"!ERRORLEVEL 5"}}, {"POLLDOR.DAT", {"done"}}},
       "",
       {"POLLDOR.CFG:1: error"},
       {},
       {}},
      {"a global script that cancels",
       {{"POLLDOR.CFG", {"!CANCEL"}}, {"POLLDOR.DAT", {"done"}}},
       "",
       {"POLLDOR.CFG:1: error"},
       {},
       {}},
      {"a B block inside an IF after a question outside it",
       {{"POLLDOR.DAT", {"?Ready", "!IF SECU > 0", "+B", "yes-in-if", "+E", "!ENDIF", "done"}}},
       "y",
       {"POLLDOR.DAT:3: warning"},
       {"yes-in-if", "done"},
       {}},
      {"a section at the top of a called script",
       {{"SUB.DAT", {"+", "yes-in-sub", "+"}},
        {"POLLDOR.DAT", {"?Ready", "!CALL SUB.DAT", "done"}}},
       "y",
       {"SUB.DAT:1: warning"},
       {"yes-in-sub", "done"},
       {}},
      {"a section before any question",
       {{"POLLDOR.DAT", {"+", "yes-first", "+", "?Ready", "done"}}},
       "y",
       {"POLLDOR.DAT:1: warning"},
       {"yes-first", "done"},
       {}},
      {"a text line that reads as ELSE in a skipped IF",
       {{"POLLDOR.DAT", {"!IF SECU > 100", "high", "Else: x", "Elsewhere", "!ENDIF", "done"}}},
       "",
       {"POLLDOR.DAT:3: warning"},
       {"done"},
       {"Elsewhere"}},
      {"a text line beginning Else in the ELSE part",
       {{"POLLDOR.DAT", {"!IF SECU > 100", "high", "!ELSE", "Elsewhere", "!ENDIF", "done"}}},
       "",
       {},
       {"Elsewhere", "done"},
       {"high"}},
      {"a section closed by the other sign",
       {{"POLLDOR.DAT", {"?Ready", "+", "yes-part", "-", "done"}}},
       "n",
       {"POLLDOR.DAT:4: warning"},
       {"done"},
       {}},
      {"a misspelt command",
       {{"POLLDOR.DAT", {"!YESNO Do you agree", "done"}}},
       "y",
       {"POLLDOR.DAT:1: warning"},
       {"Do you agree", "done"},
       {}},
  };
  // Agree uses EXPECT checks, so a failing case does not keep the later ones from running, and its
  // trace names the case.
  for (const Case& c : cases)
    Agree(c);
}

}  // namespace
}  // namespace polldor::check
