// The key-expression compiler: an operator-precedence parser over one
// definition "NAME=expression" at a time, with a symbol table that lives for
// a series of definitions. Its exact behaviour is part of every stored
// index, since opening an index compiles its expression again: functions
// bind tighter than "+" even inside their own parentheses (UPPER(A+B) is
// UPPER(A)+B), SUBSTR reads its numbers from the text after its ",", and a
// SUBSTR result waits in the pending list until "+" or "=" takes it.
#include "index/key_compiler.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/library_state.h"
#include "index/key_segment_text.h"

namespace korval {
namespace detail {
namespace {

constexpr char kEndMarker = '\xFE';
constexpr std::string_view kFunctionNames = "SUBSTR UPPER";
constexpr std::string_view kTokenAlphabet =
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz:_'.0123456789";
constexpr std::int64_t kParenthesisStep = 10;
constexpr std::int64_t kFunctionPrecedence = 100;
constexpr std::size_t kNoPosition = std::string::npos;
// The symbol table holds every field of the largest table and the key
// expression's own name.
constexpr std::size_t kMaxSymbols = kMaxFieldsInFile + 1;

enum class Operator { Bottom, End, Assign, Concat, Substr, Upper };
enum class ScanState { AfterOperand, AfterAssign, AfterOperator };

struct OperandSlot {
  std::string token;  // the characters scanned for the operand, upper case
  std::string value;  // its key descriptor fragment
};

struct OperatorSlot {
  Operator op = Operator::Bottom;
  // Any text the library compiles keeps precedences within 16 bits; 64 bits
  // keep them exact for every nesting depth a caller's text may have.
  std::int64_t precedence = 0;
  // For SUBSTR: where its own "," stands, once read.
  std::size_t ownComma = kNoPosition;
};

struct KeySymbol {
  std::string name;
  std::string value;
};

// The compiler state shared by all calls of a series. Slot 0 of each stack
// is never used: slots count from 1.
struct CompilerState {
  int symbolCapacity = 0;
  int operatorCapacity = 0;
  std::vector<KeySymbol> symbols;
  std::vector<OperandSlot> operands;
  std::vector<OperatorSlot> operators;
  int top = 1;  // current operand slot, kept between calls
  // SUBSTR results not yet joined into an operand's value.
  std::vector<std::string> pending;
  bool pendingFlag = false;  // the latest function result went to the pending list

  void StartSeries(int operandSlots, int operatorSlots) {
    symbolCapacity = operandSlots;
    operatorCapacity = operatorSlots;
    symbols.clear();
    operands.assign(static_cast<std::size_t>(operandSlots) + 1, OperandSlot{});
    operators.assign(static_cast<std::size_t>(operatorSlots) + 1, OperatorSlot{});
    top = 1;
    pending.clear();
    pendingFlag = false;
  }
};

CompilerState& Compiler() {
  static CompilerState state;
  return state;
}

bool StartsWithQuote(const std::string& text) { return !text.empty() && text.front() == '\''; }
bool IsUpperLetter(char ch) { return ch >= 'A' && ch <= 'Z'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
char ToUpper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// One definition, scanned character by character.
class DefinitionScan {
 public:
  DefinitionScan(CompilerState& compiler, std::string_view definition)
      : c_(compiler), text_(definition) {
    text_.push_back(kEndMarker);
  }

  std::string Run();
  std::int16_t Error() const { return error_; }

 private:
  OperandSlot& Operand(int k);
  OperatorSlot& OperatorAt(int k);
  void OpenParenthesis();
  void CloseParenthesis();
  void Comma(std::size_t& i);
  void ClassifyToken();
  void LookUpName(OperandSlot& slot);
  void Reduce();
  void Apply(Operator op);
  void ApplyConcat();
  void ApplyAssign();
  void ApplyUpper();
  void ApplySubstr();

  CompilerState& c_;
  std::string text_;
  std::int64_t base_ = 0;  // 10 per open parenthesis
  ScanState state_ = ScanState::AfterOperand;
  bool assignSeen_ = false;
  std::size_t comma_ = kNoPosition;  // the most recent ","
  // The one SUBSTR whose parentheses are open: SUBSTR inside SUBSTR's first
  // argument would read another call's numbers, so it is refused.
  bool substrOpen_ = false;
  std::int64_t substrDepth_ = 0;
  int substrSlot_ = 0;
  std::int16_t error_ = 0;
  OperandSlot spareOperand_;
  OperatorSlot spareOperator_;
};

// Slot access bounded by the capacities. The capacity check before every
// character keeps each access in range; should it ever not, the definition
// fails with error 1 instead of touching memory outside the stacks.
OperandSlot& DefinitionScan::Operand(int k) {
  if (k < 1 || k > c_.symbolCapacity) {
    error_ = KeyCompileError::CapacityExceeded;
    spareOperand_ = OperandSlot{};
    return spareOperand_;
  }
  return c_.operands[static_cast<std::size_t>(k)];
}

OperatorSlot& DefinitionScan::OperatorAt(int k) {
  if (k < 1 || k > c_.operatorCapacity) {
    error_ = KeyCompileError::CapacityExceeded;
    spareOperator_ = OperatorSlot{};
    return spareOperator_;
  }
  return c_.operators[static_cast<std::size_t>(k)];
}

std::string DefinitionScan::Run() {
  for (OperandSlot& slot : c_.operands) slot.token.clear();
  for (OperatorSlot& slot : c_.operators) slot = OperatorSlot{};
  c_.operators[1].op = Operator::Bottom;
  c_.pending.clear();
  c_.pendingFlag = false;

  for (std::size_t i = 0; i < text_.size() && error_ == 0; ++i) {
    if (c_.top > c_.symbolCapacity || c_.top + 1 > c_.operatorCapacity) {
      error_ = KeyCompileError::CapacityExceeded;
      break;
    }
    char ch = text_[i];
    switch (ch) {
      case kEndMarker:
        OperatorAt(c_.top + 1).precedence = base_;
        state_ = ScanState::AfterOperator;
        break;
      case '=':
        OperatorAt(c_.top + 1).precedence = base_ + 1;
        state_ = ScanState::AfterAssign;
        assignSeen_ = true;
        break;
      case '+':
        // "+" inside SUBSTR's first argument would apply SUBSTR before its
        // "," has been read.
        if (substrOpen_) {
          error_ = KeyCompileError::SubstrArgumentsNotItsOwn;
          break;
        }
        OperatorAt(c_.top + 1).precedence = base_ + 2;
        state_ = ScanState::AfterOperator;
        break;
      case '(':
        OpenParenthesis();
        break;
      case ')':
        if (state_ != ScanState::AfterOperand) {
          error_ = KeyCompileError::MissingOperand;
        } else {
          CloseParenthesis();
        }
        break;
      case ' ':
        break;
      case ',':
        Comma(i);
        ch = ')';
        break;
      default:
        state_ = ScanState::AfterOperand;
        break;
    }
    if (error_ != 0) break;
    // Only an odd field name (one holding "+", say) puts an operator before "=".
    if (state_ == ScanState::AfterOperator && !assignSeen_) {
      error_ = KeyCompileError::CapacityExceeded;
      break;
    }
    if (kTokenAlphabet.find(ch) != std::string_view::npos)
      Operand(c_.top).token.push_back(ToUpper(ch));
    if (ch == '+' || ch == '=' || ch == kEndMarker) {
      OperatorAt(c_.top + 1).op = ch == '+'   ? Operator::Concat
                                  : ch == '=' ? Operator::Assign
                                              : Operator::End;
      ClassifyToken();
      if (error_ != 0) break;
      if (OperatorAt(c_.top + 1).precedence <= OperatorAt(c_.top).precedence) Reduce();
      c_.top += 1;
      if (error_ != 0) break;
    }
    if (ch == kEndMarker && base_ != 0) error_ = KeyCompileError::UnbalancedParentheses;
  }
  if (error_ != 0) return {};

  const std::string& name = c_.operands[1].token;
  const auto symbol = std::find_if(c_.symbols.begin(), c_.symbols.end(),
                                   [&](const KeySymbol& s) { return s.name == name; });
  if (symbol != c_.symbols.end()) symbol->value = c_.operands[1].value;
  return c_.operands[1].value;
}

void DefinitionScan::OpenParenthesis() {
  // "SU".."SUBSTR" and "UP".."UPPER" name the functions.
  Operator function = Operator::Bottom;
  const std::string& token = Operand(c_.top).token;
  if (kFunctionNames.find(token) != std::string_view::npos) {
    if (token.starts_with("SU")) function = Operator::Substr;
    if (token.starts_with("UP")) function = Operator::Upper;
  }
  if (function != Operator::Bottom) state_ = ScanState::AfterOperator;
  if (state_ == ScanState::AfterOperand) {
    error_ = KeyCompileError::ParenthesisAfterOperand;
    return;
  }
  base_ += kParenthesisStep;
  state_ = ScanState::AfterOperator;
  if (function == Operator::Bottom) return;
  if (function == Operator::Substr && substrOpen_) {
    error_ = KeyCompileError::SubstrArgumentsNotItsOwn;
    return;
  }
  OperatorAt(c_.top + 1) = OperatorSlot{function, base_ + kFunctionPrecedence, kNoPosition};
  c_.top += 1;  // the function's name stays in the slot below as its token
  c_.pendingFlag = false;
  if (function == Operator::Substr) {
    substrOpen_ = true;
    substrDepth_ = base_;
    substrSlot_ = c_.top;
  }
}

void DefinitionScan::CloseParenthesis() {
  if (substrOpen_ && base_ == substrDepth_) substrOpen_ = false;
  base_ -= kParenthesisStep;
}

// A "," ends the first argument of its call: the scan moves on to the
// call's ")", and SUBSTR reads the numbers after the "," when it is applied.
void DefinitionScan::Comma(std::size_t& i) {
  if (state_ != ScanState::AfterOperand) {
    error_ = KeyCompileError::MissingOperand;
    return;
  }
  const std::size_t close = text_.find(')', i);
  // Without a ")" the scan would start over at the first character.
  if (close == std::string::npos) {
    error_ = KeyCompileError::CommaWithoutClose;
    return;
  }
  if (substrOpen_ && base_ == substrDepth_) OperatorAt(substrSlot_).ownComma = i;
  comma_ = i;
  i = close;
  CloseParenthesis();
}

void DefinitionScan::ClassifyToken() {
  OperandSlot& slot = Operand(c_.top);
  if (slot.token.empty()) return;
  const char first = slot.token.front();
  if (IsUpperLetter(first)) {
    LookUpName(slot);
  } else if (first == '\'') {
    // A literal: segments written directly.
    if (slot.value.empty()) slot.value = slot.token;
  } else if (first == '.' || IsDigit(first)) {
    error_ = KeyCompileError::NumberAsOperand;
  }
}

void DefinitionScan::LookUpName(OperandSlot& slot) {
  const auto symbol = std::find_if(c_.symbols.begin(), c_.symbols.end(),
                                   [&](const KeySymbol& s) { return s.name == slot.token; });
  if (symbol != c_.symbols.end()) {
    // In slot 1 the name is being defined; nothing is loaded.
    if (c_.top != 1) slot.value = symbol->value;
    return;
  }
  if (c_.top != 1) {
    error_ = KeyCompileError::UndefinedName;
    return;
  }
  if (c_.symbols.size() >= kMaxSymbols) {
    error_ = KeyCompileError::CapacityExceeded;
    return;
  }
  c_.symbols.push_back(KeySymbol{slot.token, {}});
}

void DefinitionScan::Reduce() {
  while (true) {
    if (OperatorAt(1).op == Operator::End ||
        OperatorAt(c_.top + 1).precedence > OperatorAt(c_.top).precedence) {
      return;
    }
    if (!StartsWithQuote(Operand(c_.top).value) && c_.pending.empty()) {
      error_ = KeyCompileError::MissingOperand;
      return;
    }
    Apply(OperatorAt(c_.top).op);
    if (error_ != 0) return;
    // The operator that caused the reduction moves down.
    const OperatorSlot incoming = OperatorAt(c_.top + 1);
    OperatorAt(c_.top) = OperatorSlot{incoming.op, incoming.precedence, kNoPosition};
    const int left = c_.top;
    c_.top -= 1;
    if (left != 1) Operand(left) = OperandSlot{};
    if (c_.top == 0) return;
  }
}

void DefinitionScan::Apply(Operator op) {
  switch (op) {
    case Operator::Bottom:
    case Operator::End:
      return;
    case Operator::Concat:
      return ApplyConcat();
    case Operator::Assign:
      return ApplyAssign();
    case Operator::Upper:
      return ApplyUpper();
    case Operator::Substr:
      return ApplySubstr();
  }
}

void DefinitionScan::ApplyConcat() {
  if (c_.top < 2) {
    error_ = KeyCompileError::MissingOperand;
    return;
  }
  std::string& left = Operand(c_.top - 1).value;
  const std::string& right = Operand(c_.top).value;
  if (c_.pending.empty()) {
    left += right;
    return;
  }
  for (const std::string& entry : c_.pending) left += entry;
  c_.pending.clear();
  c_.pendingFlag = false;
  if (StartsWithQuote(right)) left += right;
}

void DefinitionScan::ApplyAssign() {
  if (c_.top < 2) {
    error_ = KeyCompileError::MissingOperand;
    return;
  }
  std::string& left = Operand(c_.top - 1).value;
  if (c_.pending.empty()) {
    left = Operand(c_.top).value;
    return;
  }
  left = c_.pending.front();
  c_.pending.clear();
}

void DefinitionScan::ApplyUpper() {
  if (c_.top < 2) {
    error_ = KeyCompileError::MissingOperand;
    return;
  }
  // The flag outlives a pending list emptied by "="; with no entry left the
  // operand itself is folded.
  const bool intoPending = c_.pendingFlag && !c_.pending.empty();
  std::string folded = intoPending ? c_.pending.back() : Operand(c_.top).value;
  SetFoldFlags(folded);
  if (intoPending) {
    c_.pending.back() = std::move(folded);
  } else {
    Operand(c_.top - 1).value = std::move(folded);
  }
}

// SUBSTR(operand, start[, length]) keeps the flag of the operand's first
// segment and narrows its range; start counts from 1 at the segment's first
// byte and a missing length runs to the segment's end.
void DefinitionScan::ApplySubstr() {
  const OperatorSlot& self = OperatorAt(c_.top);
  // The numbers read are those after the most recent ","; they must be this
  // call's own, or the segment would come from another call's arguments.
  if (c_.top < 2 || self.ownComma == kNoPosition || self.ownComma != comma_) {
    error_ = KeyCompileError::SubstrArgumentsNotItsOwn;
    return;
  }
  SegmentFields operand;
  if (const std::int16_t error = ReadFirstSegment(Operand(c_.top).value, operand); error != 0) {
    error_ = error;
    return;
  }
  const WindowNumber start = ReadArgumentNumber(text_, comma_ + 1);
  const std::size_t secondComma = text_.find(',', comma_ + 1);
  const std::size_t close = text_.find(')', comma_ + 1);
  WindowNumber length;
  const bool lengthGiven = secondComma != std::string::npos && close >= secondComma;
  if (lengthGiven) length = ReadArgumentNumber(text_, secondComma + 1);
  if (start.tooLong || length.tooLong) {
    error_ = KeyCompileError::NumberTooLong;
    return;
  }
  if (!lengthGiven) length.value = operand.length - start.value + 1;
  // A range outside the operand's segment would read other fields' bytes or
  // bytes past the record.
  if (start.value < 1 || start.value > operand.length || length.value < 1 ||
      start.value - 1 + length.value > operand.length) {
    error_ = KeyCompileError::SubstrRangeOutsideOperand;
    return;
  }
  if (c_.pending.size() >= static_cast<std::size_t>(c_.symbolCapacity)) {
    error_ = KeyCompileError::CapacityExceeded;
    return;
  }
  c_.pending.push_back(SegmentText(operand.flag, operand.offset + start.value - 1, length.value));
  c_.pendingFlag = true;
}

}  // namespace

void ResetKeyCompiler() { Compiler() = CompilerState{}; }

}  // namespace detail

std::string CompileKeyExpression(std::string_view definition, std::int16_t& error,
                                 std::int16_t symbolCapacity, std::int16_t operatorCapacity) {
  detail::CompilerState& compiler = detail::Compiler();
  if (symbolCapacity > 0 && operatorCapacity > 0) {
    compiler.StartSeries(symbolCapacity, operatorCapacity);
  } else if (compiler.symbolCapacity == 0) {
    error = detail::KeyCompileError::CapacityExceeded;
    return {};
  }
  detail::DefinitionScan scan(compiler, definition);
  std::string value = scan.Run();
  error = scan.Error();
  return value;
}

}  // namespace korval
