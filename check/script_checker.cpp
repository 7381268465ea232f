#include "check/script_checker.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bbs/shared_text_file.h"
#include "check/file_check.h"
#include "engine/script_line.h"
#include "platform/dos/dos.h"

namespace polldor::check {

namespace {

constexpr std::string_view kGlobalScript = "POLLDOR.CFG";

// Restores the directory the checker started in, also when a check throws.
class DirectoryGuard {
 public:
  DirectoryGuard() : saved_(platform::CurrentDirectory()) {}
  ~DirectoryGuard() { (void)platform::ChangeDirectory(saved_); }
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;

 private:
  std::string saved_;
};

}  // namespace

ScriptChecker::ScriptChecker(DiagnosticLog& log, CheckOptions options)
    : log_(log), options_(std::move(options)) {}

void ScriptChecker::CheckQuestionnaire(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string dir = options_.doorDir;
  if (dir.empty()) dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // Names in messages: as given for the questionnaire, and under the door's directory as
  // typed for the files it names.
  prefix_ = options_.doorDir.empty() ? path.substr(0, slash + 1) : options_.doorDir;
  if (!prefix_.empty() && prefix_.back() != '/') prefix_ += '/';
  const std::string full = platform::FullPath(path);

  DirectoryGuard guard;
  if (const int err = platform::ChangeDirectory(dir); err != 0) {
    log_.Unreadable(dir, platform::DosErrorText(err));
    return;
  }
  CheckedSettings settings;
  std::string global;
  if (options_.follow && platform::FileExists(kGlobalScript) &&
      platform::FullPath(platform::ResolveDosName(kGlobalScript)) != full) {
    const std::string name = platform::ResolveDosName(kGlobalScript);
    global = platform::FullPath(name);
    CheckScript(name, prefix_ + name, settings, true);
  }
  CheckScript(full, path, settings, false);
  while (!pending_.empty()) {
    PendingScript next = std::move(pending_.back());
    pending_.pop_back();
    CheckScript(next.name, next.shown, next.settings, false);
  }
  if (!global.empty()) CheckNesting(global);
  CheckNesting(platform::FullPath(platform::ResolveDosName(full)));
}

void ScriptChecker::CheckScript(const std::string& name, const std::string& shown,
                                CheckedSettings& settings, bool global) {
  const std::string key = platform::FullPath(platform::ResolveDosName(name));
  if (!checked_.insert(key).second) return;
  ++files_checked_;
  bbs::SharedTextFile file;
  if (const int err = engine::OpenScript(file, name); err != 0) {
    log_.Unreadable(shown, platform::DosErrorText(err));
    return;
  }
  FileCheck check(log_, shown, options_.follow, global, settings);
  try {
    check.Run(file);
  } catch (const platform::FatalIoError& e) {
    log_.Unreadable(shown, e.what());
    return;
  }
  Nesting& nesting = nesting_[key];
  nesting.shown = shown;
  nesting.depthLines = check.first_line_at_depth();
  // Called scripts are checked after the caller, in the order of their CALL lines.
  for (auto it = check.calls().rbegin(); it != check.calls().rend(); ++it) {
    const std::string resolved = platform::ResolveDosName(it->name);
    pending_.push_back({resolved, prefix_ + resolved, it->settings});
  }
  for (const CalledScript& c : check.calls()) {
    nesting.calls.push_back(
        {platform::FullPath(platform::ResolveDosName(c.name)), c.line, c.depth, c.always});
  }
}

void ScriptChecker::CheckNesting(const std::string& root) {
  if (nesting_.count(root) == 0) return;
  std::vector<const CallSite*> path;
  std::vector<std::string> stack;
  FindCycles(root, path, stack);
  stack.clear();
  if (1 + Deepest(root, stack) > engine::kMaxNesting) {
    stack.clear();
    ReportTooDeep(root, 1, stack);
  }
}

// A CALL that is reached on every run of a script that is already running (the script
// itself, or one that called it) repeats until the door stops the run.
void ScriptChecker::FindCycles(const std::string& key, std::vector<const CallSite*>& path,
                               std::vector<std::string>& stack) {
  const auto found = nesting_.find(key);
  if (found == nesting_.end()) return;
  stack.push_back(key);
  for (const CallSite& site : found->second.calls) {
    const auto on_stack = std::find(stack.begin(), stack.end(), site.key);
    if (on_stack == stack.end()) {
      path.push_back(&site);
      FindCycles(site.key, path, stack);
      path.pop_back();
      continue;
    }
    // The calls of the cycle: from the script called again down to this one.
    bool always = site.always;
    const auto first = static_cast<std::size_t>(on_stack - stack.begin());
    for (std::size_t i = first; i < path.size(); ++i)
      always = always && path[i]->always;
    if (!always || !reported_.emplace(key, site.line).second) continue;
    const std::string text = site.key == key ? "the script CALLs itself on every run"
                                             : nesting_[site.key].shown +
                                                   " is still running when this CALL starts it "
                                                   "again, on every run";
    log_.Error(found->second.shown, site.line,
               text + ": each call nests one deeper, and the door stops the run past " +
                   std::to_string(engine::kMaxNesting) + " nested scripts and blocks");
  }
  stack.pop_back();
}

// How many runs deeper than a script's own its blocks and calls go. A CALL back into a
// running script is left out: one reached on every run is reported by FindCycles, the
// others end when the caller answers otherwise.
int ScriptChecker::Deepest(const std::string& key, std::vector<std::string>& stack) {
  if (const auto known = deepest_.find(key); known != deepest_.end()) return known->second;
  const auto found = nesting_.find(key);
  if (found == nesting_.end()) return 0;
  stack.push_back(key);
  int deepest = static_cast<int>(found->second.depthLines.size()) - 1;
  for (const CallSite& site : found->second.calls) {
    if (std::find(stack.begin(), stack.end(), site.key) != stack.end()) continue;
    deepest = std::max(deepest, site.depth + 1 + Deepest(site.key, stack));
  }
  stack.pop_back();
  deepest_[key] = deepest;
  return deepest;
}

// Finds the line where the run at `level` (its script's first) nests past the limit.
void ScriptChecker::ReportTooDeep(const std::string& key, int level,
                                  std::vector<std::string>& stack) {
  const Nesting& n = nesting_[key];
  const std::string text = "blocks and called scripts nest past " +
                           std::to_string(engine::kMaxNesting) + " here; the door stops the run";
  const int blocks_allowed = engine::kMaxNesting - level;
  if (static_cast<int>(n.depthLines.size()) - 1 > blocks_allowed) {
    log_.Error(n.shown, n.depthLines[static_cast<std::size_t>(blocks_allowed + 1)], text);
    return;
  }
  stack.push_back(key);
  for (const CallSite& site : n.calls) {
    if (std::find(stack.begin(), stack.end(), site.key) != stack.end()) continue;
    const int called = level + site.depth + 1;
    if (called + Deepest(site.key, stack) <= engine::kMaxNesting) continue;
    if (called > engine::kMaxNesting) {
      log_.Error(n.shown, site.line, text);
    } else {
      ReportTooDeep(site.key, called, stack);
    }
    return;
  }
}

}  // namespace polldor::check
