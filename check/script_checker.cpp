#include "check/script_checker.h"

#include <cstring>
#include <utility>

#include "bbs/shared_text_file.h"
#include "check/file_check.h"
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
  if (options_.follow && platform::FileExists(kGlobalScript) &&
      platform::FullPath(platform::ResolveDosName(kGlobalScript)) != full) {
    const std::string name = platform::ResolveDosName(kGlobalScript);
    CheckScript(name, prefix_ + name, settings);
  }
  CheckScript(full, path, settings);
  while (!pending_.empty()) {
    PendingScript next = std::move(pending_.back());
    pending_.pop_back();
    CheckScript(next.name, next.shown, next.settings);
  }
}

void ScriptChecker::CheckScript(const std::string& name, const std::string& shown,
                                CheckedSettings& settings) {
  const std::string key = platform::FullPath(platform::ResolveDosName(name));
  if (!checked_.insert(key).second) return;
  ++files_checked_;
  bbs::SharedTextFile file;
  file.Assign(name);
  if (const int err = file.Reset(); err != 0) {
    log_.Unreadable(shown, platform::DosErrorText(err));
    return;
  }
  FileCheck check(log_, shown, options_.follow, settings);
  try {
    check.Run(file);
  } catch (const platform::FatalIoError& e) {
    log_.Unreadable(shown, e.what());
    return;
  }
  // Called scripts are checked after the caller, in the order of their CALL lines.
  for (auto it = check.calls().rbegin(); it != check.calls().rend(); ++it) {
    const std::string resolved = platform::ResolveDosName(it->name);
    pending_.push_back({resolved, prefix_ + resolved, it->settings});
  }
}

}  // namespace polldor::check
