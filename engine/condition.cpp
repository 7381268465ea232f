#include "engine/condition.h"

#include <optional>
#include <string>

#include "engine/capture.h"
#include "engine/keyword.h"
#include "engine/script_state.h"
#include "engine/script_text.h"
#include "platform/base/console_output.h"

namespace polldor::engine {

namespace {

using Op = CompareOp;

bool IsOperatorSymbol(char c) {
  return c == '<' || c == '=' || c == '>';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The operator at the start of `s` (after the variable and its blanks). Symbol forms are
// =, >, >=, <, <=; letter forms EQ, G, GT, GE, L, LT, LE. Anything else means "equal" and
// is left in place as the value. `s` is advanced past the operator and the blanks after it.
Op ReadOperator(std::string_view& s, std::string_view& written) {
  written = {};
  if (s.empty()) return Op::kEqual;
  const char c = UpperAscii(s[0]);
  const char d = s.size() > 1 ? UpperAscii(s[1]) : '\0';
  Op op = Op::kEqual;
  if (IsOperatorSymbol(c)) {
    if (c == '>') op = (d == '=' || d == 'E') ? Op::kGreaterEqual : Op::kGreater;
    if (c == '<') op = (d == '=' || d == 'E') ? Op::kLessEqual : Op::kLess;
    std::size_t i = 0;
    while (i < s.size() && IsOperatorSymbol(s[i]))
      ++i;
    written = s.substr(0, i);
    s.remove_prefix(i);
  } else {
    std::size_t i = 0;
    while (i < s.size() && IsLetter(s[i]))
      ++i;
    const std::string word = UpperAscii(s.substr(0, i));
    if (word == "EQ") {
      op = Op::kEqual;
    } else if (word == "G" || word == "GT") {
      op = Op::kGreater;
    } else if (word == "GE") {
      op = Op::kGreaterEqual;
    } else if (word == "L" || word == "LT") {
      op = Op::kLess;
    } else if (word == "LE") {
      op = Op::kLessEqual;
    } else {
      return Op::kEqual;  // no operator: the text is the value
    }
    written = s.substr(0, i);
    s.remove_prefix(i);
  }
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  return op;
}

bool Compare(std::int32_t a, Op op, std::int32_t b) {
  switch (op) {
    case Op::kEqual:
      return a == b;
    case Op::kGreater:
      return a > b;
    case Op::kGreaterEqual:
      return a >= b;
    case Op::kLess:
      return a < b;
    case Op::kLessEqual:
      return a <= b;
  }
  return false;
}

bool IsAnswerVariable(std::string_view name) {
  return name.size() == 2 && (name[0] == 'Q' || name[0] == 'A') && name[1] >= '0' && name[1] <= '9';
}

}  // namespace

std::int32_t ConditionValue(std::string_view value_text) {
  if (value_text.empty()) return 1;
  if (auto n = ParseInt32(value_text)) return *n;
  return static_cast<unsigned char>(UpperAscii(value_text[0])) - 64;
}

bool IsConditionVariable(std::string_view name) {
  if (IsAnswerVariable(name)) return true;
  if (name.empty()) return false;
  switch (LookupKeyword(name)) {
    case Keyword::kBaud:
    case Keyword::kCall:
    case Keyword::kDown:
    case Keyword::kErro:
    case Keyword::kNode:
    case Keyword::kSecu:
    case Keyword::kTime:
    case Keyword::kUplo:
    case Keyword::kRepe:
      return true;
    default:
      return false;
  }
}

ConditionParts ParseCondition(std::string_view text) {
  ConditionParts parts;
  std::size_t op_pos = text.find_first_of("<=>");
  std::string_view name_text = op_pos != std::string_view::npos
                                   ? text.substr(0, op_pos)
                                   : text.substr(0, text.empty() ? 0 : text.size() - 1);
  std::string name = UpperAscii(Trim(name_text));
  if (name.starts_with("NOT")) {
    parts.negate = true;
    name = std::string(Trim(std::string_view(name).substr(3)));
  }
  // The variable is the first word; letter operators may follow it before any symbol. An
  // unknown variable is reported by all of the name text, as the sysop wrote it.
  parts.nameText = name;
  parts.name = std::string(Word(name, 1));

  // The operator starts right after the variable's word in the original text.
  std::string_view rest = TrimLeft(text);
  if (parts.negate) rest = TrimLeft(SafeSub(rest, 3));
  rest = SafeSub(rest, parts.name.size());
  while (!rest.empty() && IsBlankOrControl(rest.front()))
    rest.remove_prefix(1);
  parts.op = ReadOperator(rest, parts.operatorText);
  parts.value = Trim(rest);
  return parts;
}

bool EvaluateCondition(std::string_view text, const ConditionContext& context) {
  const ConditionParts parts = ParseCondition(text);
  const std::string& name = parts.name;
  const Op op = parts.op;
  const std::string_view value_text = parts.value;
  const bool negate = parts.negate;

  std::optional<std::int32_t> variable;
  const bbs::DoorInfo& info = context.info;
  if (IsAnswerVariable(name)) {
    variable = static_cast<unsigned char>(context.answers[name[1] - '0']) - 64;
  } else if (!name.empty()) {
    switch (LookupKeyword(name)) {
      case Keyword::kBaud:
        variable = info.baudRate;
        break;
      case Keyword::kCall:
        variable = 0;
        break;
      case Keyword::kDown:
        variable = info.downloads;
        break;
      case Keyword::kErro:
        variable = context.resultCode;
        break;
      case Keyword::kNode:
        variable = info.nodeNumber;
        break;
      case Keyword::kSecu:
        variable = info.securityLevel;
        break;
      case Keyword::kTime:
        variable = info.line7Count;
        break;
      case Keyword::kUplo:
        variable = info.uploads;
        break;
      case Keyword::kRepe:
        // The value names the file to search, and REPE (1 answered, 0 not) is compared
        // with 1: REPE = POLLDOR.CAP holds for a caller who answered before.
        variable = context.alreadyAnswered && context.alreadyAnswered(value_text) ? 1 : 0;
        return Compare(*variable, op, 1) != negate;
      default:
        break;
    }
  }
  if (!variable) {
    if (context.invalidVariable) {
      context.invalidVariable(parts.nameText);
    } else {
      platform::ConsoleWriteLine(std::string("\376 Invalid variable: ") + parts.nameText);
    }
    return false;
  }
  return Compare(*variable, op, ConditionValue(value_text)) != negate;
}

bool EvaluateCondition(std::string_view text, const ScriptState& state,
                       std::function<void(std::string_view name)> invalid_variable) {
  ConditionContext context{
      state.Terminal.Info, state.Answers, state.ResultCode, {}, std::move(invalid_variable)};
  const bool use_crc = state.UseCrcList;
  const bool every_block = !state.AllowRetakes;
  const bbs::DoorInfo& info = state.Terminal.Info;
  context.alreadyAnswered = [use_crc, every_block, &info](std::string_view file) {
    return AlreadyAnswered(file, use_crc, info.userName, every_block);
  };
  return EvaluateCondition(text, context);
}

}  // namespace polldor::engine
