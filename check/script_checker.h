#pragma once
// polldor-check: reads a questionnaire as the door would read it, line by line with the
// door's own line kinds, keyword table and condition reader, and reports what would go
// wrong for a caller, without running anything.

#include <bitset>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/diagnostics.h"

namespace polldor::check {

struct CheckOptions {
  // Also check the files a script names: CALL targets (as scripts), FILE displays and EXEC
  // programs (that they exist), and the global script POLLDOR.CFG of the door's directory.
  bool follow = true;
  // The directory the door runs in; empty: the directory of each questionnaire.
  std::string doorDir;
};

// Settings that change what later lines mean, carried from the global script into the
// questionnaire and into called scripts in the order the door meets them.
struct CheckedSettings {
  bool offerOther = false;     // !OTHER: choice lists get an Other item, hot key O
  bool allowEscape = false;    // !ALLOW: MENU gets a Quit item, hot key Q
  bool numbered = false;       // !NUMBERED: items are chosen by number, not by hot key
  std::bitset<10> remembered;  // answers 1..9 stored by !REMEMBER
};

class ScriptChecker {
 public:
  ScriptChecker(DiagnosticLog& log, CheckOptions options);

  // Checks the questionnaire at `path` (a host path, relative to the current directory) as
  // the door would run it, with its global script and the scripts it calls.
  void CheckQuestionnaire(const std::string& path);

  int filesChecked() const { return files_checked_; }

 private:
  struct PendingScript {
    std::string name;   // as the calling script wrote it, resolved in the door's directory
    std::string shown;  // for messages
    CheckedSettings settings;
  };

  // What the nesting check needs of a script: where its blocks reach each depth, its CALLs.
  struct CallSite {
    std::string key;  // the called script's full path
    int line;
    int depth;
    bool always;
  };
  struct Nesting {
    std::string shown;
    std::vector<int> depthLines;
    std::vector<CallSite> calls;
  };

  void CheckScript(const std::string& name, const std::string& shown, CheckedSettings& settings,
                   bool global);
  // Scripts that CALL themselves on every run, and blocks and calls nested past the door's
  // limit, from the script `root` on.
  void CheckNesting(const std::string& root);
  void FindCycles(const std::string& key, std::vector<const CallSite*>& path,
                  std::vector<std::string>& stack);
  int Deepest(const std::string& key, std::vector<std::string>& stack);
  void ReportTooDeep(const std::string& key, int level, std::vector<std::string>& stack);

  DiagnosticLog& log_;
  CheckOptions options_;
  std::string prefix_;             // the door's directory as typed, for messages
  std::set<std::string> checked_;  // full host paths
  std::vector<PendingScript> pending_;
  std::map<std::string, Nesting> nesting_;  // by full path
  std::map<std::string, int> deepest_;      // below a script's first line, by full path
  std::set<std::pair<std::string, int>> reported_;
  int files_checked_ = 0;
};

}  // namespace polldor::check
