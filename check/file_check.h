#pragma once
// The check of one script file: its lines in order, the blocks they open and close, the
// labels and jumps, the choice lists and the files the script names.

#include <map>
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
};

class FileCheck {
 public:
  FileCheck(DiagnosticLog& log, std::string shown, bool follow, CheckedSettings& settings);

  // Reads the open script to its end.
  void Run(bbs::SharedTextFile& file);

  const std::vector<CalledScript>& calls() const { return calls_; }

 private:
  enum class Open { kIf, kBlock, kSection };
  struct OpenBlock {
    Open kind;
    char sign;  // '+' or '-' for blocks and sections
    int line;
    bool elseSeen = false;
  };
  struct Jump {
    std::string label;
    int line;
  };

  std::string ReadLine(bbs::SharedTextFile& file);
  void CheckLine(bbs::SharedTextFile& file, const std::string& line);
  void CheckCommand(bbs::SharedTextFile& file, const std::string& line, std::string_view text);
  void CheckSection(char sign, std::string_view rest);
  void CheckElse();
  void CheckEndIf();
  void CheckGoto(std::string_view text);
  void CheckChoice(bbs::SharedTextFile& file, engine::Keyword keyword);
  void CheckCondition(std::string_view condition, std::string_view filter_text);
  void CheckCutArgument(std::string_view text, int word);
  void CheckNumber(std::string_view what, std::string_view argument, bool sixteen_bits);
  void CheckCounter(std::string_view what, std::string_view argument);
  void CheckNamedFiles(std::string_view text, engine::Keyword keyword);
  void CheckSkippedReading(const std::string& line);
  void RecordLabel(const std::string& line);
  void Finish();

  const OpenBlock* Top() const { return open_.empty() ? nullptr : &open_.back(); }
  const OpenBlock* InnermostIf() const;
  std::string Describe(const OpenBlock& b) const;

  void Error(std::string_view text) { log_.Error(shown_, line_no_, text); }
  void Warning(std::string_view text) { log_.Warning(shown_, line_no_, text); }

  DiagnosticLog& log_;
  std::string shown_;
  bool follow_;
  CheckedSettings& settings_;
  int line_no_ = 0;
  bool line_cut_ = false;  // the line read last was longer than the door reads
  std::vector<OpenBlock> open_;
  std::map<std::string, int> labels_;  // label -> first line
  std::vector<Jump> jumps_;
  int unreachable_after_ = 0;  // the line of a GOTO that nothing after it reaches yet
  std::vector<CalledScript> calls_;
};

}  // namespace polldor::check
