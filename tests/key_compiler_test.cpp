/*
 * Checks how key expressions over field names compile into segment descriptors.
 * CompileKeyAgainstFields takes a field list and an expression and returns a KeyCompilation with
 * an error code and a descriptor, which the tests expect to be empty whenever the error is
 * nonzero. A field becomes a segment at the offset after the fields before it; UPPER sets the fold
 * flag 'A', SUBSTR narrows a segment and "+" joins segments. The series tests call
 * CompileKeyExpression, whose definitions persist between calls. Capacities start a new series and
 * zero capacities continue one, so the fixture resets this shared state around each test.
 */
#include "index/key_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korval.h"

namespace korval {
namespace {

using detail::CompileKeyAgainstFields;
namespace CompileError = detail::KeyCompileError;

// The demonstration table as GetFieldDef reports it: names NUL-padded to 10.
const std::vector<FieldDef>& DemonstrationFields() {
  // Each field's offset is 1 plus the lengths before it, so COST is at 1+8+20=29.
  static const std::vector<FieldDef> fields = {
      {std::string("PARTNO\0\0\0\0", 10), 'C', 8, 0},     // '@1:8'
      {std::string("DESC\0\0\0\0\0\0", 10), 'C', 20, 0},  // '@9:20'
      {std::string("COST\0\0\0\0\0\0", 10), 'N', 8, 2},   // '@29:8'
      {std::string("PKGQTY\0\0\0\0", 10), 'N', 2, 0},     // '@37:2'
      {std::string("STATUS\0\0\0\0", 10), 'C', 1, 0},     // '@39:1'
  };
  return fields;
}

struct CompileCase {
  const char* expression;
  const char* descriptor;  // expected when error is 0
  std::int16_t error;
};

void ExpectCases(const std::vector<CompileCase>& cases) {
  for (const CompileCase& c : cases) {
    SCOPED_TRACE(c.expression);
    const detail::KeyCompilation result =
        CompileKeyAgainstFields(DemonstrationFields(), c.expression);
    EXPECT_EQ(result.error, c.error);
    // Every failing case must also leave the descriptor empty.
    EXPECT_EQ(result.descriptor, c.error == 0 ? c.descriptor : "");
  }
}

TEST(KeyCompiler, WorkedExamplesGiveTheirDescriptors) {
  ExpectCases({
      {"upper(partno)", "'A1:8'", 0},
      {"upper(partno)+desc", "'A1:8''@9:20'", 0},
      {"substr(upper(partno),2,3)", "'A2:3'", 0},
      {"substr(desc,5)", "'@13:16'", 0},
      {"partno+desc", "'@1:8''@9:20'", 0},
      {"cost+pkgqty+status", "'@29:8''@37:2''@39:1'", 0},
  });
}

TEST(KeyCompiler, NamesAndFunctionsAreReadAsTheScannerSeesThem) {
  ExpectCases({
      {"UPPER(PARTNO)", "'A1:8'", 0},
      {"Up(PartNo)", "'A1:8'", 0},
      {"uppe(partno)", "'A1:8'", 0},
      {"su(desc,1,4)", "'@9:4'", 0},
      {"SUBS(desc,1,4)", "'@9:4'", 0},
      // Blanks vanish even inside names; characters outside the alphabet too.
      {"part no", "'@1:8'", 0},
      {" u p ( PART-NO ) ", "'A1:8'", 0},
      // Parentheses after no function name only group.
      {"(partno+desc)", "'@1:8''@9:20'", 0},
      {"((partno))", "'@1:8'", 0},
      // "S" and "U" alone are no function names.
      {"s(partno)", "", CompileError::ParenthesisAfterOperand},
      {"upperx(partno)", "", CompileError::ParenthesisAfterOperand},
  });
}

TEST(KeyCompiler, FunctionsBindTighterThanPlusEvenInsideTheirParentheses) {
  // UPPER takes only the operand before "+", even inside its own parentheses, so desc keeps '@';
  // likewise substr(desc,3) gives '@11:18' unfolded.
  ExpectCases({
      {"upper(partno+desc)", "'A1:8''@9:20'", 0},
      {"upper(partno+substr(desc,3))", "'A1:8''@11:18'", 0},
      // Only the right operand of "+" must be ready: a leading "+" joins onto nothing.
      {"+partno", "'@1:8'", 0},
      {"partno+upper(desc)+status", "'@1:8''A9:20''@39:1'", 0},
  });
}

TEST(KeyCompiler, SubstrNarrowsTheFirstSegmentAndKeepsItsFlag) {
  ExpectCases({
      {"upper(substr(partno,2,3))", "'A2:3'", 0},
      {"substr(desc,1)", "'@9:20'", 0},
      {"substr(desc,20)", "'@28:1'", 0},
      {"substr(desc,15,6)", "'@23:6'", 0},
      // Blanks count toward the four characters a number is read from.
      {"substr(desc, 2 , 3)", "'@10:3'", 0},
      {"substr(desc,2)+substr(partno,3,2)", "'@10:19''@3:2'", 0},
      {"partno+substr(desc,5)+status", "'@1:8''@13:16''@39:1'", 0},
      {"(partno+substr(desc,2))+status", "'@1:8''@10:19''@39:1'", 0},
      {"substr(upper(partno),2)+upper(substr(desc,3,2))", "'A2:7''A11:2'", 0},
      {"substr('@30:8',2,3)", "'@31:3'", 0},
      // A "," in UPPER only ends its argument.
      {"upper(desc,3)", "'A9:20'", 0},
  });
}

TEST(KeyCompiler, LiteralSegmentsMayBeWrittenDirectly) {
  ExpectCases({
      {"partno+'@30:2'", "'@1:8''@30:2'", 0},
      {"'@1:3'", "'@1:3'", 0},
      {"upper('@1:3')", "'A1:3'", 0},
      // Literals are scanned in upper case like everything else.
      {"'a1:3'", "'A1:3'", 0},
  });
}

TEST(KeyCompiler, MalformedExpressionsGiveTheirErrors) {
  ExpectCases({
      {"partno(", "", CompileError::ParenthesisAfterOperand},
      {"upper()", "", CompileError::MissingOperand},
      {"partno+", "", CompileError::MissingOperand},
      {"", "", CompileError::MissingOperand},
      {"substr(,2)", "", CompileError::MissingOperand},
      {"nosuch", "", CompileError::UndefinedName},
      {"partno+nosuch", "", CompileError::UndefinedName},
      {"3", "", CompileError::NumberAsOperand},
      {".5", "", CompileError::NumberAsOperand},
      {"(partno", "", CompileError::UnbalancedParentheses},
      {"partno)", "", CompileError::UnbalancedParentheses},
      {"upper(partno", "", CompileError::UnbalancedParentheses},
  });
}

TEST(KeyCompiler, SubstrThatWouldReadNumbersFromTheWrongPlaceIsRefused) {
  ExpectCases({
      // "," with no ")" after it.
      {"substr(desc,2", "", CompileError::CommaWithoutClose},
      {"partno,", "", CompileError::CommaWithoutClose},
      // SUBSTR inside SUBSTR's first argument, directly or under UPPER.
      {"substr(substr(desc,2,5),2)", "", CompileError::SubstrArgumentsNotItsOwn},
      {"substr(upper(substr(desc,2,5)),2)", "", CompileError::SubstrArgumentsNotItsOwn},
      // "+" inside SUBSTR's first argument, also deep inside parentheses.
      {"substr(partno+desc,2)", "", CompileError::SubstrArgumentsNotItsOwn},
      {"substr(upper(partno+desc),2)", "", CompileError::SubstrArgumentsNotItsOwn},
      {"substr((((((((((((partno+desc)))))))))),2)", "", CompileError::SubstrArgumentsNotItsOwn},
      // No "," of its own, or a later "," that belongs to another call.
      {"substr(desc)", "", CompileError::SubstrArgumentsNotItsOwn},
      {"substr((desc,2))", "", CompileError::SubstrArgumentsNotItsOwn},
      {"upper(substr(desc,2),5)", "", CompileError::SubstrArgumentsNotItsOwn},
  });
}

TEST(KeyCompiler, SubstrRangesOutsideTheirOperandAreRefused) {
  ExpectCases({
      {"substr(desc,0)", "", CompileError::SubstrRangeOutsideOperand},
      {"substr(desc,)", "", CompileError::SubstrRangeOutsideOperand},
      {"substr(desc,21)", "", CompileError::SubstrRangeOutsideOperand},
      {"substr(desc,-2)", "", CompileError::SubstrRangeOutsideOperand},
      {"substr(desc,5,0)", "", CompileError::SubstrRangeOutsideOperand},
      {"substr(desc,5,-1)", "", CompileError::SubstrRangeOutsideOperand},
      {"substr(desc,15,7)", "", CompileError::SubstrRangeOutsideOperand},
      {"substr(status,2)", "", CompileError::SubstrRangeOutsideOperand},
      {"substr('XYZ',1)", "", CompileError::SubstrRangeOutsideOperand},
  });
}

TEST(KeyCompiler, NumbersThatDoNotFitFourCharactersAreRefused) {
  ExpectCases({
      {"substr(desc,12345)", "", CompileError::NumberTooLong},
      {"substr(desc,   12)", "", CompileError::NumberTooLong},
      {"substr(desc,1,00005)", "", CompileError::NumberTooLong},
      {"substr('@12345:8',1)", "", CompileError::NumberTooLong},
      // A fraction or exponent is no whole number.
      {"substr(desc,2.9)", "", CompileError::NumberTooLong},
      {"substr(desc,2,1e1)", "", CompileError::NumberTooLong},
      // Four characters are enough.
      {"substr(desc,0005)", "'@13:16'", 0},
  });
}

// Wraps partno in depth calls to "up(", for the nesting limit test.
std::string NestedUpper(int depth) {
  std::string expression;
  for (int i = 0; i < depth; ++i) expression += "up(";
  expression += "partno";
  for (int i = 0; i < depth; ++i) expression += ")";
  return expression;
}

TEST(KeyCompiler, SeventeenNestedCallsFitTheStackAndTheEighteenthDoesNot) {
  // 17 nested calls fit the compiler's stack; the 18th gives CapacityExceeded with an empty
  // descriptor.
  detail::KeyCompilation result = CompileKeyAgainstFields(DemonstrationFields(), NestedUpper(17));
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.descriptor, "'A1:8'");
  result = CompileKeyAgainstFields(DemonstrationFields(), NestedUpper(18));
  EXPECT_EQ(result.error, CompileError::CapacityExceeded);
  EXPECT_EQ(result.descriptor, "");
}

TEST(KeyCompiler, TablesWithManyFieldsKeepEveryName) {
  std::vector<FieldDef> fields;
  // Names past the first few hundred bytes of field names are still found; F256 is at offset 256.
  for (int i = 1; i <= 256; ++i) fields.push_back({"F" + std::to_string(i), 'C', 1, 0});
  detail::KeyCompilation result = CompileKeyAgainstFields(fields, "f1+f20+f256");
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.descriptor, "'@1:1''@20:1''@256:1'");
}

TEST(KeyCompiler, OffsetsBeyondFourDigitsStayWholeButSubstrRefusesThem) {
  std::vector<FieldDef> fields;
  // F41 starts at 1+40*255=10201. F40 starts at 9946, so substr(f40,2) gives 9947, which has four
  // digits; substr(f41,2) would give 10202, which SUBSTR cannot take.
  for (int i = 1; i <= 41; ++i) fields.push_back({"F" + std::to_string(i), 'C', 255, 0});
  EXPECT_EQ(CompileKeyAgainstFields(fields, "upper(f41)").descriptor, "'A10201:255'");
  EXPECT_EQ(CompileKeyAgainstFields(fields, "substr(f40,2)").descriptor, "'@9947:254'");
  EXPECT_EQ(CompileKeyAgainstFields(fields, "substr(f41,2)").error, CompileError::NumberTooLong);
}

TEST(KeyCompiler, FieldLengthsOutsideOneByteAreRefused) {
  // A length that does not fit one byte is refused with CapacityExceeded.
  const std::vector<FieldDef> fields = {{"A", 'C', -5, 0}};
  EXPECT_EQ(CompileKeyAgainstFields(fields, "a").error, CompileError::CapacityExceeded);
}

class CompileKeyExpressionSeries : public ::testing::Test {
 protected:
  // The series state is shared across calls, so it is reset before and after each test.
  void SetUp() override { detail::ResetKeyCompiler(); }
  void TearDown() override { detail::ResetKeyCompiler(); }
};

TEST_F(CompileKeyExpressionSeries, DefinitionsReturnTheirValueAndLaterDefinitionsSeeThem) {
  std::int16_t error = -1;
  // Nonzero capacities start a series; the definition's value is returned and its name kept.
  EXPECT_EQ(CompileKeyExpression("PARTNO='@1:8'", error, 20, 20), "'@1:8'");
  EXPECT_EQ(error, 0);
  // Later definitions use earlier names, matched case-blind.
  EXPECT_EQ(CompileKeyExpression("TWICE=partno+partno", error, 0, 0), "'@1:8''@1:8'");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(CompileKeyExpression("ZJWX=upper(twice)", error, 0, 0), "'A1:8''A1:8'");
  EXPECT_EQ(error, 0);
  // A new series forgets the names of the last one.
  EXPECT_EQ(CompileKeyExpression("ZJWX=partno", error, 20, 20), "");
  EXPECT_EQ(error, CompileError::UndefinedName);
}

TEST_F(CompileKeyExpressionSeries, ContinuingWithoutASeriesIsRefused) {
  std::int16_t error = -1;
  // Zero capacities with no series started are refused.
  EXPECT_EQ(CompileKeyExpression("PARTNO='@1:8'", error, 0, 0), "");
  EXPECT_EQ(error, CompileError::CapacityExceeded);
}

TEST_F(CompileKeyExpressionSeries, AnOperatorBeforeTheEqualsSignIsRefused) {
  std::int16_t error = -1;
  // An operator in the defined name is refused.
  EXPECT_EQ(CompileKeyExpression("PART+NO='@1:8'", error, 20, 20), "");
  EXPECT_EQ(error, CompileError::CapacityExceeded);
}

TEST_F(CompileKeyExpressionSeries, SmallCapacitiesLimitTheNesting) {
  std::int16_t error = -1;
  // Capacities 3 and 3 allow a plain reference to A, but up(a) exceeds them.
  EXPECT_EQ(CompileKeyExpression("A='@1:8'", error, 3, 3), "'@1:8'");
  EXPECT_EQ(CompileKeyExpression("ZJWX=a", error, 0, 0), "'@1:8'");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(CompileKeyExpression("ZJWX=up(a)", error, 0, 0), "");
  EXPECT_EQ(error, CompileError::CapacityExceeded);
}

}  // namespace
}  // namespace korval
