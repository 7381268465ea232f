#pragma once
// The check of one script file: its lines in order, the blocks they open and close, the
// labels and jumps, the choice lists and the files the script names. Where the door reads a
// line differently on one of its paths (a block skipped, a block run), the check follows
// that path with the engine's own line rules and compares.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/shared_text_file.h"
#include "check/diagnostics.h"
#include "check/script_checker.h"
#include "engine/keyword.h"

namespace polldor::check {

struct CalledScript {
  std::string name;
  CheckedSettings settings;  // as they stand at the CALL
  int line = 0;
  int depth = 0;        // blocks open around the CALL line
  bool always = false;  // nothing before the line can keep the door from reaching it
};

class FileCheck {
 public:
  // `global`: the script is POLLDOR.CFG, run before every questionnaire.
  FileCheck(DiagnosticLog& log, std::string shown, bool follow, bool global,
            CheckedSettings& settings);

  // Reads the open script to its end.
  void Run(bbs::SharedTextFile& file);

  const std::vector<CalledScript>& calls() const { return calls_; }
  // first_line_at_depth()[d]: the first line inside d nested blocks (index 0 unused).
  const std::vector<int>& first_line_at_depth() const { return depth_lines_; }

 private:
  enum class Open { kIf, kBlock, kSection };
  struct OpenBlock {
    Open kind;
    char sign;  // '+' or '-' for blocks and sections
    int line;
    int elseLine = 0;
    bool asked = false;  // a yes/no question was asked in the run this block is
  };
  struct Jump {
    std::string label;
    int line;
  };

  const std::string& Line(int number) const { return lines_[static_cast<std::size_t>(number - 1)]; }
  int LineCount() const { return static_cast<int>(lines_.size()); }
  // The next line, as the door reads it; false at the end.
  bool Next();

  void CheckLine();
  void CheckCommand(std::string_view text);
  // A "#" or "@" line, which asks for `asks_for`: letters after the mark are a text the
  // door never shows.
  void CheckHiddenPrompt(std::string_view line, std::string_view asks_for);
  void CheckSection(char sign);
  void CheckElse();
  void CheckEndIf();
  void CheckGoto(std::string_view text);
  void CheckChoice(engine::Keyword keyword);
  void CheckChoiceItems(engine::Keyword keyword, int start, int items, int lowerCaseItem);
  void CheckCondition(std::string_view condition, std::string_view filter_text);
  void CheckCutArgument(std::string_view text, int word);
  void CheckNumber(std::string_view what, std::string_view argument, bool sixteen_bits);
  void CheckCounter(std::string_view what, std::string_view argument);
  void CheckNamedFiles(std::string_view text, engine::Keyword keyword);
  void CheckStop(std::string_view what);
  void RecordLabel(const std::string& label);
  void Push(OpenBlock block);
  void Asked();
  bool AskedInThisRun() const { return open_.empty() ? top_asked_ : open_.back().asked; }
  void CheckSectionRuns(char sign, bool block);
  void Finish();

  // The door's ways through a block, compared with the lines that open and close it.
  void FollowSkippedIf(const OpenBlock& b, int endif_line);
  void ReportSkipReading(int from, int upto, const std::string& what);
  void FollowSkippedSection(const OpenBlock& b, int close_line);
  void FollowSkippedBlock(const OpenBlock& b, int close_line);

  const OpenBlock* Top() const { return open_.empty() ? nullptr : &open_.back(); }
  const OpenBlock* InnermostIf() const;
  std::string Describe(const OpenBlock& b) const;

  void Error(std::string_view text) { log_.Error(shown_, line_no_, text); }
  void Warning(std::string_view text) { log_.Warning(shown_, line_no_, text); }
  void WarningAt(int line, std::string_view text) { log_.Warning(shown_, line, text); }

  DiagnosticLog& log_;
  std::string shown_;
  bool follow_;
  bool global_;
  CheckedSettings& settings_;
  std::vector<std::string> lines_;
  std::vector<std::size_t> lengths_;  // before the door's cut
  int line_no_ = 0;
  std::string line_;
  std::vector<OpenBlock> open_;
  bool top_asked_ = false;
  bool may_leave_ = false;  // a jump or a stop came before: later lines may not be reached
  bool jumped_ = false;     // a jump came before
  std::map<std::string, int> labels_;  // label -> first line
  std::vector<Jump> jumps_;
  int unreachable_after_ = 0;  // the line of a GOTO that nothing after it reaches yet
  std::vector<CalledScript> calls_;
  std::vector<int> depth_lines_{0};
  std::set<int> skip_warned_;
};

}  // namespace polldor::check
